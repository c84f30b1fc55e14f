# One recipe per kind of target. Every target of the repository is made by
# one of these functions, so that the warnings, the source character set,
# the Windows definitions and the link of a shipped program are each said
# once, here:
#   tavrix_library            a static library of ours (a core, the platform edge, a test toolkit)
#   tavrix_windows_program    a Windows program shipped to users (or built exactly as one)
#   tavrix_system_dlls_test   a check run by ctest that a shipped program imports only the system's DLLs
#   tavrix_windows_test_tool  a Windows program of the tests or benchmarks, not run by ctest itself
#   tavrix_windows_test_dll   a DLL of the tests that stands in for one of the system's
#   tavrix_wine_test          a GoogleTest program run under Wine by ctest
#   tavrix_native_test        a GoogleTest program run natively by ctest
#   tavrix_native_tool        a native program of the tests or benchmarks, not run by ctest itself
#   tavrix_fuzzer             a libFuzzer program (TAVRIX_FUZZERS, clang, natively)
# Each takes SOURCES (relative to the folder that calls it) and LIBRARIES,
# and UTF8 (given before SOURCES) when its sources hold text beyond ASCII;
# what one target needs beyond its recipe its folder adds after the call.

set(TAVRIX_WARNINGS -Wall -Wextra -Werror)
# The sources are UTF-8: said to the compiler, so that a literal beyond ASCII
# is read the same whatever the locale of the machine that builds it. The
# character set a program's texts are kept in is its own folder's choice.
set(TAVRIX_SOURCE_CHARSET -finput-charset=UTF-8)

if(WIN32)
    # Every Windows target: the W functions, a lean windows.h without the
    # min and max macros, and the API as of Windows 7, the oldest system the
    # programs run on (so a call newer than that does not compile).
    add_library(tavrix_windows INTERFACE)
    target_compile_definitions(tavrix_windows INTERFACE
        UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# The instrumentation of the fuzz build: the libraries get the coverage
# counters and the sanitizers, the fuzzers get libFuzzer's main on top.
set(TAVRIX_FUZZ_COMMON -fno-sanitize-recover=undefined -O1 -g)
set(TAVRIX_FUZZ_LIBRARY_FLAGS -fsanitize=fuzzer-no-link,address,undefined ${TAVRIX_FUZZ_COMMON})
set(TAVRIX_FUZZ_PROGRAM_FLAGS -fsanitize=fuzzer,address,undefined ${TAVRIX_FUZZ_COMMON})

# What every target gets: the repository's root on the include path, the
# warnings, on Windows the definitions, and its sources and libraries
# (PUBLIC for a library, so that what uses it gets them too); with UTF8,
# the source character set (for a library, the sources of its users too).
function(_tavrix_common name visibility)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "UTF8" "" "SOURCES;LIBRARIES;DEPENDS")
    target_sources(${name} PRIVATE ${ARG_SOURCES})
    target_include_directories(${name} ${visibility} ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TAVRIX_WARNINGS})
    if(ARG_UTF8)
        target_compile_options(${name} ${visibility} ${TAVRIX_SOURCE_CHARSET})
    endif()
    if(WIN32)
        target_link_libraries(${name} ${visibility} tavrix_windows)
    endif()
    target_link_libraries(${name} ${visibility} ${ARG_LIBRARIES})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
endfunction()

# tavrix_library(name SOURCES ... [LIBRARIES ...])
function(tavrix_library name)
    add_library(${name} STATIC)
    _tavrix_common(${name} PUBLIC ${ARGN})
    if(TAVRIX_FUZZERS)
        target_compile_options(${name} PRIVATE ${TAVRIX_FUZZ_LIBRARY_FLAGS})
    endif()
endfunction()

# tavrix_windows_program(name SOURCES ... [LIBRARIES ...] [DEPENDS ...])
# Static, so the program needs no DLL but the system's own; stripped, with
# unused code left out.
function(tavrix_windows_program name)
    add_executable(${name} WIN32)
    _tavrix_common(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections)
endfunction()

# tavrix_system_dlls_test(program dlls...)
# The DLLs named (without ".dll", in any case) are the only ones the shipped
# program may import: the ones a bare Windows has, so that it runs from a
# folder that holds nothing else. The test is <program>_exe_dlls_test.
function(tavrix_system_dlls_test program)
    string(TOLOWER "${program}_exe_dlls_test" name)
    list(JOIN ARGN " " dlls)
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOBJDUMP=${CMAKE_OBJDUMP} "-DSYSTEM_DLLS=${dlls}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/system_dlls_check.cmake)
endfunction()

# tavrix_windows_test_tool(name SOURCES ... [LIBRARIES ...] [DEPENDS ...] [GUI])
# GUI: a windowed program (no console comes up when it is started); without
# it, a console program. Static, so it runs in any folder under Wine.
function(tavrix_windows_test_tool name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "GUI" "" "")
    if(ARG_GUI)
        add_executable(${name} WIN32)
    else()
        add_executable(${name})
    endif()
    _tavrix_common(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
    target_link_options(${name} PRIVATE -static)
endfunction()

# tavrix_windows_test_dll(name SOURCES ... [LIBRARIES ...] [DEPENDS ...])
# Its exports are named by a .def file among the SOURCES, as the system's
# own DLL names them; no "lib" before its name; static, so it needs no DLL
# of the toolchain beside it.
function(tavrix_windows_test_dll name)
    add_library(${name} SHARED)
    _tavrix_common(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -static)
endfunction()

# tavrix_wine_test(name SOURCES ... [LIBRARIES ...] [DEPENDS ...] [LABELS ...] [TIMEOUT seconds])
# Its windows share the one display and keyboard with the other Wine tests:
# they take turns (RUN_SERIAL) and all carry the label gui. TIMEOUT is 900
# unless given.
function(tavrix_wine_test name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "UTF8" "TIMEOUT" "LABELS")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 900)
    endif()
    # Parsed here too, or it would count as a label when it comes after LABELS.
    if(ARG_UTF8)
        list(APPEND ARG_UNPARSED_ARGUMENTS UTF8)
    endif()
    tavrix_windows_test_tool(${name} ${ARG_UNPARSED_ARGUMENTS} LIBRARIES GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON TIMEOUT ${ARG_TIMEOUT} LABELS "gui;${ARG_LABELS}")
endfunction()

# tavrix_native_test(name SOURCES ... [LIBRARIES ...])
function(tavrix_native_test name)
    tavrix_native_tool(${name} ${ARGN} LIBRARIES GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
endfunction()

# tavrix_native_tool(name SOURCES ... [LIBRARIES ...] [DEPENDS ...])
function(tavrix_native_tool name)
    add_executable(${name})
    _tavrix_common(${name} PRIVATE ${ARGN})
endfunction()

# tavrix_fuzzer(name SOURCES ... [LIBRARIES ...])
function(tavrix_fuzzer name)
    add_executable(${name})
    _tavrix_common(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE ${TAVRIX_FUZZ_PROGRAM_FLAGS})
    target_link_options(${name} PRIVATE ${TAVRIX_FUZZ_PROGRAM_FLAGS})
endfunction()

# Run by ctest (see tavrix_system_dlls_test in TavrixTargets.cmake): fails,
# naming the DLL, when PROGRAM imports one that is not among SYSTEM_DLLS
# (names without ".dll", separated by spaces). OBJDUMP reads the imports.
cmake_minimum_required(VERSION 3.20)

get_filename_component(program_name "${PROGRAM}" NAME)
if(NOT OBJDUMP)
    message(FATAL_ERROR "No objdump was found when the build was configured: "
        "the DLLs ${program_name} imports cannot be read.")
endif()
# run-tests.sh runs ctest under a Russian locale, where objdump would head its lines in Russian.
set(ENV{LC_ALL} C)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM} (exit status ${status}): ${problem}")
endif()
# One line per DLL of the import table: "\tDLL Name: KERNEL32.dll".
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name:" "")
list(TRANSFORM imports STRIP)
if(NOT imports)
    # Every program imports kernel32 at least: the output was not what this reads.
    message(FATAL_ERROR "${OBJDUMP} -p lists no DLL imported by ${PROGRAM}.")
endif()

separate_arguments(allowed UNIX_COMMAND "${SYSTEM_DLLS}")
list(TRANSFORM allowed TOLOWER)
set(foreign "")
foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    if(NOT name IN_LIST allowed)
        list(APPEND foreign "${dll}")
    endif()
endforeach()
if(foreign)
    list(JOIN foreign ", " foreign)
    message(FATAL_ERROR "${program_name} imports a DLL that a bare Windows does not have: ${foreign} "
        "(it may import only ${SYSTEM_DLLS}).")
endif()
list(JOIN imports ", " imports)
message(STATUS "${program_name} imports only system DLLs: ${imports}")

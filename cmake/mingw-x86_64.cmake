# Cross-compiling for 64-bit Windows (a compile check for pointer-size faults).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# Cross build for 64-bit Windows with the MinGW-w64 toolchain (POSIX thread model).
# The programs and the test programs are linked statically, so the .exe files need
# nothing but system DLLs; tests run under wine (see wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KARSTKIT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KARSTKIT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KARSTKIT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KARSTKIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KARSTKIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

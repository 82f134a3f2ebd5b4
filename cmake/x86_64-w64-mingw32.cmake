# 64-bit Windows with Debian's mingw-w64 cross compiler
# (g++-mingw-w64-x86-64): the client DLL and its 64-bit programs, run under
# wine64. The bridge and the driver come from the windows-i686 build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PCIGRAB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PCIGRAB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PCIGRAB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PCIGRAB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PCIGRAB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PCIGRAB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PCIGRAB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The run-times linked in: the client DLL needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# The tests run through cmake/wine-run.sh under the guard of tests/wine, in
# a 64-bit prefix of the build's own (cmake/wine-runner.cmake, included by
# the top-level CMakeLists.txt); plain wine for anything else.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

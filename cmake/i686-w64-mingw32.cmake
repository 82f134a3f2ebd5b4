# 32-bit Windows with Debian's mingw-w64 cross compiler (g++-mingw-w64-i686).
# The binaries run under wine; ctest starts every test executable through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix-threads flavour of i686-w64-mingw32-g++: its C++ library has
# std::mutex and std::thread, which GoogleTest and threaded tests need. The
# pthreads library is linked in statically like the run-times below.
set(PCIGRAB_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PCIGRAB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PCIGRAB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PCIGRAB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PCIGRAB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PCIGRAB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${PCIGRAB_MINGW_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${PCIGRAB_MINGW_TRIPLE}-dlltool CACHE FILEPATH "")

# Libraries and headers come from the mingw tree only, tools from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PCIGRAB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The gcc, C++ and pthreads run-times are linked in, so no binary of this
# build needs libgcc_s*.dll, libstdc++-6.dll or libwinpthread-1.dll at run
# time; only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

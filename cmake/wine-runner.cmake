# Test programs of a Windows build run under wine in a prefix of the
# build's own, each under the guard of tests/wine (built into bin/), which
# fails a program on any crash, its child processes' included. The prefix
# has the build's architecture: the 64-bit one (win64) also runs the 32-bit
# programs that the 64-bit tests start, the bridge among them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PCIGRAB_WINEARCH win64)
else()
  set(PCIGRAB_WINEARCH win32)
endif()
set(PCIGRAB_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${PCIGRAB_WINEPREFIX} --arch
    ${PCIGRAB_WINEARCH} --guard ${PROJECT_BINARY_DIR}/bin/pcigrab_wine_guard.exe)

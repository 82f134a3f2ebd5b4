# An MSVC-style cross build on Linux: clang-cl for the MSVC target and
# lld-link, standing in for MSVC. Neither the C run-time nor the Windows SDK
# is at hand, so CMake's trial build, which links against them, is skipped;
# the project links nothing of them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_C_COMPILER_WORKS TRUE)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# No manifest: that step wants MSVC's mt.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "/MANIFEST:NO")

/* A stand-in for the Windows SDK's <windows.h>, which is not at hand on a
 * Linux machine: what msvc_host.c and the pcigrab headers use of it, with
 * the SDK's names and types. */
#ifndef PCIGRAB_TEST_WINDOWS_H
#define PCIGRAB_TEST_WINDOWS_H

typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef int BOOL;
typedef void *HANDLE;
typedef struct tagRECT {
    long left, top, right, bottom;
} RECT;

#define STD_ERROR_HANDLE ((DWORD)-12)

__declspec(dllimport) void __stdcall ExitProcess(UINT code);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL
    __stdcall WriteFile(HANDLE file, const void *data, DWORD size, DWORD *written, void *overlapped);

#endif

/* Runs a Windows test program as its debugger, so that no crash of it can
 * pass for a success.
 *
 * Under wine a program's exit status alone cannot be trusted: an unhandled
 * exception in a thread while the main thread waits ends in the debugger
 * that wine starts for it (winedbg --auto), which may end the process with
 * status 0; and an exception inside a DLL's entry point (its static
 * destructors at exit, its thread-exit callbacks) is swallowed by the loader
 * and the process ends with the status it was ending with.
 *
 * As the debugger of the program, the guard sees every exception first:
 *   - a fatal one (access violation, heap corruption, stack overflow, an
 *     illegal instruction, a division by zero, ...) ends the program at
 *     once, even if something in the process would have caught it;
 *   - any exception that the program leaves unhandled (the second chance)
 *     does the same;
 *   - every other exception goes back to the program to handle.
 * The program's child processes are watched in the same way: a crash in
 * one fails the run although the parent may ignore how its child ended.
 * The guard of the 64-bit build watches the 32-bit children of a 64-bit
 * program too (the bridge that the client starts).
 * It then exits with kCrashed; otherwise with the program's own status
 * (1 when that status is nonzero but reads 0 as an 8-bit exit status).
 *
 *   pcigrab_wine_guard PROGRAM.exe [ARGS...]
 */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

enum { kCrashed = 86, kCannotStart = 87 };

/* Not in every SDK's headers. */
#define PCIGRAB_STATUS_HEAP_CORRUPTION 0xC0000374u
#define PCIGRAB_STATUS_STACK_BUFFER_OVERRUN 0xC0000409u
/* The 32-bit loader's stop for a 64-bit debugger in a 32-bit process on
 * Windows, after the 64-bit one's (wine's 32-bit processes stop once, with
 * a plain breakpoint). */
#define PCIGRAB_STATUS_WX86_BREAKPOINT 0x4000001Fu

static const struct {
    DWORD code;
    const char *name;
} kFatal[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "integer overflow"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "non-continuable exception"},
    {EXCEPTION_INVALID_DISPOSITION, "invalid exception disposition"},
    {PCIGRAB_STATUS_HEAP_CORRUPTION, "heap corruption"},
    {PCIGRAB_STATUS_STACK_BUFFER_OVERRUN, "stack buffer overrun"},
};

static const char *fatalName(DWORD code)
{
    for (size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i)
        if (kFatal[i].code == code)
            return kFatal[i].name;
    return NULL;
}

/* The processes being debugged: the program and its children, each with
 * whether its loader (and a 32-bit process's 32-bit loader) has stopped for
 * its debugger yet. */
enum { kMostProcesses = 64 };
static struct {
    DWORD id;
    HANDLE handle;
    int sawLoaderBreakpoint;
    int sawWow64LoaderBreakpoint;
} processes[kMostProcesses];

static int processIndex(DWORD id)
{
    for (int i = 0; i < kMostProcesses; ++i)
        if (processes[i].id == id)
            return i;
    return -1;
}

static void addProcess(DWORD id, HANDLE handle)
{
    int i = processIndex(0);
    if (i >= 0) {
        processes[i].id = id;
        processes[i].handle = handle;
        processes[i].sawLoaderBreakpoint = 0;
        processes[i].sawWow64LoaderBreakpoint = 0;
    }
}

/* The guard's own command line after its program name: the program's. */
static wchar_t *programCommandLine(void)
{
    wchar_t *p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p != 0 && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p != 0 && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

int main(void)
{
    wchar_t *commandLine = programCommandLine();
    if (*commandLine == 0) {
        fprintf(stderr, "pcigrab_wine_guard: no program to run\n");
        return kCannotStart;
    }

    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    ZeroMemory(&pi, sizeof pi);
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, DEBUG_PROCESS, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "pcigrab_wine_guard: cannot start %ls (error %lu)\n", commandLine, GetLastError());
        return kCannotStart;
    }

    int crashed = 0;
    DWORD exitCode = 0;
    for (;;) {
        DEBUG_EVENT ev;
        if (!WaitForDebugEvent(&ev, INFINITE)) {
            fprintf(stderr, "pcigrab_wine_guard: lost the program (error %lu)\n", GetLastError());
            TerminateProcess(pi.hProcess, kCrashed);
            return kCrashed;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile != NULL)
                CloseHandle(ev.u.CreateProcessInfo.hFile);
            addProcess(ev.dwProcessId, ev.u.CreateProcessInfo.hProcess);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile != NULL)
                CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD *rec = &ev.u.Exception.ExceptionRecord;
            const int firstChance = ev.u.Exception.dwFirstChance != 0;
            const int p = processIndex(ev.dwProcessId);
            if (rec->ExceptionCode == EXCEPTION_BREAKPOINT && p >= 0 && !processes[p].sawLoaderBreakpoint) {
                /* The loader stops once for its debugger before main. */
                processes[p].sawLoaderBreakpoint = 1;
                break;
            }
            if (rec->ExceptionCode == PCIGRAB_STATUS_WX86_BREAKPOINT && p >= 0 &&
                !processes[p].sawWow64LoaderBreakpoint) {
                processes[p].sawWow64LoaderBreakpoint = 1;
                break;
            }
            const char *name = fatalName(rec->ExceptionCode);
            if (name != NULL || !firstChance) {
                fprintf(stderr,
                        "pcigrab_wine_guard: %s (exception 0x%08lX%s) at address %p in thread 0x%lx%s; the "
                        "program is ended and fails\n",
                        name != NULL ? name : "unhandled exception", rec->ExceptionCode,
                        firstChance ? "" : ", not handled", rec->ExceptionAddress, ev.dwThreadId,
                        ev.dwProcessId == pi.dwProcessId ? "" : " of a child process");
                if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
                    fprintf(stderr, "pcigrab_wine_guard: %s at %p\n",
                            rec->ExceptionInformation[0] == 0   ? "read"
                            : rec->ExceptionInformation[0] == 8 ? "execution"
                                                                : "write",
                            (void *)rec->ExceptionInformation[1]);
                fflush(stderr);
                crashed = 1;
                if (p >= 0 && ev.dwProcessId != pi.dwProcessId)
                    TerminateProcess(processes[p].handle, kCrashed);
                TerminateProcess(pi.hProcess, kCrashed);
                break;
            }
            status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (ev.dwProcessId != pi.dwProcessId) {
                /* A child ended: the program goes on. */
                int p = processIndex(ev.dwProcessId);
                if (p >= 0)
                    processes[p].id = 0;
                break;
            }
            exitCode = ev.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            if (crashed)
                return kCrashed;
            if (exitCode != 0 && (exitCode & 0xFF) == 0)
                return 1;
            return (int)exitCode;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
}

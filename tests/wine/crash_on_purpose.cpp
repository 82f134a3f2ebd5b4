/* A program that ends abnormally on purpose, in each of the ways a test
 * program under wine has ended without failing: the wine runner's own test
 * (check_wine_runner.sh) runs it through the runner and expects every crash
 * to fail.
 *
 *   crash_on_purpose MODE
 *     exit N        ends normally with status N
 *     null-main     writes through a null pointer in the main thread
 *     null-thread   the same in a thread that the main thread waits for
 *     heap-thread   overwrites the heap's own records around a freed block
 *                   in a thread, then allocates until the heap trips on them
 *     unload        arms a DLL whose static destructor writes through a null
 *                   pointer when the process unloads it at exit
 *     double-free   frees one block twice, then ends with status 0
 *     child-crash   starts itself as a child that writes through a null
 *                   pointer, and ends with status 0 whatever the child did
 *     child PROGRAM ARGS...
 *                   starts PROGRAM with ARGS as a child (from a 64-bit
 *                   program, the 32-bit build's crash_on_purpose, as the
 *                   64-bit client starts the 32-bit bridge) and ends with
 *                   the child's status */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int *volatile nullPointer = nullptr;

void writeThroughNull()
{
    *nullPointer = 1;
}

void corruptTheHeap()
{
    for (int round = 0; round < 1000; ++round) {
        void *block = std::malloc(64);
        volatile uintptr_t address = reinterpret_cast<uintptr_t>(block);
        std::free(block);
        /* The block's header and its neighbours' lie around it. */
        std::memset(reinterpret_cast<void *>(address - 64), 0x41, 256);
        for (int i = 0; i < 100; ++i)
            std::free(std::malloc(64));
    }
}

constexpr int64_t kNotStarted = -1;
constexpr int64_t kNotEnded = -2;

/* Starts COMMAND as a child and waits for it (a minute at most): its exit
 * status (a DWORD), kNotStarted or kNotEnded. */
int64_t runChild(std::string command)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "crash_on_purpose: cannot start the child %s (error %lu)\n", command.c_str(),
                     GetLastError());
        return kNotStarted;
    }
    DWORD status = 0;
    const bool ended =
        WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &status) != 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!ended) {
        std::fprintf(stderr, "crash_on_purpose: the child did not end\n");
        return kNotEnded;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *mode = argv[1];
    std::printf("crash_on_purpose: %s\n", mode);
    std::fflush(stdout);
    if (std::strcmp(mode, "exit") == 0 && argc > 2)
        return std::atoi(argv[2]);
    if (std::strcmp(mode, "null-main") == 0) {
        writeThroughNull();
    } else if (std::strcmp(mode, "null-thread") == 0) {
        std::thread t(writeThroughNull);
        t.join();
    } else if (std::strcmp(mode, "heap-thread") == 0) {
        std::thread t(corruptTheHeap);
        t.join();
    } else if (std::strcmp(mode, "double-free") == 0) {
        void *volatile block = std::malloc(64);
        std::free(block);
        std::free(block);
        /* The heap lets it pass: the program ends as if nothing happened. */
        return 0;
    } else if (std::strcmp(mode, "child-crash") == 0) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        if (runChild(std::string("\"") + self + "\" null-main") == kNotStarted)
            return 2;
        std::printf("crash_on_purpose: the child ended; the parent ends well\n");
        return 0;
    } else if (std::strcmp(mode, "child") == 0 && argc > 2) {
        std::string command;
        for (int i = 2; i < argc; ++i)
            command += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
        const int64_t status = runChild(command);
        if (status < 0)
            return 2;
        std::printf("crash_on_purpose: the child ended with status 0x%lx\n", static_cast<unsigned long>(status));
        return static_cast<int>(status);
    } else if (std::strcmp(mode, "unload") == 0) {
        HMODULE dll = LoadLibraryA("crash_at_unload.dll");
        auto arm = dll != nullptr ? reinterpret_cast<void (*)()>(GetProcAddress(dll, "armCrashAtUnload")) : nullptr;
        if (arm == nullptr) {
            std::fprintf(stderr, "crash_on_purpose: crash_at_unload.dll not found\n");
            return 2;
        }
        arm();
        std::printf("crash_on_purpose: armed, ending\n");
        return 0;
    } else {
        std::fprintf(stderr, "crash_on_purpose: unknown mode %s\n", mode);
        return 2;
    }
    std::printf("crash_on_purpose: still running after %s\n", mode);
    return 0;
}

/* A DLL whose static destructor, once armed, writes through a null pointer:
 * it runs inside the loader's unload of the DLL at process exit, where an
 * exception does not reach the program's own handlers. */
#include <windows.h>

namespace {

int *volatile nullPointer = nullptr;
volatile bool armed = false;

struct CrashAtUnload {
    ~CrashAtUnload()
    {
        if (armed)
            *nullPointer = 1;
    }
} crashAtUnload;

} // namespace

extern "C" __declspec(dllexport) void armCrashAtUnload()
{
    armed = true;
}

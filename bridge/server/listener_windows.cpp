/* Where clients reach a shared bridge on Windows: a named pipe that only
 * the current user may open, remote clients rejected. */
#include <windows.h>

#include <string>

#include "protocol/windows_security.h"
#include "server/listener.h"

namespace pcigrab::bridge {

std::unique_ptr<Channel> pipeChannel(void *handle);

namespace {

// acceptClient gets only an int from its caller, so the pipe's name is kept here by listenAt for
// the later instances.
std::string servedName;
// The first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE, which fails if the name already
// exists; that is how a running bridge is noticed. Later instances must go without the flag, or
// this process would refuse itself.
bool firstInstance = true;

HANDLE newInstance(const std::string &name, std::string *error)
{
    UserOnly security;
    if (security.get() == nullptr) {
        *error = "the current user's security identifier cannot be had";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | (firstInstance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, security.get());
    if (h == INVALID_HANDLE_VALUE)
        *error = name + ": " +
                 (GetLastError() == ERROR_ACCESS_DENIED ? "a bridge already serves there"
                                                        : "error " + std::to_string(GetLastError()));
    return h;
}

// The instance made by listenAt and not yet given to a client. It lets the name exist from the
// moment listening succeeds; the first acceptClient takes it over.
HANDLE pending = INVALID_HANDLE_VALUE;

} // namespace

std::string defaultAddress()
{
    return "\\\\.\\pipe\\pcigrab-bridge-" + userName();
}

bool privateDirectory(const std::string &, std::string *)
{
    return true; /* a pipe has no directory: its DACL is the user's alone */
}

// The pattern's text is not used here, only overwritten with the name made. The name joins the
// process id and the tick count, and each further attempt adds one to the count, so a name already
// taken leads to the next, up to 100 tries.
bool makePrivateDirectory(std::string *pattern)
{
    char tmp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, tmp);
    if (n == 0 || n >= MAX_PATH)
        return false;
    UserOnly security;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string dir = std::string(tmp) + "pcigrab-bridge-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount() + static_cast<DWORD>(attempt));
        if (CreateDirectoryA(dir.c_str(), security.get())) {
            *pattern = dir;
            return true;
        }
    }
    return false;
}

// The 0 is only a sign of success, not a descriptor; the real state is in the variables above, so
// one process listens at one name.
int listenAt(const std::string &path, std::string *error)
{
    servedName = path;
    pending = newInstance(path, error);
    firstInstance = false;
    return pending == INVALID_HANDLE_VALUE ? -1 : 0;
}

// A pipe instance serves one client, so each call after the first makes a new one, then blocks
// until a client connects. The handle passes to the channel on success and is closed here on
// failure.
std::unique_ptr<Channel> acceptClient(int, std::string *why)
{
    HANDLE h = pending;
    if (h == INVALID_HANDLE_VALUE)
        h = newInstance(servedName, why);
    pending = INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    // A client may connect between the instance's creation and this call. ConnectNamedPipe then
    // returns zero with ERROR_PIPE_CONNECTED, which is a good connection.
    if (!ConnectNamedPipe(h, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        *why = "a client's connection failed (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(h);
        return nullptr;
    }
    return pipeChannel(h);
}

std::unique_ptr<Channel> connectChannel(const std::string &name, std::string *error)
{
    // The identification level lets the pipe's server learn who this process is, but not act in
    // its name.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = name + ": error " + std::to_string(GetLastError());
        return nullptr;
    }
    return pipeChannel(h);
}

std::unique_ptr<Channel> socketChannel(int)
{
    return nullptr;
}

} // namespace pcigrab::bridge

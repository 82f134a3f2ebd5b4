/* The Windows transport: a named pipe open to the current user alone, to
 * a private bridge that this library starts (it makes the pipe, the bridge
 * connects to it) or to a shared one at its name; the ring's named file
 * mapping. Every wait is overlapped I/O bounded by a time-out. */
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "client_internal.h"
#include "protocol/windows_security.h"

namespace pcigrab::client {

namespace {

// Shared by all private starts of the process. Each start takes the next number, so two starts
// within the same clock tick still get different pipe names.
std::atomic<unsigned> pipes{0};

// Owns one end of the pipe and, for a private bridge, the bridge's process. A null process marks a
// shared bridge, whose life is not tied to this object. All transfers use the one event, so two of
// them must not run at the same time.
class PipeTransport : public Transport {
  public:
    PipeTransport(HANDLE pipe, HANDLE process, uint32_t pid) : pipe_(pipe), process_(process), pid_(pid)
    {
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~PipeTransport() override
    {
        // Closes the pipe and collects the process before the event goes. If closeAndWait() was
        // called earlier it finds nothing left and returns at once.
        closeAndWait();
        CloseHandle(event_);
    }

    /* One overlapped read or write, waited for up to ms. */
    int transfer(bool writing, uint8_t *p, size_t n, uint32_t ms)
    {
        // One deadline covers the whole transfer, not each chunk, so a large message cannot
        // stretch the time-out by arriving slowly. With n at 0 the loop is skipped and the pipe is
        // not touched.
        const DWORD deadline = GetTickCount() + ms;
        while (n > 0) {
            OVERLAPPED o{};
            o.hEvent = event_;
            ResetEvent(event_);
            DWORD done = 0;
            const DWORD chunk = n > 65536 ? 65536 : static_cast<DWORD>(n);
            BOOL ok = writing ? WriteFile(pipe_, p, chunk, nullptr, &o) : ReadFile(pipe_, p, chunk, nullptr, &o);
            if (!ok && GetLastError() != ERROR_IO_PENDING)
                return PCIGRAB_CLIENT_ERR_BRIDGE_GONE;
            // The unsigned subtraction stays right when the tick count wraps: a deadline of 50
            // seen at 0xFFFFFFF0 leaves 66 ms. Past the deadline the signed value is zero or less
            // and the wait becomes a poll, so a transfer that has already finished still counts.
            const LONG left = static_cast<LONG>(deadline - GetTickCount());
            if (WaitForSingleObject(event_, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
                CancelIoEx(pipe_, &o);
                // Waits until the cancelled operation has really ended. Windows may write to the
                // OVERLAPPED and the buffer until then, and the OVERLAPPED lives on this stack
                // frame. Bytes moved before the time-out are not reported, so the caller cannot
                // resume in mid-message.
                GetOverlappedResult(pipe_, &o, &done, TRUE);
                return PCIGRAB_CLIENT_ERR_TIMEOUT;
            }
            if (!GetOverlappedResult(pipe_, &o, &done, FALSE) || done == 0)
                return PCIGRAB_CLIENT_ERR_BRIDGE_GONE;
            p += done;
            n -= done;
        }
        return PCIGRAB_CLIENT_OK;
    }

    int send(const std::vector<uint8_t> &m, uint32_t ms) override
    {
        // The cast only serves the parameter type that reads and writes share; WriteFile does not
        // change the buffer.
        return transfer(true, const_cast<uint8_t *>(m.data()), m.size(), ms);
    }

    // The last argument is left unwritten here, since a pipe passes no descriptor along with the
    // bytes.
    int receive(uint8_t *p, size_t n, uint32_t ms, int *) override { return transfer(false, p, n, ms); }

    bool peerGone() override
    {
        DWORD available = 0;
        // Peeking takes no bytes out of the pipe and does not wait. It fails once the other end
        // has closed.
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr))
            return true;
        if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
            return true;
        return available > 0; /* bytes that no request asked for */
    }

    uint32_t childPid() const override { return pid_; }

    // Closes the pipe first, so that the bridge can see the disconnect, then gives it 2 seconds to
    // end before terminating it; the second wait lets the termination finish so that the exit code
    // is final. Returns that code, or -1 when there is no process or it has been collected
    // already.
    int closeAndWait() override
    {
        if (pipe_ != INVALID_HANDLE_VALUE)
            CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
        if (process_ == nullptr)
            return -1;
        if (WaitForSingleObject(process_, 2000) != WAIT_OBJECT_0)
            TerminateProcess(process_, 137);
        WaitForSingleObject(process_, 2000);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return static_cast<int>(code);
    }

  private:
    HANDLE pipe_;
    HANDLE process_;
    uint32_t pid_;
    HANDLE event_;
};

std::string libraryDirectory()
{
    // Looks up the module by the address of this very function, which finds the library when it is
    // a DLL and the program when it is linked in statically. The reference count stays unchanged,
    // so there is nothing to free.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&libraryDirectory), &self))
        return {};
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    std::string p(path, n);
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The caller's option wins, then a non-empty PCIGRAB_BRIDGE, then the places next to the library.
// The first two are returned without checking that the file exists, so a bad path shows up when
// the process is started.
std::string findBridge(const pcigrab_client_start_options *o)
{
    if (o != nullptr && o->bridge_path != nullptr)
        return o->bridge_path;
    if (const char *env = std::getenv("PCIGRAB_BRIDGE"))
        if (*env != '\0')
            return env;
    const std::string dir = libraryDirectory();
    for (const char *rel : {"\\pcigrab-bridge.exe", "\\..\\bin\\pcigrab-bridge.exe"}) {
        const std::string p = dir + rel;
        if (GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES)
            return p;
    }
    return "pcigrab-bridge.exe";
}

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

} // namespace

std::unique_ptr<Transport> startPrivateBridge(const pcigrab_client_start_options *o, std::string *error, int *status)
{
    *status = PCIGRAB_CLIENT_ERR_START;
    bridge::UserOnly security;
    const std::string name = "\\\\.\\pipe\\pcigrab-private-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(pipes.fetch_add(1)) + "-" + std::to_string(GetTickCount());
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if a pipe of this name already exists, and
    // the limit of one instance keeps a second one from being added later.
    HANDLE pipe = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, security.get());
    // Without a security descriptor the pipe would have been made with the default access rights,
    // so that case is refused even though the pipe exists.
    if (security.get() == nullptr || pipe == INVALID_HANDLE_VALUE) {
        *error = "cannot make the bridge's pipe (error " + std::to_string(GetLastError()) + ")";
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        return nullptr;
    }
    const std::string bridge = findBridge(o);
    std::string line = quoted(bridge) + " --pipe " + quoted(name);
    if (o != nullptr && o->driver_dir != nullptr)
        line += " --driver-dir " + quoted(o->driver_dir);
    if (o != nullptr && o->trace_dir != nullptr)
        line += " --trace-dir " + quoted(o->trace_dir);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handles are inherited; the bridge finds the pipe by the name on its command line. The
    // pipe has to exist before this call, or the bridge could look for it too early.
    if (!CreateProcessA(bridge.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        *error = "cannot start the bridge " + bridge + " (error " + std::to_string(GetLastError()) +
                 "; set PCIGRAB_BRIDGE or the options' bridge_path)";
        CloseHandle(pipe);
        return nullptr;
    }
    CloseHandle(pi.hThread);
    /* The bridge connects; it may end first if it cannot start. */
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The bridge may connect between the pipe's creation and this call. ConnectNamedPipe then
    // returns zero with ERROR_PIPE_CONNECTED, which is a success.
    bool connected = ConnectNamedPipe(pipe, &ov) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
        // The event comes first because the wait reports the lowest signalled index: a bridge that
        // connected and then ended still counts as connected, while an exit alone gives index 1
        // and ends the wait early.
        HANDLE both[2] = {ov.hEvent, pi.hProcess};
        const DWORD ms = o != nullptr && o->start_timeout_ms != 0 ? o->start_timeout_ms : 10000;
        connected = WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0;
        if (!connected)
            CancelIoEx(pipe, &ov);
    }
    CloseHandle(ov.hEvent);
    if (!connected) {
        *error = "the bridge " + bridge + " did not connect";
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pipe);
        return nullptr;
    }
    // The transport takes over the pipe and the process handle and closes both.
    return std::make_unique<PipeTransport>(pipe, pi.hProcess, pi.dwProcessId);
}

std::string defaultAddress()
{
    return "\\\\.\\pipe\\pcigrab-bridge-" + bridge::userName();
}

std::unique_ptr<Transport> attachTo(const std::string &address, std::string *error, int *status)
{
    // SECURITY_IDENTIFICATION lets the process at the other end learn who the caller is, but not
    // act with the caller's rights.
    HANDLE h = CreateFileA(address.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *status = GetLastError() == ERROR_ACCESS_DENIED ? PCIGRAB_CLIENT_ERR_ACCESS : PCIGRAB_CLIENT_ERR_START;
        *error = "no bridge at " + address + " (error " + std::to_string(GetLastError()) +
                 "; start one with pcigrab-bridge --serve)";
        return nullptr;
    }
    // With no process, closeAndWait() just closes the pipe and leaves the shared bridge running.
    return std::make_unique<PipeTransport>(h, nullptr, 0);
}

std::unique_ptr<Mapping> Mapping::map(int, const std::string &name, size_t bytes, std::string *error)
{
    static const std::string prefix = "Local\\pcigrab-ring-";
    // The name comes from the bridge's answer, so it must carry the ring's prefix before it is
    // opened. A size of 0 is refused because MapViewOfFile would take it to mean the whole
    // mapping.
    if (name.compare(0, prefix.size(), prefix) != 0 || bytes == 0) {
        *error = "the ring's memory was not named in the answer";
        return nullptr;
    }
    HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    void *p = h != nullptr ? MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, bytes) : nullptr;
    if (h != nullptr)
        CloseHandle(h); /* the view keeps the mapping */
    MEMORY_BASIC_INFORMATION info{};
    // The region is counted in whole pages: with 4096-byte pages, 5000 bytes need a region of at
    // least 8192. A shorter one would let the ring be read past its memory.
    if (p == nullptr || VirtualQuery(p, &info, sizeof info) == 0 || info.RegionSize < bytes) {
        *error = "mapping the ring " + name + " (error " + std::to_string(GetLastError()) + ")";
        if (p != nullptr)
            UnmapViewOfFile(p);
        return nullptr;
    }
    std::unique_ptr<Mapping> m(new Mapping());
    m->data_ = static_cast<uint8_t *>(p);
    m->bytes_ = bytes;
    return m;
}

Mapping::~Mapping()
{
    if (data_ != nullptr)
        UnmapViewOfFile(data_);
}

// Nothing to close: here the ring is opened by name and no descriptor is handed over.
void closeDescriptor(int) {}

int64_t monotonicUs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    // Whole seconds and the remainder are scaled apart, since multiplying the full counter by
    // 1000000 could overflow. At 10000000 counts a second, 25000003 gives 2000000 + 500000 =
    // 2500000 us.
    return static_cast<int64_t>(c.QuadPart / f.QuadPart * 1000000 + c.QuadPart % f.QuadPart * 1000000 / f.QuadPart);
}

} // namespace pcigrab::client

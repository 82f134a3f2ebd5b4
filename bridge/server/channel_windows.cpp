/* The Windows channel: a byte-mode named pipe, and a named file mapping
 * for each ring, both open to the current user alone. */
#include <windows.h>

#include <atomic>
#include <string>

#include "protocol/windows_security.h"
#include "server/channel.h"
#include "server/listener.h"

namespace pcigrab::bridge {

namespace {

// Owns the pipe's handle, which is closed with the channel.
class PipeChannel : public Channel {
  public:
    explicit PipeChannel(HANDLE h) : h_(h) {}
    ~PipeChannel() override { CloseHandle(h_); }

    bool read(uint8_t *p, size_t n) override
    {
        while (n > 0) {
            DWORD got = 0;
            // The cap keeps the cast to DWORD exact for any size_t: 70000 bytes are asked for as
            // 65536 and then as the remaining 4464, if each read is filled.
            const DWORD want = n > 65536 ? 65536 : static_cast<DWORD>(n);
            // A successful read of no bytes also counts as the end, so the loop cannot spin
            // without progress.
            if (!ReadFile(h_, p, want, &got, nullptr) || got == 0)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }

    // The memory argument is not needed: the reply's own bytes already hold the mapping's name.
    bool write(const std::vector<uint8_t> &m, const SharedMemory *) override
    {
        size_t at = 0;
        while (at < m.size()) {
            DWORD put = 0;
            if (!WriteFile(h_, m.data() + at, static_cast<DWORD>(m.size() - at), &put, nullptr) || put == 0)
                return false;
            at += put;
        }
        return true;
    }

    // A null OVERLAPPED cancels this process's pending I/O on the handle whichever thread issued
    // it; the blocked ReadFile() then fails and read() returns false.
    void shutdown() override { CancelIoEx(h_, nullptr); }

  private:
    HANDLE h_;
};

// Tells apart the mappings of one process; atomic, so that two threads creating rings get
// different numbers.
std::atomic<unsigned> mappings{0};

} // namespace

std::unique_ptr<Channel> pipeChannel(void *handle)
{
    return std::make_unique<PipeChannel>(static_cast<HANDLE>(handle));
}

std::unique_ptr<SharedMemory> SharedMemory::create(size_t bytes, std::string *error)
{
    // With null attributes the mapping would get default security, so a failure here ends the
    // creation.
    UserOnly security;
    if (security.get() == nullptr) {
        *error = "the current user's security identifier cannot be had";
        return nullptr;
    }
    const std::string name = "Local\\pcigrab-ring-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(mappings.fetch_add(1)) + "-" + std::to_string(GetTickCount());
    // Widened to 64 bits first, because shifting a 32-bit size_t right by 32 would be undefined in
    // a 32-bit build.
    const unsigned long long size = bytes;
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                  static_cast<DWORD>(size), name.c_str());
    // For a name that exists already CreateFileMapping() returns a valid handle to the older
    // object. That is refused, since the memory would be neither fresh nor surely of this size.
    if (h == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        *error = "the ring's file mapping (error " + std::to_string(GetLastError()) + ")";
        if (h != nullptr)
            CloseHandle(h);
        return nullptr;
    }
    void *p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (p == nullptr) {
        *error = "mapping the ring (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(h);
        return nullptr;
    }
    std::unique_ptr<SharedMemory> m(new SharedMemory());
    m->data_ = static_cast<uint8_t *>(p);
    m->bytes_ = bytes;
    // The handle stays open with the view, because the client still has to open the mapping by its
    // name.
    m->handle_ = h;
    m->name_ = name;
    return m;
}

SharedMemory::~SharedMemory()
{
    if (data_ != nullptr)
        UnmapViewOfFile(data_);
    if (handle_ != nullptr)
        CloseHandle(static_cast<HANDLE>(handle_));
}

} // namespace pcigrab::bridge

/* VfioSystem on Linux: the calls themselves. */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "hosts/vfio/vfio_system.h"

namespace pcigrab::hosts {

namespace {

// Where the kernel reports -1 and errno, open, ioctl, pread, pwrite and eventFd return the negated
// errno, for example -EACCES, so the cause is not lost to a later call that sets errno.
class KernelSystem final : public VfioSystem {
  public:
    bool linkName(const std::string &path, std::string &name) override
    {
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte of the buffer is kept back for it.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return false;
        target[n] = '\0';
        const std::string full(target);
        // A target ending in /drivers/vfio-pci gives "vfio-pci". Without a slash, npos + 1 wraps
        // to 0 and the whole text is the name.
        name = full.substr(full.find_last_of('/') + 1);
        return true;
    }

    // Takes the first line without its newline. An empty file counts as read and gives empty text,
    // since reaching the end does not set the bad state.
    bool readText(const std::string &path, std::string &text) override
    {
        std::ifstream in(path);
        if (!in)
            return false;
        std::getline(in, text);
        return !in.bad();
    }

    int open(const std::string &path) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void close(int fd) override { ::close(fd); }

    int ioctl(int fd, unsigned long request, void *arg) override
    {
        const int r = ::ioctl(fd, request, arg);
        return r >= 0 ? r : -errno;
    }

    long pread(int fd, void *data, size_t bytes, uint64_t offset) override
    {
        const ssize_t n = ::pread(fd, data, bytes, static_cast<off_t>(offset));
        return n >= 0 ? static_cast<long>(n) : -errno;
    }

    long pwrite(int fd, const void *data, size_t bytes, uint64_t offset) override
    {
        const ssize_t n = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
        return n >= 0 ? static_cast<long>(n) : -errno;
    }

    int eventFd() override
    {
        const int fd = ::eventfd(0, EFD_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void signal(int fd) override
    {
        // An eventfd takes writes of eight bytes, and adds the value to its counter.
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }

    // Returns 0 or 1 for the descriptor that was ready, or -1 on a timeout or a failed poll. A
    // signal handler's interruption starts the wait again with the full timeout.
    int waitEither(int first, int second, int timeoutMs) override
    {
        pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
        for (;;) {
            const int r = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return -1;
            // When both are ready the first wins; the second keeps its count and is found by the
            // next call.
            const int which = (fds[0].revents & POLLIN) ? 0 : 1;
            // Reading resets the eventfd's counter, without which the next poll would return at
            // once. Signals that came in together are taken as one.
            uint64_t count = 0;
            (void)!::read(fds[which].fd, &count, sizeof count);
            return which;
        }
    }

    void *mapMemory(size_t bytes) override
    {
        void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }

    void unmapMemory(void *memory, size_t bytes) override { ::munmap(memory, bytes); }

    // Wraps after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the interval across
    // the wrap: 5 - 4294967290 is 11.
    uint32_t tickMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }

    void sleepMs(uint32_t ms) override
    {
        // 2500 ms becomes 2 s and 500000000 ns; nanosleep refuses a nanosecond part of a whole
        // second or more.
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // nanosleep writes the time left back into ts, so an interrupted sleep goes on for the
        // rest rather than starting over.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

} // namespace

// Built on the first call and shared by all callers, so a reference to it may be kept.
VfioSystem &kernelSystem()
{
    static KernelSystem system;
    return system;
}

} // namespace pcigrab::hosts

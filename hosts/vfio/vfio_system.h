/* The one door of the VFIO host to the operating system: every sysfs read,
 * every VFIO file and ioctl, the interrupt eventfds, DMA memory and the
 * clock go through a VfioSystem. kernelSystem() is Linux itself; a test puts
 * a virtual board behind the same calls.
 *
 * Results follow the system calls, with the error as a negative errno
 * instead of errno: open, ioctl, pread and pwrite give -errno on failure. */
#ifndef PCIGRAB_HOSTS_VFIO_SYSTEM_H
#define PCIGRAB_HOSTS_VFIO_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pcigrab::hosts {

class VfioSystem {
  public:
    virtual ~VfioSystem() = default;

    /* sysfs: the last name of a symbolic link's target; a file's text
     * without its trailing newline. False when there is none. */
    virtual bool linkName(const std::string &path, std::string &name) = 0;
    virtual bool readText(const std::string &path, std::string &text) = 0;

    /* Device files and their calls. */
    virtual int open(const std::string &path) = 0; /* read and write, close on exec */
    virtual void close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual long pread(int fd, void *data, size_t bytes, uint64_t offset) = 0;
    virtual long pwrite(int fd, const void *data, size_t bytes, uint64_t offset) = 0;

    /* Events: an eventfd, a signal on it, and a wait for one of two:
     * 0 or 1 for the one that came (its count consumed), -1 after
     * timeoutMs (negative: no limit). */
    virtual int eventFd() = 0;
    virtual void signal(int fd) = 0;
    virtual int waitEither(int first, int second, int timeoutMs) = 0;

    /* Page-aligned zeroed memory for DMA, and its release. */
    virtual void *mapMemory(size_t bytes) = 0;
    virtual void unmapMemory(void *memory, size_t bytes) = 0;

    /* A millisecond tick that only goes forward, and a sleep. */
    virtual uint32_t tickMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

/* Linux itself. */
VfioSystem &kernelSystem();

} // namespace pcigrab::hosts

#endif

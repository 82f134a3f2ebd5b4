/* The Linux channel: a connected Unix stream socket, and a sealed memfd
 * for each ring. */
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "server/channel.h"
#include "server/listener.h"

namespace pcigrab::bridge {

namespace {

// Owns the connected socket, which is closed with the channel.
class SocketChannel : public Channel {
  public:
    explicit SocketChannel(int fd) : fd_(fd) {}
    ~SocketChannel() override { ::close(fd_); }

    bool read(uint8_t *p, size_t n) override
    {
        // recv() may give fewer bytes than asked, so the loop goes on until n have come. With n at
        // 0 it succeeds without touching the socket.
        while (n > 0) {
            ssize_t r = ::recv(fd_, p, n, 0);
            if (r < 0 && errno == EINTR)
                continue;
            // Zero is the peer's orderly end. Bytes already read of an unfinished piece are of no
            // use to the caller, who sees only false.
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    bool write(const std::vector<uint8_t> &m, const SharedMemory *memory) override
    {
        size_t at = 0;
        if (memory != nullptr) {
            /* The descriptor rides with the first bytes of the reply. */
            iovec io{const_cast<uint8_t *>(m.data()), m.size()};
            // CMSG_SPACE counts the padding after the descriptor and sizes the buffer; CMSG_LEN
            // below leaves that padding out, as cmsg_len requires.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            const int fd = memory->descriptor();
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
            ssize_t r;
            // MSG_NOSIGNAL makes a vanished client an error return here; without it SIGPIPE would
            // by default end the whole bridge.
            do
                r = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
            while (r < 0 && errno == EINTR);
            if (r <= 0)
                return false;
            // sendmsg() may take only part of the message. If 40 of 100 bytes went, the loop below
            // sends the other 60 without the control data, so the descriptor is passed just once.
            at = static_cast<size_t>(r);
        }
        while (at < m.size()) {
            ssize_t r = ::send(fd_, m.data() + at, m.size() - at, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            at += static_cast<size_t>(r);
        }
        return true;
    }

    // The descriptor is shut down but not closed: a blocked recv() returns, and the number cannot
    // be reused for another file while a thread still works with it.
    void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

  private:
    int fd_;
};

} // namespace

std::unique_ptr<Channel> socketChannel(int fd)
{
    return std::make_unique<SocketChannel>(fd);
}

std::unique_ptr<SharedMemory> SharedMemory::create(size_t bytes, std::string *error)
{
    // F_ADD_SEALS needs MFD_ALLOW_SEALING. The size has to be set before the seals, since
    // F_SEAL_GROW would refuse the ftruncate().
    const int fd = ::memfd_create("pcigrab-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *error = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    /* Sealed at its size: a client cannot shrink it under the bridge's
     * writes. */
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        *error = std::string("the ring's memory: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // MAP_SHARED lets the client's mapping of the same descriptor see the bridge's writes. Fresh
    // memfd pages read as zero, which gives the zero-filled memory create() promises.
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        *error = std::string("mapping the ring: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used here. From here on the
    // destructor owns both the mapping and the descriptor.
    std::unique_ptr<SharedMemory> m(new SharedMemory());
    m->data_ = static_cast<uint8_t *>(p);
    m->bytes_ = bytes;
    m->fd_ = fd;
    return m;
}

// This drops only the bridge's side: a client that still has the memory mapped keeps its pages.
SharedMemory::~SharedMemory()
{
    if (data_ != nullptr)
        ::munmap(data_, bytes_);
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace pcigrab::bridge

/* The Linux transport: a Unix stream socket, to a private bridge started
 * on a socket pair or to a shared one at its address; the ring's memfd
 * mapped. */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client_internal.h"

// Handed to the spawn calls below, so a private bridge inherits this process's environment.
extern char **environ;

namespace pcigrab::client {

namespace {

// Owns the connected socket and, for a private bridge, its process: child_ is the pid to reap, or
// 0 when the bridge was attached to and is not ours to wait for. Both end with the object.
class SocketTransport : public Transport {
  public:
    SocketTransport(int fd, pid_t child) : fd_(fd), child_(child) {}
    ~SocketTransport() override { closeAndWait(); }

    // The socket is closed before the wait because its closing is what tells the private bridge to
    // end. Clearing fd_ and child_ makes a second call harmless, such as the destructor's after an
    // explicit close: it gives -1, as a shared bridge does.
    int closeAndWait() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        const int status = child_ > 0 ? reap() : -1;
        child_ = 0;
        return status;
    }

    int send(const std::vector<uint8_t> &m, uint32_t ms) override
    {
        // One deadline covers the whole message, however many pieces it takes. A timeout may leave
        // part of it sent, so the stream is then in the middle of a message.
        const int64_t deadline = monotonicUs() + int64_t{ms} * 1000;
        size_t at = 0;
        while (at < m.size()) {
            if (!ready(POLLOUT, deadline))
                return gone_ ? PCIGRAB_CLIENT_ERR_BRIDGE_GONE : PCIGRAB_CLIENT_ERR_TIMEOUT;
            // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE,
            // which would by default end the host program.
            ssize_t r = ::send(fd_, m.data() + at, m.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (r <= 0)
                return PCIGRAB_CLIENT_ERR_BRIDGE_GONE;
            at += static_cast<size_t>(r);
        }
        return PCIGRAB_CLIENT_OK;
    }

    // Reads exactly n bytes or fails. A descriptor may arrive with any piece, so *fd must hold -1
    // or an open descriptor on entry: a new one replaces and closes the old. The caller owns what
    // is in *fd afterwards, also after a failure.
    int receive(uint8_t *p, size_t n, uint32_t ms, int *fd) override
    {
        const int64_t deadline = monotonicUs() + int64_t{ms} * 1000;
        while (n > 0) {
            if (!ready(POLLIN, deadline))
                return gone_ ? PCIGRAB_CLIENT_ERR_BRIDGE_GONE : PCIGRAB_CLIENT_ERR_TIMEOUT;
            // Asks for no more than the bytes still missing, so the start of a following message
            // stays in the socket.
            iovec io{p, n};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // The passed descriptor arrives close-on-exec, so programs the host starts later do
            // not inherit it.
            ssize_t r = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (r < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (r <= 0)
                return PCIGRAB_CLIENT_ERR_BRIDGE_GONE;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                    int got;
                    std::memcpy(&got, CMSG_DATA(c), sizeof got);
                    if (*fd >= 0)
                        ::close(*fd);
                    *fd = got;
                }
            p += r;
            n -= static_cast<size_t>(r);
        }
        return PCIGRAB_CLIENT_OK;
    }

    bool peerGone() override
    {
        // The peek leaves a byte that is there in the queue; a result of 0 is the peer's orderly
        // close.
        char c;
        const ssize_t r = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        /* No request is waiting for an answer here: anything readable is
         * the end of the connection (or bytes that should not be). */
        return r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR);
    }

    uint32_t childPid() const override { return child_ > 0 ? static_cast<uint32_t>(child_) : 0; }

  private:
    // False means the time is up or the connection is lost; gone_ tells the callers which error to
    // give.
    bool ready(short events, int64_t deadline)
    {
        for (;;) {
            const int64_t left = deadline - monotonicUs();
            if (left <= 0)
                return false;
            pollfd pf{fd_, events, 0};
            // Rounded up to whole milliseconds: 400 us left waits 1 ms. Rounded down it would be
            // 0, and poll would give up before the deadline.
            const int r = ::poll(&pf, 1, static_cast<int>((left + 999) / 1000));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            // A hangup with POLLIN still set is not yet the end: the peer's last bytes are waiting
            // and are read first.
            if ((pf.revents & (POLLERR | POLLNVAL)) || ((pf.revents & POLLHUP) && !(pf.revents & POLLIN))) {
                gone_ = true;
                return false;
            }
            return true;
        }
    }

    /* The private bridge ends when its socket closes; one that does not
     * within a second is killed. */
    int reap()
    {
        int status = 0;
        pid_t r = 0;
        // waitpid gives 0 while the bridge still runs: 200 looks 10 ms apart, about two seconds,
        // come before SIGKILL. The blocking wait after it collects the killed process, so no
        // zombie stays.
        for (int i = 0; i < 200 && r == 0; ++i) {
            r = ::waitpid(child_, &status, WNOHANG);
            if (r == 0)
                ::usleep(10000);
        }
        if (r == 0) {
            ::kill(child_, SIGKILL);
            r = ::waitpid(child_, &status, 0);
        }
        if (r != child_)
            return -1;
        // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int fd_;
    pid_t child_;
    bool gone_ = false;
};

// Looks up the module that holds this very function, so the result is the library's directory when
// it is loaded as one, not the host program's.
std::string libraryDirectory()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&libraryDirectory), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string p = info.dli_fname;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

bool executable(const std::string &path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// The option wins over the environment, and neither is checked here: a wrong path shows when the
// spawn fails. The bare name at the end has no slash, which makes startPrivateBridge search PATH.
std::string findBridge(const pcigrab_client_start_options *o)
{
    if (o != nullptr && o->bridge_path != nullptr)
        return o->bridge_path;
    if (const char *env = std::getenv("PCIGRAB_BRIDGE"))
        if (*env != '\0')
            return env;
    const std::string dir = libraryDirectory();
    for (const char *rel : {"/pcigrab-bridge", "/../bin/pcigrab-bridge", "/../../bin/pcigrab-bridge"})
        if (executable(dir + rel))
            return dir + rel;
    return "pcigrab-bridge";
}

} // namespace

std::unique_ptr<Transport> startPrivateBridge(const pcigrab_client_start_options *o, std::string *error, int *status)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *status = PCIGRAB_CLIENT_ERR_START;
        *error = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string bridge = findBridge(o);
    std::vector<std::string> args = {bridge, "--fd", "3"};
    if (o != nullptr && o->driver_dir != nullptr)
        args.insert(args.end(), {"--driver-dir", o->driver_dir});
    if (o != nullptr && o->trace_dir != nullptr)
        args.insert(args.end(), {"--trace-dir", o->trace_dir});
    std::vector<char *> argv;
    // argv points into the strings of args, so args must be complete before this loop and outlive
    // the spawn.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Both ends of the pair are close-on-exec; the duplicate made in the child is what the bridge
    // finds as its --fd 3.
    posix_spawn_file_actions_adddup2(&fa, pair[1], 3);
    pid_t pid = -1;
    const int r = bridge.find('/') != std::string::npos
                      ? ::posix_spawn(&pid, bridge.c_str(), &fa, nullptr, argv.data(), environ)
                      : ::posix_spawnp(&pid, bridge.c_str(), &fa, nullptr, argv.data(), environ);
    // Our copy of the bridge's end must go too: while it is open, the bridge's exit would not show
    // as a hangup on pair[0].
    posix_spawn_file_actions_destroy(&fa);
    ::close(pair[1]);
    // The spawn calls return the error number itself, hence strerror(r) and not errno.
    if (r != 0) {
        ::close(pair[0]);
        *status = PCIGRAB_CLIENT_ERR_START;
        *error = "cannot start the bridge " + bridge + ": " + std::strerror(r) +
                 " (set PCIGRAB_BRIDGE or the options' bridge_path)";
        return nullptr;
    }
    return std::make_unique<SocketTransport>(pair[0], pid);
}

// A relative XDG_RUNTIME_DIR is ignored. Without a usable one, user 1000 gets
// /tmp/pcigrab-1000/bridge.sock.
std::string defaultAddress()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/pcigrab/bridge.sock";
    return "/tmp/pcigrab-" + std::to_string(::getuid()) + "/bridge.sock";
}

std::unique_ptr<Transport> attachTo(const std::string &address, std::string *error, int *status)
{
    *status = PCIGRAB_CLIENT_ERR_START;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // One byte of sun_path is kept for the terminating zero, which the zeroed structure supplies
    // after the memcpy.
    if (address.empty() || address.size() >= sizeof a.sun_path) {
        *status = PCIGRAB_CLIENT_ERR_RANGE;
        *error = "a socket path of 1 to " + std::to_string(sizeof a.sun_path - 1) + " bytes, got " +
                 std::to_string(address.size());
        return nullptr;
    }
    /* The socket's directory must be this user's alone, as the bridge
     * keeps it: otherwise someone else may be listening there. */
    const size_t slash = address.rfind('/');
    // "/run/x/b.sock" gives "/run/x", "/b.sock" gives "/", and a bare "b.sock" gives ".".
    const std::string dir = slash == std::string::npos ? "." : address.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    // lstat does not follow a link in the last component, so a link to a directory is refused.
    // Mode 0700 passes; 0750 does not.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077)) {
        *status = PCIGRAB_CLIENT_ERR_ACCESS;
        *error = dir + " is not a directory of this user's alone: no bridge is trusted there";
        return nullptr;
    }
    std::memcpy(a.sun_path, address.c_str(), address.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        *error = "no bridge at " + address + ": " + std::strerror(errno) + " (start one with pcigrab-bridge --serve)";
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // The kernel reports the peer's user, so this does not rest on anything the peer says.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        *status = PCIGRAB_CLIENT_ERR_ACCESS;
        *error = "the bridge at " + address + " runs as another user";
        return nullptr;
    }
    // Child 0: closing this transport drops the connection and neither waits for nor kills the
    // shared bridge.
    return std::make_unique<SocketTransport>(fd, 0);
}

// Takes over fd whatever the outcome: it is closed on failure, and also on success, since a
// mapping outlives its descriptor.
std::unique_ptr<Mapping> Mapping::map(int fd, const std::string &, size_t bytes, std::string *error)
{
    struct stat st;
    // Touching pages beyond the end of the file would raise SIGBUS, so the real size is compared
    // with the size asked for before mapping.
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < bytes || bytes == 0) {
        *error = "the ring's memory did not come with the answer, or is smaller than said";
        closeDescriptor(fd);
        return nullptr;
    }
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        *error = std::string("mapping the ring: ") + std::strerror(errno);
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
        ::munmap(data_, bytes_);
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Deadlines use this clock because setting the system time does not move it. 2 s and 1,500,999 ns
// give 2,001,500 us.
int64_t monotonicUs()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

} // namespace pcigrab::client

/*
 * Serves clients over a Unix stream socket. listenAt checks the directory, probes a socket file
 * already at the path, then binds and listens; acceptClient takes one connection from that
 * listener and hands it to socketChannel once the kernel's word on the peer's user matches this
 * process. Failures come back as -1, false or null with a text for the caller to print.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "server/listener.h"

namespace pcigrab::bridge {

std::string defaultAddress()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, so the address doesn't depend on
    // the working directory.
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/pcigrab/bridge.sock";
    return "/tmp/pcigrab-" + std::to_string(::getuid()) + "/bridge.sock";
}

bool privateDirectory(const std::string &dir, std::string *error)
{
    // EEXIST is no failure yet: whatever already stands there must pass the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // lstat, not stat: a symbolic link is seen as a link and so fails S_ISDIR, wherever it points.
    if (::lstat(dir.c_str(), &st) != 0) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    // The mask 077 keeps the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *error = dir + " is not a directory of this user's alone (a link, another owner, or open to group or "
                       "others): the bridge does not serve there";
        return false;
    }
    return true;
}

bool makePrivateDirectory(std::string *pattern)
{
    // mkdtemp rewrites the X's in place and needs a terminated, writable buffer, hence the copy;
    // the caller's pattern changes only on success.
    std::vector<char> name(pattern->begin(), pattern->end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return false;
    *pattern = name.data();
    return true;
}

namespace {

bool socketAddress(const std::string &path, sockaddr_un *a, std::string *error)
{
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // With equality refused too, the zeroed structure always keeps a final null byte after the
    // path.
    if (path.size() >= sizeof a->sun_path) {
        *error = path + ": a socket path of at most " + std::to_string(sizeof a->sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(a->sun_path, path.c_str(), path.size());
    return true;
}

} // namespace

int listenAt(const std::string &path, std::string *error)
{
    const size_t slash = path.rfind('/');
    // "/run/a.sock" gives "/run", "/a.sock" gives "/", and "a.sock" gives ".".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (!privateDirectory(dir, error))
        return -1;
    sockaddr_un a;
    if (!socketAddress(path, &a, error))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        /* A socket left by a bridge that is gone is taken over; one that
         * answers belongs to a bridge that is running. */
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            ::close(fd);
            return -1;
        }
        // The connection is only a probe. If it fails, the stale file is unlinked, since bind
        // would refuse an existing path, and the call starts again with a new socket.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            *error = "a bridge already serves at " + path;
            ::close(fd);
            return -1;
        }
        ::close(fd);
        ::unlink(path.c_str());
        return listenAt(path, error);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<Channel> acceptClient(int listener, std::string *why)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A signal is no error: the empty reason sends the caller back to its loop to look at its stop
    // flag.
    if (fd < 0 && errno == EINTR) {
        why->clear();
        return nullptr;
    }
    if (fd < 0) {
        *why = std::string("accept: ") + std::strerror(errno);
        return nullptr;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        *why = "refused a peer of user " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) + ")";
        ::close(fd);
        return nullptr;
    }
    return socketChannel(fd);
}

} // namespace pcigrab::bridge

namespace pcigrab::bridge {

std::unique_ptr<Channel> connectChannel(const std::string &name, std::string *error)
{
    *error = "--pipe is for Windows; on Linux the client passes --fd (" + name + ")";
    return nullptr;
}

} // namespace pcigrab::bridge

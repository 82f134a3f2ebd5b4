#include "connection_limits.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>

namespace pcigrab::serve {

namespace {

constexpr std::chrono::milliseconds kWatchInterval{200};

/* The inode of fd when it is a connection accepted on 127.0.0.1:port (a
 * connected TCP socket whose own end is that port), else 0. */
uint64_t acceptedSocket(int fd, int port)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    sockaddr_in own{}, peer{};
    socklen_t ownSize = sizeof own, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownSize) != 0 || own.sin_family != AF_INET ||
        ntohs(own.sin_port) != port)
        return 0;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
        return 0; /* the listening socket */
    return static_cast<uint64_t>(st.st_ino);
}

} // namespace

void ConnectionThreads::enqueue(std::function<void()> fn)
{
    std::unique_lock<std::mutex> lock(mutex_);
    /* Beyond the limit the next connection waits in the kernel's backlog
     * until one ends; connections end within the limit of their time. */
    changed_.wait(lock, [this] { return running_ < kMostConnections; });
    ++running_;
    std::thread([this, fn = std::move(fn)] {
        fn();
        std::lock_guard<std::mutex> done(mutex_);
        --running_;
        changed_.notify_all();
    }).detach();
}

void ConnectionThreads::shutdown()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
}

ConnectionWatch::ConnectionWatch(int port, std::chrono::milliseconds limit)
    : port_(port), limit_(limit), thread_([this] { main(); })
{
}

ConnectionWatch::~ConnectionWatch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ConnectionWatch::cutAll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cutAll_ = true;
    }
    wake_.notify_all();
}

void ConnectionWatch::main()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        cutOldConnections();
        wake_.wait_for(lock, cutAll_ ? kWatchInterval / 10 : kWatchInterval);
    }
}

void ConnectionWatch::cutOldConnections()
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::set<uint64_t> open;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        uint64_t inode = acceptedSocket(static_cast<int>(fd), port_);
        if (inode == 0)
            continue;
        open.insert(inode);
        auto seen = firstSeen_.emplace(inode, now).first;
        /* A shutdown, not a close: the server's thread sees the end of the
         * connection and closes its socket as it always does. */
        if ((cutAll_ || now - seen->second > limit_) && acceptedSocket(static_cast<int>(fd), port_) == inode)
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
    closedir(dir);
    for (auto it = firstSeen_.begin(); it != firstSeen_.end();)
        it = open.count(it->first) ? std::next(it) : firstSeen_.erase(it);
}

} // namespace pcigrab::serve

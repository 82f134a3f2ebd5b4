/* How the bench keeps answering while some clients are slow. Every
 * connection gets a thread of its own (up to kMostConnections at a time),
 * so a client that sends its request a byte every few seconds holds only
 * its own thread; and a connection is cut once it has been open for
 * kConnectionLimit as a whole, however it trickles, so that such clients
 * cannot pile up either. The library bounds each receive, not the whole. */
#ifndef PCIGRAB_TOOLS_SERVE_CONNECTION_LIMITS_H
#define PCIGRAB_TOOLS_SERVE_CONNECTION_LIMITS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

namespace pcigrab::serve {

constexpr int kMostConnections = 64;
constexpr std::chrono::seconds kConnectionLimit{10};

/* The task queue the server takes: a thread per connection. */
class ConnectionThreads : public httplib::TaskQueue {
  public:
    ConnectionThreads() = default;
    ~ConnectionThreads() override { shutdown(); }
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

/* Watches the connections accepted on 127.0.0.1:port and shuts down each
 * that has been open longer than the limit; its thread ends with it. */
class ConnectionWatch {
  public:
    ConnectionWatch(int port, std::chrono::milliseconds limit = kConnectionLimit);
    ~ConnectionWatch();
    /* Cuts every connection from now on: the server is stopping. */
    void cutAll();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

  private:
    void main();
    void cutOldConnections();

    const int port_;
    const std::chrono::milliseconds limit_;
    std::map<uint64_t, std::chrono::steady_clock::time_point> firstSeen_; /* by socket inode */
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool cutAll_ = false;
    std::thread thread_;
};

} // namespace pcigrab::serve

#endif

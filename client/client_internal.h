/* What the client library's files share: the per-thread message, the
 * connection to a bridge and a board's ring. */
#ifndef PCIGRAB_CLIENT_INTERNAL_H
#define PCIGRAB_CLIENT_INTERNAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcigrab/client.h"
#include "protocol/requests.h"
#include "protocol/ring_layout.h"
#include "protocol/ring_wait.h"

namespace pcigrab::client {

/* Records the message and gives the status back. */
int fail(int status, std::string message);

/* A reply's fields after its status and message. */
struct Answer {
    std::vector<uint8_t> body;
    int memoryFd = -1; /* a ring's memory, when one came with it */
};

/* The platform's side of a connection: a connected socket (Linux) or
 * pipe (Windows), and the private bridge process when there is one. */
class Transport {
  public:
    virtual ~Transport() = default;
    /* Writes all of m within ms; false when the bridge is gone. */
    virtual int send(const std::vector<uint8_t> &m, uint32_t ms) = 0;
    /* Reads exactly n bytes within ms (the first read may bring a
     * descriptor); a status. */
    virtual int receive(uint8_t *p, size_t n, uint32_t ms, int *fd) = 0;
    /* Whether the bridge has closed its end (without waiting). */
    virtual bool peerGone() = 0;
    virtual uint32_t childPid() const { return 0; }
    /* Closes the connection and, for a private bridge, waits for its end:
     * its exit status or 128 + signal (-1 for a shared bridge). */
    virtual int closeAndWait() { return -1; }
};

std::unique_ptr<Transport> startPrivateBridge(const pcigrab_client_start_options *o, std::string *error, int *status);
std::unique_ptr<Transport> attachTo(const std::string &address, std::string *error, int *status);
std::string defaultAddress();

/* The shared memory of a ring, mapped. */
class Mapping {
  public:
    /* By the descriptor that came with the answer (Linux) or the name in
     * it (Windows). */
    static std::unique_ptr<Mapping> map(int fd, const std::string &name, size_t bytes, std::string *error);
    ~Mapping();
    uint8_t *data() const { return data_; }
    size_t size() const { return bytes_; }

  private:
    Mapping() = default;
    uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
};

void closeDescriptor(int fd);
using bridge::waitWord;
using bridge::wakeWord;
int64_t monotonicUs();

} // namespace pcigrab::client

struct pcigrab_client {
    std::unique_ptr<pcigrab::client::Transport> transport;
    uint32_t serial = 0;
    uint32_t timeoutMs = 10000;
    bool broken = false;
    std::string brokenWhy;
    bool privateBridge = false;
    std::vector<pcigrab_client_board *> boards;

    /* One request and its answer; a status (the bridge's or the
     * connection's). */
    int call(const pcigrab::bridge::Request &q, pcigrab::client::Answer *answer);
};

struct pcigrab_client_board {
    pcigrab_client *client = nullptr;
    uint32_t id = 0;
    std::string name;
    std::unique_ptr<pcigrab::client::Mapping> ring;
};

#endif

/* One client's connection: whole messages in and out, and the shared
 * memory of a ring handed over with a reply. A Unix socket on Linux (the
 * memory goes as a file descriptor beside the reply), a named pipe on
 * Windows (the memory goes by its name, in the reply). */
#ifndef PCIGRAB_BRIDGE_CHANNEL_H
#define PCIGRAB_BRIDGE_CHANNEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ring_wait.h"
#include "protocol/wire.h"

namespace pcigrab::bridge {

class SharedMemory;

class Channel {
  public:
    virtual ~Channel() = default;
    /* Reads exactly n bytes; false at the end of the connection or on an
     * error. */
    virtual bool read(uint8_t *p, size_t n) = 0;
    /* Writes a whole message, with the memory's handle when there is one. */
    virtual bool write(const std::vector<uint8_t> &message, const SharedMemory *memory) = 0;
    /* Unblocks a read in another thread: the connection is over. */
    virtual void shutdown() = 0;
};

/* Memory that the bridge and one client both map. */
class SharedMemory {
  public:
    /* Fresh memory of bytes, zero-filled and mapped; null with the reason. */
    static std::unique_ptr<SharedMemory> create(size_t bytes, std::string *error);
    ~SharedMemory();
    uint8_t *data() const { return data_; }
    size_t size() const { return bytes_; }
    /* How the client finds it: a descriptor (Linux) or a name (Windows). */
    int descriptor() const { return fd_; }
    const std::string &name() const { return name_; }

  private:
    SharedMemory() = default;
    uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
    int fd_ = -1;
    void *handle_ = nullptr;
    std::string name_;
};

} // namespace pcigrab::bridge

#endif

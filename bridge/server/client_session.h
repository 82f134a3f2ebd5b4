/* One client's connection: its requests read, decoded, carried out and
 * answered one after the other, and everything it holds given back when
 * it goes (its streams stopped, ExitImageBoard called, its boards freed),
 * however it went. */
#ifndef PCIGRAB_BRIDGE_CLIENT_SESSION_H
#define PCIGRAB_BRIDGE_CLIENT_SESSION_H

#include <map>
#include <memory>
#include <string>

#include "protocol/requests.h"
#include "server/bridge_core.h"
#include "server/channel.h"
#include "server/open_board.h"
#include "server/stream.h"

namespace pcigrab::bridge {

/* A reply: its status, message and fields, and the memory that goes with
 * it. */
struct Reply {
    Outcome outcome;
    Writer body;
    const SharedMemory *memory = nullptr;
};

class ClientSession {
  public:
    ClientSession(BridgeCore &core, std::unique_ptr<Channel> channel);
    ~ClientSession();
    /* Serves until the client goes or breaks the framing. */
    void serve();
    /* Carries out one decoded request (also the fuzzer's way in). */
    Reply handle(const Request &q);

  private:
    OpenBoard *boardOf(const Request &q, Outcome *why);
    Reply open(const Request &q);
    void closeBoard(uint32_t id);
    Reply call(OpenBoard &b, const Request &q);
    Reply infoWrite(OpenBoard &b, const Request &q);
    Reply streamStart(OpenBoard &b, const Request &q);
    Reply servicedStreamStart(OpenBoard &b, const StreamShape &shape, std::unique_ptr<Stream> stream);
    Reply directStreamStart(OpenBoard &b, uint64_t fields, std::unique_ptr<Stream> stream);
    /* CaptureSingleTo(1, 0) of a ring acquisition, under the board's lock. */
    Stream::Restart ringStart(OpenBoard &b);
    static Reply streamReply(const OpenBoard &b);
    Reply streamStop(OpenBoard &b);
    Reply simRequest(OpenBoard &b, const Request &q);
    Reply traceChunk(OpenBoard &b, uint32_t offset, bool everyEntry);
    void writeTraceFile(OpenBoard &b);

    BridgeCore &core_;
    std::unique_ptr<Channel> channel_;
    std::map<uint32_t, std::unique_ptr<OpenBoard>> boards_;
    std::map<uint32_t, std::string> traceSnapshots_;
    uint32_t nextId_ = 1;
};

} // namespace pcigrab::bridge

#endif

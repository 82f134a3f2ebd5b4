/* Malformed messages and wrong calls, each answered with its error while
 * the bridge keeps serving, and none of them changing the board: a
 * session of the bridge on one end of a socket pair, raw bytes written to
 * the other. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "bridge_core_fixture.h"
#include "protocol/board_fields.h"
#include "protocol/requests.h"
#include "server/bridge_core.h"
#include "server/client_session.h"
#include "server/listener.h"

namespace pcigrab::bridge {
namespace {

using Bytes = std::vector<uint8_t>;

// One decoded reply. When no whole header arrives, only closed is set and status keeps its -1, so
// a test that compares the status sees that no answer came.
struct Answer {
    bool closed = false; /* the bridge ended the connection after it */
    int32_t status = -1;
    std::string message;
    Bytes body;
};

// Runs a real ClientSession on a thread of its own over one end of a socket pair, while the test
// thread writes and reads on the other. Requests go in lockstep: raw reads one reply for each
// message before the next is sent.
class Connection {
  public:
    explicit Connection(BridgeCore &core)
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd_ = fds[0];
        // The descriptor is captured by value because fds is gone once the constructor returns.
        // The core is captured by reference, so it must outlive the connection; the suite deletes
        // it only after its last test.
        server_ = std::thread([&core, fd = fds[1]] {
            ClientSession s(core, socketChannel(fd));
            s.serve();
        });
        timeval t{5, 0}; /* a bridge that does not answer fails the test, not hangs it */
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    // The shutdown has to come before the join: it gives the session's pending read an end of
    // stream, without which serve could wait for ever and the join with it. The thread must be
    // joined, as destroying a joinable std::thread terminates the program.
    ~Connection()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        server_.join();
    }

    Answer raw(const Bytes &m)
    {
        // With MSG_NOSIGNAL, a send to an end already closed fails the expectation instead of
        // killing the test program with SIGPIPE.
        EXPECT_EQ(::send(fd_, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
        Answer a;
        uint8_t h[kHeaderBytes];
        // An end of stream, a reset and the five-second time-out all come out here as closed.
        if (!readAll(h, sizeof h)) {
            a.closed = true;
            return a;
        }
        Header hd;
        EXPECT_EQ(decodeHeader(h, &hd), HeaderError::None);
        Bytes payload(hd.length);
        EXPECT_TRUE(readAll(payload.data(), payload.size()));
        Reader r(payload);
        a.status = r.i32();
        a.message = r.str();
        // The payload starts with a 4-byte status and the message's 4-byte length, then the
        // message; the rest is the body. With a message of 5 bytes in a payload of 20, the body is
        // the 7 bytes from 13 on. The min keeps the start inside a payload shorter than that.
        a.body.assign(payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), 8 + a.message.size())),
                      payload.end());
        char c;
        // The peek leaves a byte of any later reply unread, and does not wait: an open, quiet
        // connection gives EAGAIN and counts as not closed. A close that comes a moment after the
        // reply can be missed here, which is what ends() is for.
        const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        a.closed = n == 0 || (n < 0 && errno == ECONNRESET);
        return a;
    }

    /* Whether the bridge ends the connection (waiting up to the socket's
     * time-out). */
    bool ends()
    {
        // A time-out gives false, and so does a byte that arrives; that byte is consumed, so call
        // this only when no further reply is wanted.
        char c;
        const ssize_t r = ::recv(fd_, &c, 1, 0);
        /* A close with bytes left unread is a reset on a Unix socket. */
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }

    // The reply is taken by order alone: raw compares neither its serial nor its op with the
    // request's.
    Answer request(const Request &q) { return raw(message(static_cast<uint16_t>(q.op), 7, encodeRequest(q))); }

  private:
    bool readAll(uint8_t *p, size_t n)
    {
        // A stream socket may hand over a reply in pieces, so this reads on until n bytes are in.
        // For n = 0, an empty payload, it succeeds without touching the socket.
        while (n > 0) {
            ssize_t r = ::recv(fd_, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
    std::thread server_;
};

Request req(Op op, uint32_t board = 0)
{
    Request q;
    q.op = op;
    q.board = board;
    return q;
}

Request exportCall(uint32_t board, ExportNo which, int32_t a = 0, int32_t b = 0)
{
    Request q = req(Op::Call, board);
    q.number = static_cast<uint32_t>(which);
    q.arg[0] = a;
    q.arg[1] = b;
    return q;
}

// The length goes into the header as given and is not taken from the payload, so that a test can
// make the two disagree. Where the connection is to go on they must agree, or the next message
// would be read from the wrong byte.
Bytes withHeader(uint32_t magic, uint16_t version, uint16_t op, uint32_t length, const Bytes &payload)
{
    Bytes m(kHeaderBytes);
    Header h;
    h.magic = magic;
    h.version = version;
    h.op = op;
    h.length = length;
    h.serial = 1;
    encodeHeader(h, m.data());
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

class BridgeTest : public BridgeCoreTest {
  protected:
    /* A board opened with a context, its id. */
    uint32_t openBoard(Connection &c, const char *name)
    {
        // Open alone gives an id without a context; the InitImageBoard call that follows makes the
        // context. The checks are EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        Request q = req(Op::Open);
        q.text = name;
        Answer a = c.request(q);
        EXPECT_EQ(a.status, PCIGRAB_CLIENT_OK) << a.message;
        Reader r(a.body);
        const uint32_t id = r.u32();
        EXPECT_EQ(c.request(exportCall(id, ExportNo::InitImageBoard)).status, PCIGRAB_CLIENT_OK);
        return id;
    }

    Bytes record(Connection &c, uint32_t id)
    {
        Answer a = c.request(req(Op::InfoRead, id));
        Reader r(a.body);
        return r.blob(kBoardInfoBytes);
    }

    std::string trace(Connection &c, uint32_t id)
    {
        Request q = req(Op::SimTrace, id);
        Answer a = c.request(q);
        Reader r(a.body);
        // Skips the 32-bit value ahead of the trace's bytes.
        r.u32();
        Bytes t = r.blob(kMaxPayload);
        return std::string(t.begin(), t.end());
    }
};

// The message is complete, header included; what only labels a failure.
struct Case {
    const char *what;
    Bytes message;
    int32_t status;
    bool closes;
};

/* Broken framing: the connection cannot go on, and ends after the answer. */
TEST_F(BridgeTest, BrokenFramingIsAnsweredAndEndsTheConnection)
{
    const Case cases[] = {
        {"wrong magic", withHeader(0x12345678, kProtocolVersion, 1, 4, {1, 0, 0, 0}), PCIGRAB_CLIENT_ERR_PROTOCOL,
         true},
        {"payload over the limit", withHeader(kMagic, kProtocolVersion, 1, kMaxPayload + 1, {}),
         PCIGRAB_CLIENT_ERR_PROTOCOL, true},
    };
    for (const Case &k : cases) {
        // Each case needs a connection of its own, since the bridge ends it after the answer. The
        // case over the limit sends a header and no payload, so the bridge has to refuse it from
        // the header alone.
        Connection c(*core_);
        Answer a = c.raw(k.message);
        EXPECT_EQ(a.status, k.status) << k.what << ": " << a.message;
        // The close may not have been visible yet when raw peeked, so ends() waits for it.
        EXPECT_TRUE(a.closed || c.ends()) << k.what;
    }
}

// All cases share one connection, so each also shows that the message before it was consumed to
// its last byte.
TEST_F(BridgeTest, MalformedMessagesGetTheirErrorAndTheBridgeServesOn)
{
    Connection c(*core_);
    const uint32_t id = openBoard(c, "sim:1030");
    const Bytes before = record(c, id);
    const std::string traceBefore = trace(c, id);
    auto payloadOf = [](const Request &q) { return encodeRequest(q); };
    Bytes hello = payloadOf(req(Op::Hello));
    Bytes helloLong = hello;
    helloLong.push_back(0);
    Request open = req(Op::Open);
    open.text = "sim:1030";
    Bytes openCut = payloadOf(open);
    // The encoded name is 4 + 8 = 12 bytes. Cut to 10, its length still says 8 while 6 characters
    // are left.
    openCut.resize(openCut.size() - 2);
    Bytes openHuge{0x00, 0x20, 0x00, 0x00}; /* a name of 8192 bytes */
    // All 8192 characters are present, so the string can only be refused for its size, not for
    // running past the payload.
    openHuge.resize(4 + 8192, 'a');
    Bytes openZero = {3, 0, 0, 0, 's', 0, 'm'};
    Request rect = exportCall(id, ExportNo::SetTargetRect, 1);
    Bytes badFlag = payloadOf(rect);
    // Patched after encoding, at byte 20 of the payload; the index has to follow any change to how
    // a call is encoded.
    badFlag[4 + 4 + 12] = 2; /* the rectangle flag */
    Request lut = exportCall(id, ExportNo::FillOutLUT, 0, 256);
    lut.bytes.assign(kLutBytes + 1, 7);
    Bytes lutLong = payloadOf(lut);

    // Each header length here equals its payload's size, for example 4 + 8192 = 8196 for the long
    // name, so the fault lies in the content and the framing stays in step. The literal op 1 goes
    // with Hello payloads, 3 with Open and 5 with calls.
    const Case cases[] = {
        {"another protocol version", withHeader(kMagic, kProtocolVersion + 1, 1, 4, {1, 0, 0, 0}),
         PCIGRAB_CLIENT_ERR_VERSION, false},
        {"an unknown request", withHeader(kMagic, kProtocolVersion, 99, 0, {}), PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"request 0", withHeader(kMagic, kProtocolVersion, 0, 0, {}), PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"bytes left over", withHeader(kMagic, kProtocolVersion, 1, 5, helloLong), PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"a string past the payload", withHeader(kMagic, kProtocolVersion, 3, 10, openCut), PCIGRAB_CLIENT_ERR_PROTOCOL,
         false},
        {"a string over its limit", withHeader(kMagic, kProtocolVersion, 3, 8196, openHuge),
         PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"a zero byte in a name", withHeader(kMagic, kProtocolVersion, 3, 7, openZero), PCIGRAB_CLIENT_ERR_PROTOCOL,
         false},
        {"a call cut short", withHeader(kMagic, kProtocolVersion, 5, 3, {1, 0, 0}), PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"a rectangle flag of 2",
         withHeader(kMagic, kProtocolVersion, 5, static_cast<uint32_t>(badFlag.size()), badFlag),
         PCIGRAB_CLIENT_ERR_PROTOCOL, false},
        {"a table over 768 bytes",
         withHeader(kMagic, kProtocolVersion, 5, static_cast<uint32_t>(lutLong.size()), lutLong),
         PCIGRAB_CLIENT_ERR_PROTOCOL, false},
    };
    for (const Case &k : cases) {
        Answer a = c.raw(k.message);
        EXPECT_EQ(a.status, k.status) << k.what << ": " << a.message;
        EXPECT_FALSE(a.closed) << k.what;
        EXPECT_FALSE(a.message.empty()) << k.what;
    }
    // The record is read again before the trace is, so the trace can match only if reading the
    // record adds nothing to it.
    EXPECT_EQ(record(c, id), before);
    EXPECT_EQ(trace(c, id), traceBefore);
    EXPECT_EQ(c.request(req(Op::Hello)).status, PCIGRAB_CLIENT_OK);
}

TEST_F(BridgeTest, WrongCallsGetTheirErrorAndChangeNothing)
{
    Connection c(*core_);
    const uint32_t id = openBoard(c, "sim:1040");
    // Opened without InitImageBoard, for the case that needs a board with no context.
    Request bare = req(Op::Open);
    bare.text = "sim:1060";
    Answer opened = c.request(bare);
    ASSERT_EQ(opened.status, PCIGRAB_CLIENT_OK);
    const uint32_t noContext = Reader(opened.body).u32();
    const Bytes before = record(c, id);
    const std::string traceBefore = trace(c, id);

    auto named = [](const char *name) {
        Request q = req(Op::Open);
        q.text = name;
        return q;
    };
    // The 0x5A filling makes a write that got through show in the comparison of records at the
    // end.
    auto write = [&](uint32_t offset, size_t n) {
        Request q = req(Op::InfoWrite, id);
        q.number = offset;
        q.bytes.assign(n, 0x5A);
        return q;
    };
    // Takes the request by value, so a base such as ring stays as it was for the next case.
    auto with = [&](Request q, int index, int32_t v) {
        q.arg[static_cast<size_t>(index)] = v;
        return q;
    };
    Request ring = req(Op::StreamStart, id);
    ring.number = 4;
    // One more than the largest register number that fits the 16 bits the host operations take.
    Request number = req(Op::SimRegister, id);
    number.number = 0x10000;
    Request traceAt = req(Op::SimTrace, id);
    traceAt.number = 0x7FFFFFFF;
    Request picture = req(Op::SimPictureFile, id);
    picture.text = "/nonexistent/picture.png";
    Request ring1 = ring, ring65 = ring;
    ring1.number = 1;
    ring65.number = 65;

    // Some cases depend on the set-up above: InitImageBoard is a repeat, and sim:1040 busy,
    // because openBoard has done both. The write at 0xFFFFFFFF tests for wrap-around: offset + 1
    // is 0 in 32 bits, which a plain sum would take for a place inside the record.
    const struct {
        const char *what;
        Request q;
        int32_t status;
    } cases[] = {
        {"an export number past the thirteen",
         [&] {
             // Exports are numbered from 0, so the thirteen end at 12 and 13 is the first number
             // past them.
             Request q = exportCall(id, ExportNo::InitImageBoard);
             q.number = 13;
             return q;
         }(),
         PCIGRAB_CLIENT_ERR_RANGE},
        {"a board not opened", exportCall(77, ExportNo::GetCaptureStatus), PCIGRAB_CLIENT_ERR_RANGE},
        {"an export before InitImageBoard", exportCall(noContext, ExportNo::SetVideoParam, 7, 0),
         PCIGRAB_CLIENT_ERR_STATE},
        {"InitImageBoard twice", exportCall(id, ExportNo::InitImageBoard), PCIGRAB_CLIENT_ERR_STATE},
        {"the transfer pointer written", write(1496, 4), PCIGRAB_CLIENT_ERR_RANGE},
        {"the block list pointer written", write(1488, 1), PCIGRAB_CLIENT_ERR_RANGE},
        {"reserved bytes written", write(8, 2), PCIGRAB_CLIENT_ERR_RANGE},
        {"a write past the record", write(1519, 2), PCIGRAB_CLIENT_ERR_RANGE},
        {"a write at offset 2^32 - 1", write(0xFFFFFFFF, 1), PCIGRAB_CLIENT_ERR_RANGE},
        {"a ring of 1 frame", ring1, PCIGRAB_CLIENT_ERR_RANGE},
        {"a ring of 65 frames", ring65, PCIGRAB_CLIENT_ERR_RANGE},
        {"input 9", with(ring, 0, 9), PCIGRAB_CLIENT_ERR_RANGE},
        {"scan mode 7", with(ring, 3, 7), PCIGRAB_CLIENT_ERR_RANGE},
        {"register 0x10000", number, PCIGRAB_CLIENT_ERR_RANGE},
        {"a trace offset past the end", traceAt, PCIGRAB_CLIENT_ERR_RANGE},
        {"clock mode 5", with(req(Op::SimClock, id), 0, 5), PCIGRAB_CLIENT_ERR_RANGE},
        {"fault 99", with(req(Op::SimFault, id), 0, 99), PCIGRAB_CLIENT_ERR_RANGE},
        {"input 4 of the virtual board", with(req(Op::SimInput, id), 0, 4), PCIGRAB_CLIENT_ERR_RANGE},
        {"a picture file that is not there", picture, PCIGRAB_CLIENT_ERR_RANGE},
        {"a board of no host", named("tcp:10.0.0.1:1030"), PCIGRAB_CLIENT_ERR_NO_BOARD},
        {"a name without a host", named("1030"), PCIGRAB_CLIENT_ERR_NO_BOARD},
        {"a board type of no board", named("sim:9999"), PCIGRAB_CLIENT_ERR_NO_BOARD},
        {"unit 7", named("sim:1030:7"), PCIGRAB_CLIENT_ERR_NO_BOARD},
        {"a type with more after it", named("sim:1030x"), PCIGRAB_CLIENT_ERR_NO_BOARD},
        {"a board open on this connection", named("sim:1040"), PCIGRAB_CLIENT_ERR_BUSY},
    };
    for (const auto &k : cases) {
        Answer a = c.request(k.q);
        EXPECT_EQ(a.status, k.status) << k.what << ": " << a.message;
        EXPECT_FALSE(a.closed) << k.what;
        EXPECT_FALSE(a.message.empty()) << k.what;
    }
    EXPECT_EQ(record(c, id), before);
    EXPECT_EQ(trace(c, id), traceBefore);
    // A valid call on the same board still succeeds after all the refusals.
    EXPECT_EQ(c.request(exportCall(id, ExportNo::GetSignalParam, 1)).status, PCIGRAB_CLIENT_OK);
}

TEST_F(BridgeTest, NamedFieldsAreWritableAndNothingElse)
{
    /* The writable runs of the record are exactly the named fields but the
     * two pointers: checked against the record's own layout. */
    EXPECT_TRUE(writableRange(offsetof(BoardInfo, videoParam), sizeof(BoardInfo::videoParam)));
    // A rectangle inside the target block is writable as one range, all its coordinates together.
    EXPECT_TRUE(writableRange(offsetof(BoardInfo, bufferTarget) + offsetof(TargetBlock, rect), sizeof(Rect)));
    EXPECT_FALSE(writableRange(offsetof(BoardInfo, transfer), 1));
    // An offset 3 bytes into the pointer shows that its inner bytes are refused too, not just its
    // start.
    EXPECT_FALSE(writableRange(offsetof(BoardInfo, blockList) + 3, 1));
    EXPECT_FALSE(writableRange(offsetof(BoardInfo, reserved1156), 1));
    EXPECT_FALSE(writableRange(offsetof(BoardInfo, bufferTarget) + offsetof(TargetBlock, reserved4), 1));
    // Asks for the last element of each array, whose offset is the field's own plus (count - 1)
    // element sizes: with 4 elements of 2 bytes, name[3] lies 6 bytes in. A field with a count of
    // 1 goes by its bare name and keeps its offset.
    for (const FieldInfo &f : kBoardFields) {
        FieldInfo r;
        const std::string name = f.count > 1 ? std::string(f.name) + "[" + std::to_string(f.count - 1) + "]" : f.name;
        ASSERT_TRUE(resolveField(name, &r)) << name;
        EXPECT_EQ(r.offset, f.offset + (f.count - 1) * f.size) << name;
    }
    FieldInfo r;
    // Names that must not resolve: an index past the end, an array without an index, an index on a
    // single field, and a member that is not in the table.
    EXPECT_FALSE(resolveField("videoParam[45]", &r));
    EXPECT_FALSE(resolveField("videoParam", &r));
    EXPECT_FALSE(resolveField("boardType[0]", &r));
    EXPECT_FALSE(resolveField("bufferTarget.rect.width", &r));
}

} // namespace
} // namespace pcigrab::bridge

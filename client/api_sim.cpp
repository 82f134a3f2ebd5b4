/* The virtual board's controls, one request each. */
#include <cstring>

#include "client_internal.h"

using namespace pcigrab;
using client::fail;

namespace {

// Sends the controls of a simulated board to the bridge, one bridge::Request each, apart from the
// trace, which takes as many as its length needs. Most go through simCall, which checks the board
// pointer, stamps the board's id on the request and hands it to the client's call. Setters drop
// the answer's body. Queries take it apart with a bridge::Reader and write to the caller's memory
// only after done() has accepted it, so a failed query leaves the caller's values as they were.
int simCall(pcigrab_client_board *b, bridge::Request &q, client::Answer *a, const char *function)
{
    if (b == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, std::string(function) + ": board is null");
    q.board = b->id;
    return b->client->call(q, a);
}

// For controls whose status is all the caller gets: the answer lands in a local and goes with it.
int simCall(pcigrab_client_board *b, bridge::Request &q, const char *function)
{
    client::Answer a;
    return simCall(b, q, &a, function);
}

} // namespace

extern "C" {

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_clock(pcigrab_client_board *board, int mode)
{
    bridge::Request q;
    q.op = bridge::Op::SimClock;
    q.arg[0] = mode;
    return simCall(board, q, "pcigrab_client_sim_set_clock");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_run_us(pcigrab_client_board *board, uint64_t us)
{
    bridge::Request q;
    q.op = bridge::Op::SimRun;
    // The span travels in from rather than in an arg slot, since those are filled with 32-bit
    // values here.
    q.from = us;
    return simCall(board, q, "pcigrab_client_sim_run_us");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_now_us(pcigrab_client_board *board, uint64_t *now_us)
{
    // Tested before the request is built, so a null destination costs no round trip.
    if (now_us == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_now_us: now_us is null");
    bridge::Request q;
    q.op = bridge::Op::SimNow;
    client::Answer a;
    if (int s = simCall(board, q, &a, "pcigrab_client_sim_now_us"))
        return s;
    bridge::Reader r(a.body);
    const uint64_t now = r.u64();
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's clock reading is malformed");
    *now_us = now;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_fault(pcigrab_client_board *board, int fault, uint64_t from_us,
                                                    uint64_t until_us)
{
    bridge::Request q;
    q.op = bridge::Op::SimFault;
    q.arg[0] = fault;
    q.from = from_us;
    q.until = until_us;
    return simCall(board, q, "pcigrab_client_sim_set_fault");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_clear_fault(pcigrab_client_board *board, int fault)
{
    bridge::Request q;
    q.op = bridge::Op::SimClearFault;
    q.arg[0] = fault;
    return simCall(board, q, "pcigrab_client_sim_clear_fault");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_input(pcigrab_client_board *board, int index,
                                                    const pcigrab_client_sim_input *input)
{
    if (input == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_set_input: input is null");
    bridge::Request q;
    q.op = bridge::Op::SimInput;
    // The slot order is the agreement with the bridge: the index first, then the input's fields.
    // Moving one here means moving it at the other end too.
    q.arg[0] = index;
    q.arg[1] = input->picture;
    q.arg[2] = input->standard;
    q.arg[3] = input->signal;
    q.arg[4] = static_cast<int32_t>(input->phase_us);
    q.arg[5] = static_cast<int32_t>(input->measurement);
    return simCall(board, q, "pcigrab_client_sim_set_input");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_picture_file(pcigrab_client_board *board, int index, const char *path,
                                                           int end)
{
    if (path == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_set_picture_file: path is null");
    // The length counts bytes without the closing zero, and a path of exactly kMaxString bytes
    // still passes. The message spells the limit out as a number, so it has to change together
    // with the constant.
    if (std::strlen(path) > bridge::kMaxString)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_sim_set_picture_file: a path of at most 4096 bytes");
    bridge::Request q;
    q.op = bridge::Op::SimPictureFile;
    q.arg[0] = index;
    q.arg[1] = end;
    q.text = path;
    return simCall(board, q, "pcigrab_client_sim_set_picture_file");
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_picture_pixel(pcigrab_client *client, int picture, int standard,
                                                        uint32_t frame, uint32_t field, int32_t x, int32_t y,
                                                        uint8_t rgb[3])
{
    // No board is involved, so simCall cannot be used and the client pointer is checked here.
    if (client == nullptr || rgb == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_picture_pixel: client or rgb is null");
    bridge::Request q;
    q.op = bridge::Op::SimPixel;
    // Narrowing a uint32_t inside braces does not compile, hence the casts. They keep the 32 bits:
    // frame 4294967295 travels as -1.
    q.arg = {picture, standard, static_cast<int32_t>(frame), static_cast<int32_t>(field), x, y};
    client::Answer a;
    if (int s = client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    // A braced list is evaluated from left to right, so the three reads follow the order of the
    // bytes in the body.
    uint8_t out[3] = {r.u8(), r.u8(), r.u8()};
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's pixel is malformed");
    std::memcpy(rgb, out, 3);
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_register(pcigrab_client_board *board, uint16_t reg, uint32_t *value)
{
    if (value == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_register: value is null");
    bridge::Request q;
    q.op = bridge::Op::SimRegister;
    q.number = reg;
    client::Answer a;
    if (int s = simCall(board, q, &a, "pcigrab_client_sim_register"))
        return s;
    bridge::Reader r(a.body);
    const uint32_t v = r.u32();
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's register value is malformed");
    *value = v;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_text(pcigrab_client_board *board, char *text, size_t capacity,
                                                     size_t *needed)
{
    return pcigrab_client_sim_trace_text_in(board, PCIGRAB_CLIENT_TRACE_FOLDED, text, capacity, needed);
}

// Copies as much of the trace as fits and reports its full length, without the closing zero, in
// needed. A null text or a capacity of 0 only asks for the length; a buffer for everything takes
// needed + 1 bytes. Each call fetches the trace anew, so the length may differ from the one an
// earlier call gave.
PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_text_in(pcigrab_client_board *board, int layout, char *text,
                                                        size_t capacity, size_t *needed)
{
    if (layout != PCIGRAB_CLIENT_TRACE_FOLDED && layout != PCIGRAB_CLIENT_TRACE_EVERY_ENTRY)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_sim_trace_text_in: layout " + std::to_string(layout));
    /* The bridge takes the trace whole at offset 0 and hands it out in
     * chunks. */
    std::string all;
    uint32_t total = 0;
    // The total is known only from an answer, so at least one request goes out, even for an empty
    // trace.
    do {
        bridge::Request q;
        q.op = bridge::Op::SimTrace;
        // What has been gathered so far is the next offset: with a total of 2500 and chunks of
        // 1000, the requests ask for 0, 1000 and 2000.
        q.number = static_cast<uint32_t>(all.size());
        q.arg[0] = layout;
        client::Answer a;
        if (int s = simCall(board, q, &a, "pcigrab_client_sim_trace_text"))
            return s;
        bridge::Reader r(a.body);
        total = r.u32();
        const std::vector<uint8_t> chunk = r.blob(bridge::kMaxPayload);
        // An empty chunk before the end would make the loop ask for the same offset forever. With
        // a total of 0 an empty chunk is fine and ends the loop.
        if (!r.done() || (chunk.empty() && all.size() < total))
            return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's trace is malformed");
        all.append(chunk.begin(), chunk.end());
    } while (all.size() < total);
    if (needed != nullptr)
        *needed = all.size();
    if (text != nullptr && capacity > 0) {
        // One byte is kept for the closing zero: 10 bytes of trace into a capacity of 8 give 7
        // bytes and the zero, with needed at 10. The status is still OK, so a caller sees the cut
        // by needed >= capacity.
        const size_t n = all.size() < capacity - 1 ? all.size() : capacity - 1;
        std::memcpy(text, all.data(), n);
        text[n] = '\0';
    }
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_clear(pcigrab_client_board *board)
{
    bridge::Request q;
    q.op = bridge::Op::SimTraceClear;
    return simCall(board, q, "pcigrab_client_sim_trace_clear");
}

} // extern "C"

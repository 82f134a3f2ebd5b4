/* BoardInfo from 64-bit code: the record's bytes read from the bridge and
 * its named fields decoded and encoded by offset. */
#include <cstring>

#include "client_internal.h"
#include "pcigrab/board_types.h"
#include "protocol/board_fields.h"

using namespace pcigrab;
using bridge::FieldInfo;
using client::fail;

namespace {

using Bytes = std::vector<uint8_t>;

// Fetches the whole record with one InfoRead request. On success the vector holds exactly
// kBoardInfoBytes bytes, which is what lets load, store and the memcpy further down use it without
// size checks of their own. On failure its content means nothing, so callers return the status at
// once.
int readBytes(pcigrab_client_board *b, Bytes *out)
{
    bridge::Request q;
    q.op = bridge::Op::InfoRead;
    q.board = b->id;
    client::Answer a;
    if (int s = b->client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    *out = r.blob(bridge::kBoardInfoBytes);
    // The size is tested apart from the parse: load would index past the end of a blob shorter
    // than the record.
    if (!r.done() || out->size() != bridge::kBoardInfoBytes)
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's BoardInfo is malformed");
    return PCIGRAB_CLIENT_OK;
}

// Sends n bytes to be put at offset in the bridge's record. It does not test whether they may be
// written; callers settle that first, through FieldInfo::writable or writableRange.
int writeBytes(pcigrab_client_board *b, uint32_t offset, const uint8_t *p, size_t n)
{
    bridge::Request q;
    q.op = bridge::Op::InfoWrite;
    q.board = b->id;
    q.number = offset;
    q.bytes.assign(p, p + n);
    client::Answer a;
    return b->client->call(q, &a);
}

// Builds the value from little-endian bytes, whatever the byte order of this machine. It gathers
// them in 32 bits, so it serves fields of 1 to 4 bytes, and an unsigned 4-byte value stays
// positive in the int64_t result.
int64_t load(const Bytes &m, const FieldInfo &f)
{
    uint32_t v = 0;
    for (int i = 0; i < f.size; ++i)
        v |= static_cast<uint32_t>(m[f.offset + static_cast<size_t>(i)]) << (8 * i);
    if (!f.isSigned)
        return v;
    // Sign extension: the field's top bit is moved to bit 31 and the arithmetic shift back copies
    // it down. For a signed 2-byte field holding FE FF, v is 0xFFFE, shift is 16, 0xFFFE0000
    // shifted back gives -2.
    const int shift = 32 - 8 * f.size;
    return static_cast<int32_t>(v << shift) >> shift;
}

// Tells whether store can keep v without losing bits. A 2-byte field takes -32768 to 32767 when
// signed and 0 to 65535 when not; the int64_t arithmetic keeps the bounds of a 4-byte field from
// overflowing.
bool fits(const FieldInfo &f, int64_t v)
{
    const int bits = 8 * f.size;
    if (f.isSigned)
        return v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << (bits - 1));
    return v >= 0 && v < (int64_t{1} << bits);
}

// The reverse of load: the low f.size bytes of v, lowest first, so -2 in a 2-byte field becomes FE
// FF. Higher bits are dropped without a word, which is why pcigrab_client_set_field calls fits
// beforehand.
void store(Bytes &m, const FieldInfo &f, int64_t v)
{
    for (int i = 0; i < f.size; ++i)
        m[f.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

/* The struct and the record, one field at a time, both ways. */
template <typename Visit> void eachField(Visit &&visit, pcigrab_client_board_info &s)
{
    // Each name here is looked up with resolveField, and the callers pass over one that does not
    // resolve without an error, so a misspelt name shows up only as a member that is never
    // carried. visit gets the member by reference: a read assigns to it, a write takes its value.
    visit("signature", s.signature);
    visit("boardType", s.board_type);
    visit("pciLocation", s.pci_location);
    visit("memoryBase", s.memory_base);
    visit("irqNumber", s.irq_number);
    visit("boardFlags", s.board_flags);
    visit("optionBits", s.option_bits);
    visit("slotCode", s.slot_code);
    visit("captureBits", s.capture_bits);
    visit("captureBytes", s.capture_bytes);
    visit("sourceRect.left", s.source_rect.left);
    visit("sourceRect.top", s.source_rect.top);
    visit("sourceRect.right", s.source_rect.right);
    visit("sourceRect.bottom", s.source_rect.bottom);
    for (auto &[prefix, t] : {std::pair<const char *, pcigrab_client_target_block *>{"screenTarget.", &s.screen_target},
                              {"bufferTarget.", &s.buffer_target}}) {
        // Both target blocks share one list of members, and the prefix completes the name, as in
        // "bufferTarget.rect.left". A member added here is carried for both.
        const std::string p = prefix;
        visit(p + "baseAddress", t->base_address);
        visit(p + "pitch", t->pitch);
        visit(p + "lines", t->lines);
        visit(p + "bitsPerPixel", t->bits_per_pixel);
        visit(p + "bytesPerPixel", t->bytes_per_pixel);
        visit(p + "formatCode", t->format_code);
        visit(p + "rect.left", t->rect.left);
        visit(p + "rect.top", t->rect.top);
        visit(p + "rect.right", t->rect.right);
        visit(p + "rect.bottom", t->rect.bottom);
    }
    for (int i = 0; i < PCIGRAB_CLIENT_VIDEO_PARAMS; ++i)
        visit("videoParam[" + std::to_string(i) + "]", s.video_param[i]);
    for (int i = 0; i < PCIGRAB_CLIENT_CAPTURE_PARAMS; ++i)
        visit("captureParam[" + std::to_string(i) + "]", s.capture_param[i]);
    visit("activeTarget", s.active_target);
    visit("framesDone", s.frames_done);
    visit("windowFlags", s.window_flags);
    visit("windowDirty", s.window_dirty);
    visit("acqMode", s.acq_mode);
    visit("ringMode", s.ring_mode);
    visit("halfFrameTime", s.half_frame_time);
    visit("frameTimeMs", s.frame_time_ms);
    visit("ringStart", s.ring_start);
    visit("captureStartTick", s.capture_start_tick);
    visit("firstFrameIndex", s.first_frame_index);
    visit("secondBase", s.second_base);
    visit("secondRegionFrames", s.second_region_frames);
    visit("blockSize", s.block_size);
    visit("blockList", s.block_list_address);
    visit("transfer", s.transfer_address);
    visit("noWaitFlag", s.no_wait_flag);
    visit("extSync", s.ext_sync);
}

} // namespace

extern "C" {

// Takes any field name that resolveField knows, pointers included, since reading does not ask for
// writable. The name is resolved before the bridge is called, so an unknown one costs no request;
// *value is set only on success.
PCIGRAB_CLIENT_API int pcigrab_client_get_field(pcigrab_client_board *board, const char *name, int64_t *value)
{
    if (board == nullptr || name == nullptr || value == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_get_field: board, name or value is null");
    FieldInfo f;
    if (!bridge::resolveField(name, &f))
        return fail(PCIGRAB_CLIENT_ERR_RANGE, std::string("BoardInfo has no field '") + name + "'");
    Bytes m;
    if (int s = readBytes(board, &m))
        return s;
    *value = load(m, f);
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_set_field(pcigrab_client_board *board, const char *name, int64_t value)
{
    if (board == nullptr || name == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_set_field: board or name is null");
    FieldInfo f;
    if (!bridge::resolveField(name, &f))
        return fail(PCIGRAB_CLIENT_ERR_RANGE, std::string("BoardInfo has no field '") + name + "'");
    if (!f.writable)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, std::string(name) + " is a pointer of the bridge: read only");
    // Refused rather than cut: 70000 for an unsigned 2-byte field would otherwise be stored as
    // 4464.
    if (!fits(f, value))
        return fail(PCIGRAB_CLIENT_ERR_RANGE, std::to_string(value) + " does not fit " + name + " (" +
                                                  (f.isSigned ? "signed " : "unsigned ") + std::to_string(8 * f.size) +
                                                  " bits)");
    // A scratch record of zeros, used only so that store can work at the field's own offset. Just
    // the field's f.size bytes are sent, so the zeros around it never reach the bridge and no read
    // is needed first.
    Bytes m(bridge::kBoardInfoBytes);
    store(m, f, value);
    return writeBytes(board, f.offset, m.data() + f.offset, f.size);
}

PCIGRAB_CLIENT_API int pcigrab_client_read_board_info(pcigrab_client_board *board, pcigrab_client_board_info *info)
{
    if (board == nullptr || info == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_read_board_info: board or info is null");
    Bytes m;
    if (int s = readBytes(board, &m))
        return s;
    // Filled apart from the caller's struct, so *info is untouched if the read fails. The zeros
    // remain in a member whose name does not resolve.
    pcigrab_client_board_info out;
    std::memset(&out, 0, sizeof out);
    eachField(
        [&](const std::string &name, auto &field) {
            FieldInfo f;
            if (bridge::resolveField(name, &f))
                field = static_cast<std::remove_reference_t<decltype(field)>>(load(m, f));
        },
        out);
    *info = out;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_write_board_info(pcigrab_client_board *board,
                                                       const pcigrab_client_board_info *info)
{
    if (board == nullptr || info == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_write_board_info: board or info is null");
    /* The record as the bridge has it, the named fields put in, and then
     * the writable runs sent back: the pointers and reserved bytes stay. */
    Bytes m;
    if (int s = readBytes(board, &m))
        return s;
    // eachField needs a struct it could change, and info is const, so it works on a copy.
    pcigrab_client_board_info in = *info;
    eachField(
        [&](const std::string &name, auto &field) {
            FieldInfo f;
            if (bridge::resolveField(name, &f) && f.writable)
                store(m, f, static_cast<int64_t>(field));
        },
        in);
    // Walks the record byte by byte and sends each unbroken writable run as one request. If bytes
    // 0 to 7 and 12 to 15 were the writable ones, there would be two writes: offset 0 with 8
    // bytes, offset 12 with 4.
    uint32_t at = 0;
    while (at < bridge::kBoardInfoBytes) {
        if (!bridge::writableRange(at, 1)) {
            ++at;
            continue;
        }
        uint32_t end = at;
        while (end < bridge::kBoardInfoBytes && bridge::writableRange(end, 1))
            ++end;
        // The runs are separate requests: when one fails, those before it have already been sent
        // and are not taken back.
        if (int s = writeBytes(board, at, m.data() + at, end - at))
            return s;
        at = end;
    }
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_read_board_info_bytes(pcigrab_client_board *board, uint8_t *bytes,
                                                            size_t capacity)
{
    if (board == nullptr || bytes == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_read_board_info_bytes: board or bytes is null");
    // Tested before the bridge is asked; the copy below always writes the full record, never a
    // part of it.
    if (capacity < bridge::kBoardInfoBytes)
        return fail(PCIGRAB_CLIENT_ERR_SMALL_BUFFER, "BoardInfo is 1520 bytes");
    Bytes m;
    if (int s = readBytes(board, &m))
        return s;
    std::memcpy(bytes, m.data(), m.size());
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int32_t pcigrab_client_board_type_inputs(int32_t board_type)
{
#define PCIGRAB_CLIENT_INPUTS(code, family, inputs, group, table)                                                      \
    if (board_type == (code))                                                                                          \
        return (inputs);
    // Expands to one if statement per entry of the board table, using only its code and inputs
    // columns. The first entry with a matching code returns, and a type that is not in the table
    // gives 0.
    PCIGRAB_BOARD_TYPES(PCIGRAB_CLIENT_INPUTS)
#undef PCIGRAB_CLIENT_INPUTS
    return 0;
}

} // extern "C"

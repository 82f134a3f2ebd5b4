/* Boards: made from a configuration record as a host library finds them,
 * their inputs and faults, and the state the board holds. */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "capi/capi_internal.h"
#include "host/virtual_host.h"
#include "hosts/shared/board_type_text.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace {

// Thirteen bits: eight for the bus and five for the device.
constexpr uint16_t kLocationBits = 0x1FFF;

// The list of types comes from the hosts' shared text, so the message names what isBoardType() is
// meant to accept. The temporary string lives until fail() has returned.
int badType(const char *function, int32_t type)
{
    return fail(PCIGRAB_SIM_ERR_BOARD_TYPE, "%s: board type %d is not one of %s", function, static_cast<int>(type),
                pcigrab::hosts::boardTypesText().c_str());
}

/* A picture file read whole and checked, for an input. */
int loadPictureFile(const char *function, int index, const char *path, std::shared_ptr<const PictureFile> *out)
{
    // On failure *out keeps what it held. On success the file is held by a shared pointer, so
    // copies of the input record share one loaded file.
    std::string error;
    auto file = readPictureFile(path, &error);
    if (!file)
        return fail(PCIGRAB_SIM_ERR_PICTURE_FILE, "%s: input %d: picture file '%s': %s", function, index, path,
                    error.c_str());
    *out = std::move(file);
    return PCIGRAB_SIM_OK;
}

/* The C record of an input, checked, as the board's own. */
int toInput(const char *function, int index, const pcigrab_sim_input &in, InputConfig *out)
{
    // The picture number is checked only when it will be used; with a file given, its value does
    // not matter.
    if (in.picture_file == nullptr &&
        (in.picture < PCIGRAB_SIM_PICTURE_COLOUR_BARS || in.picture > PCIGRAB_SIM_PICTURE_BLACK))
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: input %d: picture %d is not 0-3", function, index,
                    static_cast<int>(in.picture));
    // The standard must be known before the phase, whose limit depends on it.
    if (in.standard != PCIGRAB_SIM_STANDARD_625 && in.standard != PCIGRAB_SIM_STANDARD_525)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: input %d: standard %d is not 0 (625 lines) or 1 (525 lines)", function,
                    index, static_cast<int>(in.standard));
    const Standard standard = in.standard == PCIGRAB_SIM_STANDARD_525 ? Standard::Lines525 : Standard::Lines625;
    // A phase of 16683 us is refused for 525 lines, whose field lasts just that long, but accepted
    // for 625 lines with 20000 us. The board model would wrap such a phase; here the caller is
    // told instead.
    if (in.phase_us >= timingOf(standard).fieldUs)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: input %d: phase %u us is not below one field (%u us)", function, index,
                    static_cast<unsigned>(in.phase_us), static_cast<unsigned>(timingOf(standard).fieldUs));
    // Must come before the cast to 16 bits below, which would turn 65536 into 0, the value that
    // means total lines per frame.
    if (in.measurement > 0xFFFF)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: input %d: measurement %u is above 65535", function, index,
                    static_cast<unsigned>(in.measurement));
    if (in.picture_file != nullptr) {
        // The file is read last, after the cheap checks, so a bad number never costs a file read.
        // The loader writes out->file itself.
        if (int status = loadPictureFile(function, index, in.picture_file, &out->file))
            return status;
        // The file replaces the test picture, yet the field still gets a valid value, so that
        // toCInput() can turn the record back into one that passes the checks.
        out->picture = Picture::Black;
    } else {
        out->picture = static_cast<Picture>(in.picture);
    }
    // fileEnd is not touched, as the C record is not asked for it: a new InputConfig plays its
    // file in a loop until pcigrab_sim_board_set_picture_file chooses otherwise.
    out->standard = standard;
    out->signal = in.signal != 0;
    out->phaseUs = in.phase_us;
    out->measurement = static_cast<uint16_t>(in.measurement);
    return PCIGRAB_SIM_OK;
}

// The way back from toInput(). A picture file is not carried over, because the board's record
// holds the loaded file and not its path.
pcigrab_sim_input toCInput(const InputConfig &in)
{
    pcigrab_sim_input out;
    // Clears the fields not set below, picture_file among them, and any padding, so no stray stack
    // bytes reach the caller.
    std::memset(&out, 0, sizeof out);
    out.picture = static_cast<int32_t>(in.picture);
    out.standard = in.standard == Standard::Lines525 ? PCIGRAB_SIM_STANDARD_525 : PCIGRAB_SIM_STANDARD_625;
    out.signal = in.signal ? 1 : 0;
    out.phase_us = in.phaseUs;
    out.measurement = in.measurement;
    return out;
}

/* A frame is pitch x lines bytes, an int32_t of BoardInfo, and every
 * region of frames must fit the board's 32-bit bus: checked before any
 * product is formed in a narrower type. */
int checkSizes(const char *fn, const pcigrab_sim_board_config &c)
{
    // Input 0 decides the default frame size. Its standard has not been checked yet at this point,
    // so any value but 525 counts as 625 here; toInput() refuses a wrong one later.
    const ActiveSize active =
        timingOf(c.inputs[0].standard == PCIGRAB_SIM_STANDARD_525 ? Standard::Lines525 : Standard::Lines625).active;
    // Zero means the default: four bytes for each active pixel, and the active lines. For 625
    // lines that is 3072 x 576 = 1769472 bytes a frame. Both factors are widened first, so the
    // product cannot overflow.
    const uint64_t pitch = c.pitch > 0 ? static_cast<uint64_t>(c.pitch) : uint64_t{4} * active.pixels;
    const uint64_t lines = c.lines > 0 ? static_cast<uint64_t>(c.lines) : static_cast<uint64_t>(active.lines);
    const uint64_t frame = pitch * lines;
    if (frame > INT32_MAX)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: a frame of pitch %llu x %llu lines is %llu bytes, above %d", fn,
                    static_cast<unsigned long long>(pitch), static_cast<unsigned long long>(lines),
                    static_cast<unsigned long long>(frame), INT32_MAX);
    const struct {
        const char *name;
        int32_t frames;
    } regions[] = {{"buffer_frames", c.buffer_frames},
                   {"second_region_frames", c.second_region_frames},
                   {"screen_frames", c.screen_frames},
                   {"block_frames", c.block_frames}};
    // Frame counts must not be negative here, or the cast would make them huge; toConfig() has
    // refused those before. With frames of 1769472 bytes, 2427 still fit below 4 GiB and 2428 do
    // not.
    for (const auto &r : regions)
        if (frame * static_cast<uint64_t>(r.frames) > UINT32_MAX)
            return fail(PCIGRAB_SIM_ERR_RANGE,
                        "%s: %s = %d frames of %llu bytes do not fit the board's 32-bit bus (4 GiB)", fn, r.name,
                        static_cast<int>(r.frames), static_cast<unsigned long long>(frame));
    return PCIGRAB_SIM_OK;
}

// Checks the plain numbers first, then the sizes, and the inputs last, since those may read files.
// After a failure *out may be partly filled, so the caller must drop it.
int toConfig(const pcigrab_sim_board_config &c, BoardConfig *out)
{
    // Messages name the public function the caller knows, where __func__ would name this helper.
    const char *fn = "pcigrab_sim_board_create";
    if (!pcigrab::hosts::isBoardType(c.type))
        return badType(fn, c.type);
    // Location 0 passes; pcigrab_sim_board_create takes it to mean that no particular place is
    // asked for.
    if (c.location > kLocationBits)
        return fail(PCIGRAB_SIM_ERR_LOCATION, "%s: location 0x%04X has bits above bit 12 (bus 0-255, device 0-31)", fn,
                    static_cast<unsigned>(c.location));
    if (c.buffer_frames < 1 || c.screen_frames < 1)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: buffer_frames (%d) and screen_frames (%d) must be 1 or more", fn,
                    static_cast<int>(c.buffer_frames), static_cast<int>(c.screen_frames));
    // Lines stop at 32767 because the board's record keeps them in an int16_t. Zero stays allowed
    // for all four: no such region, or the default pitch and lines.
    if (c.second_region_frames < 0 || c.block_frames < 0 || c.pitch < 0 || c.lines < 0 || c.lines > 0x7FFF)
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "%s: second_region_frames, block_frames, pitch and lines must not be negative (lines at most "
                    "32767)",
                    fn);
    // Has to follow the sign checks above, on which its casts to unsigned rely.
    if (int status = checkSizes(fn, c))
        return status;
    out->type = c.type;
    out->location = c.location;
    out->irq = c.irq;
    out->memoryBase = c.memory_base;
    // Stops at the first bad input and passes its status on; the message already carries the
    // input's number.
    for (int i = 0; i < PCIGRAB_SIM_INPUTS; ++i)
        if (int status = guarded(fn, [&] { return toInput(fn, i, c.inputs[i], &out->inputs[static_cast<size_t>(i)]); }))
            return status;
    out->bufferFrames = c.buffer_frames;
    out->secondRegionFrames = c.second_region_frames;
    out->blockFrames = c.block_frames;
    // Pitch and lines go on as given, so a zero reaches the board as zero; checkSizes() worked
    // with the defaults only for its own sums.
    out->pitch = c.pitch;
    out->lines = static_cast<int16_t>(c.lines);
    out->screenFrames = c.screen_frames;
    out->slotCode = c.slot_code;
    // Any non-zero number counts as true.
    out->hostTransferBlock = c.host_transfer_block != 0;
    out->hostNotifies = c.host_notifies != 0;
    return PCIGRAB_SIM_OK;
}

} // namespace

extern "C" {

// Fills a record that the caller can adjust and hand to pcigrab_sim_board_create. Fields not set
// here are zero, such as the location and the pitch.
PCIGRAB_SIM_API int pcigrab_sim_board_config_init(pcigrab_sim_board_config *config, int32_t type)
{
    PCIGRAB_SIM_REQUIRE(config);
    if (!pcigrab::hosts::isBoardType(type))
        return badType(__func__, type);
    // The defaults are read from a fresh BoardConfig, so a changed default there shows up here
    // without an edit.
    const BoardConfig defaults;
    // Built aside and copied at the end, so a refused type leaves the caller's record as it was.
    pcigrab_sim_board_config c;
    std::memset(&c, 0, sizeof c);
    c.type = type;
    for (size_t i = 0; i < PCIGRAB_SIM_INPUTS; ++i)
        c.inputs[i] = toCInput(defaults.inputs[i]);
    c.buffer_frames = defaults.bufferFrames;
    c.screen_frames = defaults.screenFrames;
    c.host_notifies = defaults.hostNotifies ? 1 : 0;
    *config = c;
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_create(pcigrab_sim_session *session, const pcigrab_sim_board_config *config,
                                             pcigrab_sim_board **board)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(config);
    PCIGRAB_SIM_REQUIRE(board);
    // The allocations and string work inside can throw, and an exception must not travel into a C
    // caller, so the body runs under guarded().
    return guarded(__func__, [&]() -> int {
        BoardConfig c;
        if (int status = toConfig(*config, &c))
            return status;
        c.session = session->session;
        const uint16_t wanted = c.location;
        // Asking first gives a clear error for a location in use. Location 0 is no request, so
        // there is nothing to look up.
        if (wanted != 0 && VirtualHost::instance().findBoard(wanted) != nullptr)
            return fail(PCIGRAB_SIM_ERR_LOCATION, "pcigrab_sim_board_create: location 0x%04X already has a board",
                        static_cast<unsigned>(wanted));
        auto made = VirtualHost::instance().createBoard(c);
        // A null result carries no cause, so the error is chosen by whether a location was asked
        // for.
        if (made == nullptr)
            return wanted != 0
                       ? fail(PCIGRAB_SIM_ERR_LOCATION, "pcigrab_sim_board_create: location 0x%04X already has a board",
                              static_cast<unsigned>(wanted))
                       : fail(PCIGRAB_SIM_ERR_NO_MEMORY,
                              "pcigrab_sim_board_create: no free location or no host memory for the "
                              "targets");
        // The handle stays in a unique_ptr until it is complete: if makeFrameIndex() throws, it is
        // freed and *board is not written. After release() it belongs to the caller, who gives it
        // back with pcigrab_sim_board_destroy.
        auto handle = std::make_unique<pcigrab_sim_board>();
        handle->frames = pcigrab::sim::capi::makeFrameIndex();
        handle->board = std::move(made);
        *board = handle.release();
        return PCIGRAB_SIM_OK;
    });
}

// Frees one handle, made by either pcigrab_sim_board_create or pcigrab_sim_board_at. Null is
// allowed, as delete ignores it.
PCIGRAB_SIM_API void pcigrab_sim_board_destroy(pcigrab_sim_board *board)
{
    delete board;
}

PCIGRAB_SIM_API int pcigrab_sim_board_at(uint16_t location, pcigrab_sim_board **board)
{
    PCIGRAB_SIM_REQUIRE(board);
    return guarded(__func__, [&]() -> int {
        // A location with bits above bit 12, such as 0x2000, is not looked up at all and ends in
        // the same error as an empty one.
        auto found = (location & ~kLocationBits) == 0 ? VirtualHost::instance().findBoard(location) : nullptr;
        if (found == nullptr)
            return fail(PCIGRAB_SIM_ERR_LOCATION, "pcigrab_sim_board_at: no virtual board at location 0x%04X",
                        static_cast<unsigned>(location));
        // Every call makes a new handle with its own frame index, even for a board that already
        // has one, so each handle needs its own destroy call.
        auto handle = std::make_unique<pcigrab_sim_board>();
        handle->frames = pcigrab::sim::capi::makeFrameIndex();
        handle->board = std::move(found);
        *board = handle.release();
        return PCIGRAB_SIM_OK;
    });
}

// Hands out the address of the board's own record, not a copy: what the caller writes there
// changes the board's record, and the pointer must not outlive the board.
PCIGRAB_SIM_API int pcigrab_sim_board_info(pcigrab_sim_board *board, BoardInfo **info)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(info);
    *info = &board->board->info();
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_info_set_single(BoardInfo *info)
{
    PCIGRAB_SIM_REQUIRE(info);
    // This call gets a bare pointer and no board handle, so the signature is the only sign that it
    // points to a BoardInfo. Nothing is written when it does not match.
    if (info->signature != PCIGRAB_BOARD_SIGNATURE)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_info_set_single: not a BoardInfo (signature 0x%04X)",
                    static_cast<unsigned>(static_cast<uint16_t>(info->signature)));
    info->acqMode = kAcqSingle;
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_info_set_ring(BoardInfo *info, int32_t frames)
{
    PCIGRAB_SIM_REQUIRE(info);
    if (info->signature != PCIGRAB_BOARD_SIGNATURE)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_info_set_ring: not a BoardInfo (signature 0x%04X)",
                    static_cast<unsigned>(static_cast<uint16_t>(info->signature)));
    // Both ends are checked before anything is written, so a refused count leaves the ring
    // settings as they were.
    if (frames < 0 || frames > 0xFFFF)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_info_set_ring: %d frames is not 0 (no ring) to 65535",
                    static_cast<int>(frames));
    // Mode and count are set together: 4 frames give kRingMode and 4, while 0 frames switch the
    // ring off and leave both at 0.
    info->ringMode = frames > 0 ? kRingMode : 0;
    info->ringStart = frames;
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_map_buffer(pcigrab_sim_board *board, void *data, size_t bytes)
{
    PCIGRAB_SIM_REQUIRE(board);
    // Taken outside the lambda, because inside it __func__ would name the lambda's call operator
    // and not this function.
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        VirtualBoard &b = *board->board;
        const size_t needed = b.mainBytes();
        // Null is accepted only together with 0 bytes. That pair skips the size check below and
        // goes to mapBuffer() as it is.
        if (data == nullptr && bytes != 0)
            return fail(PCIGRAB_SIM_ERR_NULL, "%s: data is null, but %llu bytes were given", fn,
                        static_cast<unsigned long long>(bytes));
        // The memory may be larger than the main region, but not smaller.
        if (data != nullptr && bytes < needed)
            return fail(PCIGRAB_SIM_ERR_RANGE, "%s: %llu bytes do not hold the buffer's main region of %llu", fn,
                        static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(needed));
        if (!b.mapBuffer(static_cast<uint8_t *>(data), bytes))
            return fail(PCIGRAB_SIM_ERR_INTERNAL, "%s: the buffer's main region is not in host memory", fn);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_location(const pcigrab_sim_board *board, uint16_t *location)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(location);
    *location = board->board->location();
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_set_input(pcigrab_sim_board *board, int index, const pcigrab_sim_input *input)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(input);
    // The board model keeps only the low two bits of an index, so without this check input 4 would
    // silently change input 0.
    if (index < 0 || index >= PCIGRAB_SIM_INPUTS)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_board_set_input: input %d is not 0-3", index);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        // Starts from the defaults, so the call replaces the whole input: a picture file set
        // before is dropped unless the new record names one.
        InputConfig in;
        if (int status = toInput(fn, index, *input, &in))
            return status;
        board->board->setInput(index, in);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_set_picture_file(pcigrab_sim_board *board, int index, const char *path, int end)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(path);
    if (index < 0 || index >= PCIGRAB_SIM_INPUTS)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_board_set_picture_file: input %d is not 0-3", index);
    if (end != PCIGRAB_SIM_PICTURE_END_LOOP && end != PCIGRAB_SIM_PICTURE_END_HOLD)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_board_set_picture_file: end %d is not 0 (loop) or 1 (hold)",
                    end);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        // Starts from a copy of the present input, so standard, signal, phase and measurement stay
        // as they are. If the file cannot be loaded, only the copy is given up and the board keeps
        // its input.
        InputConfig in = board->board->input(index);
        if (int status = loadPictureFile(fn, index, path, &in.file))
            return status;
        in.picture = Picture::Black;
        in.fileEnd = end == PCIGRAB_SIM_PICTURE_END_HOLD ? PictureEnd::Hold : PictureEnd::Loop;
        board->board->setInput(index, in);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_set_fault(pcigrab_sim_board *board, int fault, uint64_t from_us,
                                                uint64_t until_us)
{
    PCIGRAB_SIM_REQUIRE(board);
    // The number is cast to Fault below, and the model uses that value as an index into its
    // windows, so it must be in range.
    if (fault < 0 || fault >= PCIGRAB_SIM_FAULT_COUNT)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_board_set_fault: fault %d is not 0-%d", fault,
                    PCIGRAB_SIM_FAULT_COUNT - 1);
    // An empty window is refused as well. The end is exclusive: from 1000 to 2000 the fault holds
    // at 1000 and no longer at 2000. The largest 64-bit value as the end means the fault lasts.
    if (until_us <= from_us)
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "pcigrab_sim_board_set_fault: the fault would end (%llu us) before it "
                    "begins (%llu us)",
                    static_cast<unsigned long long>(until_us), static_cast<unsigned long long>(from_us));
    board->board->setFault(static_cast<Fault>(fault), from_us, until_us);
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_clear_fault(pcigrab_sim_board *board, int fault)
{
    PCIGRAB_SIM_REQUIRE(board);
    if (fault < 0 || fault >= PCIGRAB_SIM_FAULT_COUNT)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_board_clear_fault: fault %d is not 0-%d", fault,
                    PCIGRAB_SIM_FAULT_COUNT - 1);
    board->board->clearFault(static_cast<Fault>(fault));
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_dma(const pcigrab_sim_board *board, pcigrab_sim_dma *out)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(out);
    // All fields are filled from one copy of the counts, not from repeated calls that might see
    // different moments.
    const DmaStats s = board->board->dmaStats();
    out->fields_written = s.fieldsWritten;
    out->fields_read = s.fieldsRead;
    out->lines_written = s.linesWritten;
    out->lines_read = s.linesRead;
    out->fault_lines = s.faultLines;
    out->fault_bytes = s.faultBytes;
    out->first_fault_address = s.firstFaultAddress;
    out->last_fault_address = s.lastFaultAddress;
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_lut(const pcigrab_sim_board *board, uint8_t table[768])
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(table);
    if (!board->board->layout().lut)
        return fail(PCIGRAB_SIM_ERR_UNSUPPORTED, "pcigrab_sim_board_lut: board type %d has no output look-up table",
                    static_cast<int>(board->board->type()));
    // Copied once, then packed without gaps: entry i fills bytes 3 * i to 3 * i + 2, so entry 255
    // ends at byte 767.
    const LutTable lut = board->board->lut();
    for (size_t i = 0; i < lut.size(); ++i)
        std::memcpy(table + 3 * i, lut[i].data(), 3);
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_levels(const pcigrab_sim_board *board, pcigrab_sim_levels *out)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(out);
    const Levels l = board->board->levels();
    out->gain = l.gain;
    out->offset = l.offset;
    return PCIGRAB_SIM_OK;
}

// Can be called twice: first with rgb null to learn the size, then with a buffer of width * height
// * 3 bytes. The picture may change in between, so the size is checked again on the second call.
PCIGRAB_SIM_API int pcigrab_sim_board_output(const pcigrab_sim_board *board, uint8_t *rgb, size_t bytes, int32_t *width,
                                             int32_t *height)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(width);
    PCIGRAB_SIM_REQUIRE(height);
    return guarded(__func__, [&]() -> int {
        // Width and height are written before the buffer is checked, so a caller whose buffer is
        // too small still learns what it needs.
        const OutputPicture picture = board->board->outputPicture();
        *width = picture.width;
        *height = picture.height;
        // Before any picture was shown, a default record has no pixels: the size is then 0 and the
        // copy loop does not run.
        const size_t needed = picture.pixels.size() * 3;
        if (rgb == nullptr)
            return PCIGRAB_SIM_OK;
        if (bytes < needed)
            return fail(PCIGRAB_SIM_ERR_SMALL_BUFFER, "pcigrab_sim_board_output: %zu bytes given, %zu needed", bytes,
                        needed);
        // Copied by component, so the bytes come out in the order r, g, b however Rgb is laid out.
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            rgb[3 * i] = picture.pixels[i].r;
            rgb[3 * i + 1] = picture.pixels[i].g;
            rgb[3 * i + 2] = picture.pixels[i].b;
        }
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_register(const pcigrab_sim_board *board, uint16_t reg, uint32_t *value)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(value);
    const bool header = reg == 0x04 || reg == 0x0C || reg == 0x10;
    // Device registers are 32 bits wide and start at multiples of four, seven of them from 0x40 to
    // 0x58; an address such as 0x42 is refused.
    const bool device = reg >= 0x40 && reg <= 0x58 && reg % 4 == 0;
    if (!header && !device)
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "pcigrab_sim_board_register: register 0x%02X is not 0x04, 0x0C, 0x10 or 0x40-0x58",
                    static_cast<unsigned>(reg));
    *value = board->board->registerValue(reg);
    return PCIGRAB_SIM_OK;
}

} // extern "C"

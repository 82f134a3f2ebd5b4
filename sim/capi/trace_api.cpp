/* The session's trace: entries, their text, and the text and waveform
 * written to files. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "capi/capi_internal.h"
#include "cli_error.h"
#include "host/trace_text.h"
#include "output_file.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace {

// Translates the trace's own kinds into the constants of the C interface case by case, so callers
// never depend on how TraceKind is numbered. A kind without a case comes out as
// PCIGRAB_SIM_TRACE_OTHER; that includes the CallBegin and CallEnd entries that recordCall makes.
int32_t kindOf(TraceKind kind)
{
    switch (kind) {
    case TraceKind::Read:
        return PCIGRAB_SIM_TRACE_READ;
    case TraceKind::Write:
        return PCIGRAB_SIM_TRACE_WRITE;
    case TraceKind::StrayRead:
        return PCIGRAB_SIM_TRACE_ABSENT_READ;
    case TraceKind::StrayWrite:
        return PCIGRAB_SIM_TRACE_ABSENT_WRITE;
    case TraceKind::SetIrq:
        return PCIGRAB_SIM_TRACE_SET_IRQ;
    case TraceKind::Sleep:
        return PCIGRAB_SIM_TRACE_SLEEP;
    case TraceKind::HostTick:
        return PCIGRAB_SIM_TRACE_HOST_TICK;
    case TraceKind::SystemTick:
        return PCIGRAB_SIM_TRACE_SYSTEM_TICK;
    default:
        return PCIGRAB_SIM_TRACE_OTHER;
    }
}

/* An ostream over an output file: the trace text goes out as it is made. */
class OutputBuffer : public std::streambuf {
  public:
    explicit OutputBuffer(pcigrab::cli::OutputFile &file) : file_(file) {}

  protected:
    // No put area is ever set, so a single character put into the stream lands here and goes to
    // the file at once. An eof argument writes nothing, and not_eof turns it into a value that the
    // stream reads as success.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            file_.write(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    // The count returned is the full n in every case, so a failed write can reach the stream only
    // as an exception out of file_.write.
    std::streamsize xsputn(const char *data, std::streamsize n) override
    {
        file_.write(data, static_cast<size_t>(n));
        return n;
    }

  private:
    pcigrab::cli::OutputFile &file_;
};

/* Writes a file by the output rules of pcigrab-sim: a regular file whole
 * or not at all (a temporary file beside it, renamed over it), a device or
 * FIFO as it stands, a symbolic link's target; never a directory. */
template <typename Write> int writeFile(const char *function, const char *what, const char *path, Write &&write)
{
    // Any other exception, such as std::bad_alloc, passes through to the guarded call that each
    // user of this template wraps around it.
    try {
        pcigrab::cli::OutputFile file(path, what);
        OutputBuffer buffer(file);
        std::ostream out(&buffer);
        // Without this mask the stream would swallow an exception thrown by the buffer and merely
        // set badbit, and commit would then run on a partial text. With it the original exception
        // is thrown on, so a CliError arrives at the handler below with its message.
        out.exceptions(std::ios::badbit);
        write(out);
        // Reached only when write returned normally. The buffer holds nothing back, so no flush is
        // needed first.
        file.commit();
        return PCIGRAB_SIM_OK;
    } catch (const pcigrab::cli::CliError &e) {
        return fail(PCIGRAB_SIM_ERR_FILE, "%s: %s", function, e.what());
    } catch (const pcigrab::cli::Interrupted &) {
        return fail(PCIGRAB_SIM_ERR_FILE, "%s: cannot write %s '%s': interrupted", function, what, path);
    }
}

/* The export of this name, as the trace's call entries number them. */
bool exportIdOf(const char *name, uint16_t *id)
{
    // The position in PCIGRAB_EXPORTS is the number stored in the trace, so reordering that list
    // renumbers the exports.
    static constexpr const char *kNames[] = {
#define PCIGRAB_EXPORT_NAME(result, export_name, params, args) #export_name,
        PCIGRAB_EXPORTS(PCIGRAB_EXPORT_NAME)
#undef PCIGRAB_EXPORT_NAME
    };
    // kExportCount must not exceed the number of names the macro list yields.
    for (size_t i = 0; i < kExportCount; ++i)
        if (std::strcmp(kNames[i], name) == 0) {
            *id = static_cast<uint16_t>(i);
            return true;
        }
    return false;
}

// Appends one call entry to the trace of the session that owns the board, stamped with that
// session's present time. The name is looked up first, so an unknown one records nothing.
int recordCall(const char *function, const pcigrab_sim_board *board, const char *name, TraceKind kind, uint32_t value,
               uint32_t aux)
{
    uint16_t id = 0;
    if (!exportIdOf(name, &id))
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: '%.64s' is not one of the driver's thirteen exports", function, name);
    VirtualBoard &b = *board->board;
    b.session().trace().record({b.session().nowUs(), b.type(), value, aux, b.location(), id, kind});
    return PCIGRAB_SIM_OK;
}

// Takes the entries into a vector before the output is opened. The lambda may refer to locals
// because writeFile runs it before returning.
int writeText(const char *function, const pcigrab_sim_session *session, const char *path, bool fold)
{
    return guarded(function, [&]() -> int {
        const Trace &trace = session->session->trace();
        const std::vector<TraceEntry> all = trace.entries();
        TraceLayout layout;
        layout.foldRuns = fold;
        layout.cut = trace.cutNotice();
        return writeFile(function, "trace", path, [&](std::ostream &out) { writeTrace(out, all, layout); });
    });
}

/* Entries are 32 bytes of chunked memory: a limit that the address space
 * of the process could never hold is refused. */
constexpr size_t kMostEntries = SIZE_MAX / sizeof(TraceEntry) / 4;

} // namespace

extern "C" {

// Copies as many entries as fit and always reports the full number in *count. With 10 entries and
// a capacity of 4, four are written and *count is 10. A call with null entries and capacity 0
// therefore asks for the size alone.
PCIGRAB_SIM_API int pcigrab_sim_trace_entries(const pcigrab_sim_session *session, pcigrab_sim_trace_entry *entries,
                                              size_t capacity, size_t *count)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(count);
    if (entries == nullptr && capacity != 0)
        return pcigrab::sim::capi::nullArgument(__func__, "entries");
    return guarded(__func__, [&]() -> int {
        const std::vector<TraceEntry> all = session->session->trace().entries();
        *count = all.size();
        const size_t n = all.size() < capacity ? all.size() : capacity;
        for (size_t i = 0; i < n; ++i) {
            const TraceEntry &e = all[i];
            pcigrab_sim_trace_entry c;
            // Any member that the assignments below do not set reads as zero.
            std::memset(&c, 0, sizeof c);
            c.time_us = e.timeUs;
            c.board_type = e.boardType;
            c.kind = kindOf(e.kind);
            c.value = e.value;
            c.aux = e.aux;
            c.location = e.loc;
            c.reg = e.reg;
            entries[i] = c;
        }
        return PCIGRAB_SIM_OK;
    });
}

// Cuts the line to the buffer and still returns OK; the caller detects a cut by comparing *needed
// with capacity. *needed leaves out the terminating NUL, so the text is whole only when capacity
// is greater than it. A line of 30 characters in a buffer of 16 gives 15 characters, the NUL and
// *needed 30.
PCIGRAB_SIM_API int pcigrab_sim_trace_describe(const pcigrab_sim_session *session, size_t index, char *text,
                                               size_t capacity, size_t *needed)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(text);
    // There must be room for the NUL, and capacity - 1 below would wrap around for 0.
    if (capacity == 0)
        return fail(PCIGRAB_SIM_ERR_SMALL_BUFFER, "pcigrab_sim_trace_describe: no room for the text");
    return guarded(__func__, [&]() -> int {
        // Gathers the whole trace to describe one entry, so the cost of a call grows with the
        // trace's length.
        const std::vector<TraceEntry> all = session->session->trace().entries();
        if (index >= all.size())
            return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_trace_describe: entry %zu of a trace of %zu", index,
                        all.size());
        const std::string line = describe(all[index]);
        const size_t n = line.size() < capacity - 1 ? line.size() : capacity - 1;
        std::memcpy(text, line.data(), n);
        text[n] = '\0';
        if (needed != nullptr)
            *needed = line.size();
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_trace_clear(pcigrab_sim_session *session)
{
    PCIGRAB_SIM_REQUIRE(session);
    session->session->trace().clear();
    return PCIGRAB_SIM_OK;
}

// Gives the same text as pcigrab_sim_trace_write_text with PCIGRAB_SIM_TEXT_EVERY_ENTRY.
PCIGRAB_SIM_API int pcigrab_sim_trace_write(const pcigrab_sim_session *session, const char *path)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(path);
    return writeText(__func__, session, path, false);
}

PCIGRAB_SIM_API int pcigrab_sim_trace_write_text(const pcigrab_sim_session *session, const char *path, int layout)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(path);
    // Checked here because the comparison in the last line would take any unknown value for the
    // unfolded layout.
    if (layout != PCIGRAB_SIM_TEXT_FOLDED && layout != PCIGRAB_SIM_TEXT_EVERY_ENTRY)
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "pcigrab_sim_trace_write_text: layout %d is not 0 (folded) or 1 (every entry)", layout);
    return writeText(__func__, session, path, layout == PCIGRAB_SIM_TEXT_FOLDED);
}

PCIGRAB_SIM_API int pcigrab_sim_trace_set_limit(pcigrab_sim_session *session, size_t entries)
{
    PCIGRAB_SIM_REQUIRE(session);
    // With a 32-bit size_t and entries of 32 bytes the highest limit is 33554431, about 1 GiB of
    // entries.
    if (entries < 1 || entries > kMostEntries)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_trace_set_limit: %zu entries is not 1 to %zu", entries,
                    kMostEntries);
    session->session->trace().setLimit(entries);
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_trace_dropped(const pcigrab_sim_session *session, uint64_t *dropped, size_t *limit)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(dropped);
    *dropped = session->session->trace().dropped();
    if (limit != nullptr)
        *limit = session->session->trace().limit();
    return PCIGRAB_SIM_OK;
}

// The arguments are stored as value and aux. Nothing here checks that a matching
// pcigrab_sim_trace_call_end follows.
PCIGRAB_SIM_API int pcigrab_sim_trace_call_begin(const pcigrab_sim_board *board, const char *export_name, uint32_t arg1,
                                                 uint32_t arg2)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(export_name);
    return recordCall(__func__, board, export_name, TraceKind::CallBegin, arg1, arg2);
}

PCIGRAB_SIM_API int pcigrab_sim_trace_call_end(const pcigrab_sim_board *board, const char *export_name, int32_t result)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(export_name);
    // The result keeps its bit pattern: -1 is stored as 0xFFFFFFFF, and a reader casts it back to
    // int32_t.
    return recordCall(__func__, board, export_name, TraceKind::CallEnd, static_cast<uint32_t>(result), 0);
}

PCIGRAB_SIM_API int pcigrab_sim_trace_write_vcd(const pcigrab_sim_session *session, const pcigrab_sim_board *board,
                                                const char *path)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(path);
    // Entries are picked by location alone, so a board of another session would select whatever
    // this session has at the same location.
    if (&board->board->session() != session->session.get())
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: the board at location 0x%04X belongs to another session", __func__,
                    static_cast<unsigned>(board->board->location()));
    // Inside the lambda __func__ would name the lambda's own operator(), so the name is taken out
    // here.
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        const uint16_t loc = board->board->location();
        const std::vector<TraceEntry> all = session->session->trace().entriesOf(loc);
        return writeFile(fn, "waveform", path, [&](std::ostream &out) { writeVcd(out, all, loc); });
    });
}

} // extern "C"

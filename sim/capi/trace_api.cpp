/* The session's trace: entries, their text, and the text and waveform
 * written to files. */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capi/capi_internal.h"
#include "host/trace_text.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace {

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

/* Writes a file whole or not at all: to a neighbour first, renamed into
 * place when complete. */
template <typename Write> int writeFile(const char *function, const char *path, Write &&write)
{
    const std::string temporary = std::string(path) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return fail(PCIGRAB_SIM_ERR_FILE, "%s: cannot write %s", function, path);
        write(out);
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return fail(PCIGRAB_SIM_ERR_FILE, "%s: cannot write %s", function, path);
        }
    }
    std::remove(path); /* rename does not replace a file on Windows */
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return fail(PCIGRAB_SIM_ERR_FILE, "%s: cannot write %s", function, path);
    }
    return PCIGRAB_SIM_OK;
}

} // namespace

extern "C" {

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

PCIGRAB_SIM_API int pcigrab_sim_trace_describe(const pcigrab_sim_session *session, size_t index, char *text,
                                               size_t capacity, size_t *needed)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(text);
    if (capacity == 0)
        return fail(PCIGRAB_SIM_ERR_SMALL_BUFFER, "pcigrab_sim_trace_describe: no room for the text");
    return guarded(__func__, [&]() -> int {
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

PCIGRAB_SIM_API int pcigrab_sim_trace_write(const pcigrab_sim_session *session, const char *path)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(path);
    return guarded(__func__, [&]() -> int {
        const std::vector<TraceEntry> all = session->session->trace().entries();
        return writeFile(__func__, path, [&](std::ostream &out) { writeTrace(out, all); });
    });
}

PCIGRAB_SIM_API int pcigrab_sim_trace_write_vcd(const pcigrab_sim_session *session, const pcigrab_sim_board *board,
                                                const char *path)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(path);
    return guarded(__func__, [&]() -> int {
        const uint16_t loc = board->board->location();
        const std::vector<TraceEntry> all = session->session->trace().entriesOf(loc);
        return writeFile(__func__, path, [&](std::ostream &out) { writeVcd(out, all, loc); });
    });
}

} // extern "C"

/* The trace of a session: every call that reaches the virtual host and
 * every event on its boards, each with its virtual time.
 *
 * Entries are small records (kind, time, board, register, value); the text
 * with register names, decoded fields and decoded bus transactions of the
 * board type is made when an entry is described, so that a trace that is
 * on costs little more than an append. Entries go into chunks of fixed
 * size that are never moved or copied as the trace grows; a trace that is
 * off costs a flag test. The serial lines are recorded as
 * level changes (kind Lines) from which a waveform can be written. */
#ifndef PCIGRAB_SIM_TRACE_H
#define PCIGRAB_SIM_TRACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/quick_lock.h"

#include "pcigrab/link_contract.h"

namespace pcigrab::sim {

enum class TraceKind : uint8_t {
    /* calls */
    Read,      /* reg, value read */
    Write,     /* reg, value written; aux bit 0: 0x58 is the table port */
    StrayRead, /* an access to a location without a board */
    StrayWrite,
    SetIrq,   /* value: mode; aux: low bits of the block address */
    Sleep,    /* value: ms */
    HostTick, /* value: tick read */
    SystemTick,
    Alloc, /* value: bytes; aux: flags */
    Free,
    CreateMutex,
    CloseHandle,
    SetRect,
    /* the host's interrupt service */
    Interrupt, /* value: frameCount after the field; aux: currentFrame */
    IsrWrite,  /* reg, value written by the service */
    IsrEnd,    /* value: fields counted; the acquisition has ended */
    /* decoder bus and three-wire port */
    BusStart,
    BusStop,
    BusByte,        /* value: the byte; aux: 1 acknowledged */
    BusStore,       /* reg: sub-address; value: the byte stored */
    WireWord,       /* value: the 10-bit word latched */
    WireIncomplete, /* value: bits shifted in; aux: their count */
    Lines,          /* value: bit 0 clock, 1 data wire, 2 select, 3 device pulls data low */
    /* acquisition and DMA */
    AcqWait,    /* value: 1 capture, 0 output; waiting for the first field */
    FieldStart, /* value: start address; aux: field index; reg: 1 capture, 0 output */
    FieldDone,  /* value: start address; aux: lines; reg: faulted lines */
    AcqStop,
    DmaFault, /* value: bus address; aux: bytes */
    SignalLost,
    SignalBack,
    LutEntry,    /* reg: index; value: 0xRRGGBB */
    Measurement, /* value: the value latched */
    Note,        /* value, aux: see the note's reg */
    /* the host's calls of the driver, recorded by the host that makes them */
    CallBegin, /* reg: ExportId; value, aux: the first two arguments */
    CallArgs,  /* value, aux: two more arguments of the call begun last */
    CallEnd,   /* reg: ExportId; value: the result */
};

/* The driver's exports, as CallBegin and CallEnd name them, in the order
 * of the export list. SetTargetRect: value target, aux 1 with a rectangle,
 * in two CallArgs; TransferFrame: the third argument in a CallArgs;
 * FillOutLUT: value start, aux count, CallArgs value 1 with a buffer. */
enum class ExportId : uint16_t {
#define PCIGRAB_EXPORT_ID(result, name, params, args) name,
    PCIGRAB_EXPORTS(PCIGRAB_EXPORT_ID)
#undef PCIGRAB_EXPORT_ID
};
constexpr size_t kExportCount = PCIGRAB_EXPORT_COUNT;

/* How a trace is written out. */
struct TraceLayout {
    /* Runs of identical accesses (or of a few alternating ones) as one
     * line with their count and time span; off: every entry a line. */
    bool foldRuns = false;
    /* A last line, when the run did not end well ("run failed: ..."). */
    std::string ending;
    /* A line before it, when the trace was cut at its limit
     * (Trace::cutNotice). */
    std::string cut;
};

struct TraceEntry {
    uint64_t timeUs;
    int32_t boardType; /* 0: a call not tied to a board */
    uint32_t value;
    uint32_t aux;
    uint16_t loc;
    uint16_t reg;
    TraceKind kind;
};

class Trace {
  public:
    Trace() = default;
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    /* Entries beyond the limit are counted as dropped, not kept. */
    static constexpr size_t kDefaultLimit = 4'000'000;
    void setLimit(size_t entries);
    size_t limit() const;
    /* "" while nothing was dropped; else a line saying where the trace
     * stops and how much is missing. */
    std::string cutNotice() const;

    void record(const TraceEntry &entry)
    {
        if (enabled())
            append(entry);
    }
    void clear();

    std::vector<TraceEntry> entries() const;
    /* Entries of one board location, and the calls of no board (sleeps,
     * ticks) when withUnbound is set. */
    std::vector<TraceEntry> entriesOf(uint16_t loc, bool withUnbound = false) const;
    size_t size() const;
    uint64_t dropped() const;

  private:
    static constexpr size_t kChunkEntries = 8192;
    struct Chunk {
        TraceEntry entries[kChunkEntries];
    };

    void append(const TraceEntry &entry);
    template <typename Keep> std::vector<TraceEntry> collect(Keep keep) const;

    /* Held for one entry's copy; each session has its own. */
    mutable QuickLock mutex_;
    std::atomic<bool> enabled_{false};
    size_t limit_ = kDefaultLimit;
    uint64_t dropped_ = 0;
    size_t size_ = 0;
    std::vector<std::unique_ptr<Chunk>> chunks_;
};

} // namespace pcigrab::sim

#endif

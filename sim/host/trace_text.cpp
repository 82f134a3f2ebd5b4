/* The text of a trace: one line an entry (or one line for a run of
 * identical ones), each driver call with the accesses it made under it.
 * Registers are named and decoded by register_decoding.cpp, the serial
 * lines written as a value change dump by trace_vcd.cpp. */
#include "host/trace_text.h"

#include <algorithm>
#include <iterator>
#include <ostream>

#include "host/register_decoding.h"
#include "host/text_builder.h"

namespace pcigrab::sim {

using text::Text;

namespace {

/* ---- one entry ---------------------------------------------------------- */

void accessDetail(Text &t, const TraceEntry &e)
{
    // Everything but Read takes the names and fields of a write, which covers IsrWrite as well.
    const bool isRead = e.kind == TraceKind::Read;
    t.chr(' ').hex(e.reg, 2).chr(' ').str(registerNameOf(e.boardType, e.reg, isRead)).str(" = ").hex(e.value, 8);
    std::string fields = decodeRegister(e.boardType, e.reg, e.value, isRead, e.aux);
    if (!fields.empty())
        t.str("  [").str(fields).chr(']');
}

void strayDetail(Text &t, const TraceEntry &e)
{
    t.str(" loc ").hex(e.loc, 4).chr(' ').hex(e.reg, 2).str(" = ").hex(e.value, 8);
    // The location holds the device in its low five bits and the bus above them: 0x0043 is bus 2,
    // device 3.
    t.str("  [no board at bus ").dec(e.loc >> 5 & 0xFF).str(" device ").dec(e.loc & 0x1F).chr(']');
}

void setIrqDetail(Text &t, const TraceEntry &e)
{
    t.str(" mode ").dec(e.value);
}

void sleepDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value).str(" ms");
}

void valueDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value);
}

void allocDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value).str(" bytes flags ").hex(e.aux, 0);
}

void interruptDetail(Text &t, const TraceEntry &e)
{
    // aux is unsigned in the entry but holds a signed number here: 0xFFFFFFFF prints as -1.
    t.str(" frameCount ").dec(e.value).str(" currentFrame ").sdec(static_cast<int32_t>(e.aux));
}

void isrEndDetail(Text &t, const TraceEntry &e)
{
    // Only the number of fields comes from the entry; the words after it are fixed.
    t.str(" after ").dec(e.value).str(" fields: runMode 0, startValue written");
}

void busByteDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 2).str(e.aux ? " ACK" : " NACK");
}

void busStoreDetail(Text &t, const TraceEntry &e)
{
    t.str(" sub ").hex(e.reg, 2).str(" = ").hex(e.value, 2).str(" (").dec(e.value).chr(')');
}

void wireWordDetail(Text &t, const TraceEntry &e)
{
    // The setting's number is above bit 7 and its value below: 0x3A5 prints as setting 3 = 165.
    t.chr(' ').hex(e.value, 3).str(" (setting ").dec(e.value >> 8).str(" = ").dec(e.value & 0xFF).chr(')');
}

void wireIncompleteDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.aux).str(" bits ").hex(e.value, 0).str(" ignored");
}

void linesDetail(Text &t, const TraceEntry &e)
{
    // Four line levels packed into one value, a bit each: 5 prints clk=1 data=0 sel=1
    // devicePulls=0.
    t.str(" clk=").dec((e.value & 1) != 0).str(" data=").dec((e.value & 2) != 0);
    t.str(" sel=").dec((e.value & 4) != 0).str(" devicePulls=").dec((e.value & 8) != 0);
}

void acqWaitDetail(Text &t, const TraceEntry &e)
{
    t.str(e.value ? " capture" : " output");
}

void fieldStartDetail(Text &t, const TraceEntry &e)
{
    // For this kind reg is no register: nonzero means capture, zero output.
    t.str(e.reg ? " capture" : " output").str(" field ").dec(e.aux).str(" at ").hex(e.value, 8);
}

void fieldDoneDetail(Text &t, const TraceEntry &e)
{
    // Here reg carries the number of faulted lines.
    t.chr(' ').hex(e.value, 8).chr(' ').dec(e.aux).str(" lines, ").dec(e.reg).str(" faulted");
}

void dmaFaultDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 8).str(" + ").dec(e.aux).str(" bytes outside host memory: not made");
}

void lutEntryDetail(Text &t, const TraceEntry &e)
{
    // Writes the low eight bits as two digits without "0x", so the value 0x0A1B2C comes out as 0A
    // 1B 2C.
    auto byte = [&t](uint32_t v) {
        static const char kDigits[] = "0123456789ABCDEF";
        t.chr(kDigits[(v >> 4) & 0xF]).chr(kDigits[v & 0xF]);
    };
    t.chr(' ').dec(e.reg).str(" = ");
    byte(e.value >> 16);
    t.chr(' ');
    byte(e.value >> 8);
    t.chr(' ');
    byte(e.value);
}

void rawDetail(Text &t, const TraceEntry &e)
{
    // Kinds without data leave both slots zero, and their line then ends after the name.
    if (e.value || e.aux)
        t.chr(' ').hex(e.value, 0).chr(' ').hex(e.aux, 0);
}

void noDetail(Text &, const TraceEntry &) {}

// A row gives the word for a kind and the function that writes the rest of its line. reg, value
// and aux mean something different for many kinds, and the detail function is where that meaning
// is set down.
struct KindText {
    TraceKind kind;
    const char *name;
    void (*detail)(Text &, const TraceEntry &);
};

// kindText indexes this table with the enum's value, so a new kind needs its row at the same
// position as in the enum.
constexpr KindText kKinds[] = {
    {TraceKind::Read, "read", accessDetail},
    {TraceKind::Write, "write", accessDetail},
    {TraceKind::StrayRead, "no-board-read", strayDetail},
    {TraceKind::StrayWrite, "no-board-write", strayDetail},
    {TraceKind::SetIrq, "SetIRQNum", setIrqDetail},
    {TraceKind::Sleep, "sleep", sleepDetail},
    {TraceKind::HostTick, "host-tick", valueDetail},
    {TraceKind::SystemTick, "system-tick", valueDetail},
    {TraceKind::Alloc, "GlobalAlloc", allocDetail},
    {TraceKind::Free, "GlobalFree", rawDetail},
    {TraceKind::CreateMutex, "CreateMutexA", rawDetail},
    {TraceKind::CloseHandle, "CloseHandle", rawDetail},
    {TraceKind::SetRect, "SetRect", rawDetail},
    {TraceKind::Interrupt, "interrupt", interruptDetail},
    {TraceKind::IsrWrite, "isr-write", accessDetail},
    {TraceKind::IsrEnd, "isr-end", isrEndDetail},
    {TraceKind::BusStart, "bus-start", rawDetail},
    {TraceKind::BusStop, "bus-stop", rawDetail},
    {TraceKind::BusByte, "bus-byte", busByteDetail},
    {TraceKind::BusStore, "bus-store", busStoreDetail},
    {TraceKind::WireWord, "wire-word", wireWordDetail},
    {TraceKind::WireIncomplete, "wire-incomplete", wireIncompleteDetail},
    {TraceKind::Lines, "lines", linesDetail},
    {TraceKind::AcqWait, "acq-wait", acqWaitDetail},
    {TraceKind::FieldStart, "field-start", fieldStartDetail},
    {TraceKind::FieldDone, "field-done", fieldDoneDetail},
    {TraceKind::AcqStop, "acq-stop", rawDetail},
    {TraceKind::DmaFault, "dma-fault", dmaFaultDetail},
    {TraceKind::SignalLost, "signal-lost", rawDetail},
    {TraceKind::SignalBack, "signal-back", rawDetail},
    {TraceKind::LutEntry, "lut-entry", lutEntryDetail},
    {TraceKind::Measurement, "measurement", valueDetail},
    {TraceKind::Note, "note", rawDetail},
    {TraceKind::CallBegin, "call", noDetail},
    {TraceKind::CallArgs, "call-args", rawDetail},
    {TraceKind::CallEnd, "return", valueDetail},
};

// Evaluated at compile time: true when row i describes the kind with value i.
constexpr bool kindsInOrder()
{
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<size_t>(kKinds[i].kind) != i)
            return false;
    return true;
}
// The size is checked as well, because rows left out at the end would pass the order check and
// kindText would then read past the table.
static_assert(kindsInOrder() && std::size(kKinds) == static_cast<size_t>(TraceKind::CallEnd) + 1,
              "a row per trace kind, in the enum's order");

const KindText &kindText(TraceKind k)
{
    return kKinds[static_cast<size_t>(k)];
}

/* "[1030@0100] " for an entry of a board. */
void boardTag(Text &t, const TraceEntry &e)
{
    // A boardType of 0 marks an entry that belongs to no board, and it gets no tag.
    if (e.boardType != 0)
        t.chr('[').dec(static_cast<uint32_t>(e.boardType)).chr('@').hexDigits(e.loc, 4).str("] ");
}

void describeInto(Text &t, const TraceEntry &e)
{
    const KindText &k = kindText(e.kind);
    t.str(k.name);
    k.detail(t, e);
}

/* ---- calls of the driver ------------------------------------------------ */

constexpr const char *kExportNames[] = {
#define PCIGRAB_EXPORT_NAME(result, name, params, args) #name,
    PCIGRAB_EXPORTS(PCIGRAB_EXPORT_NAME)
#undef PCIGRAB_EXPORT_NAME
};
// The names come from the same export list and are indexed by the id a CallBegin keeps in reg, so
// their count has to match kExportCount.
static_assert(std::size(kExportNames) == kExportCount);

/* The arguments each export shows beyond the context, in the entries'
 * value and aux slots: begin.value, begin.aux, then the CallArgs. */
void callArguments(Text &t, const TraceEntry &begin, const TraceEntry *more, size_t moreCount)
{
    // Arguments are stored unsigned and shown signed, so 0xFFFFFFFF reads -1.
    auto arg = [&t](uint32_t v) { t.sdec(static_cast<int32_t>(v)); };
    // Each CallArgs entry carries two arguments, value and then aux. A slot that was not recorded
    // reads as 0, so a trace that breaks off right after CallBegin can still be written.
    auto moreAt = [&](size_t slot, bool second) -> uint32_t {
        return slot < moreCount ? (second ? more[slot].aux : more[slot].value) : 0;
    };
    switch (static_cast<ExportId>(begin.reg)) {
    case ExportId::InitImageBoard:
    case ExportId::ExitImageBoard:
    case ExportId::GetCaptureStatus:
    case ExportId::StopCapture:
        break;
    case ExportId::SetTargetRect:
        arg(begin.value);
        // aux only tells whether a rectangle was passed. Its four numbers are in two CallArgs
        // entries: (10, 20) and (330, 260) print as {10,20,330,260}.
        if (begin.aux == 0) {
            t.str(", null");
            break;
        }
        t.str(", {");
        arg(moreAt(0, false));
        t.chr(',');
        arg(moreAt(0, true));
        t.chr(',');
        arg(moreAt(1, false));
        t.chr(',');
        arg(moreAt(1, true));
        t.chr('}');
        break;
    case ExportId::TransferFrame:
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        t.str(", ");
        arg(moreAt(0, false));
        break;
    case ExportId::GetSignalParam:
        arg(begin.value);
        break;
    case ExportId::WaitSignalEvent:
        arg(begin.value);
        // Printed unsigned, unlike the other arguments: 0xFFFFFFFF reads 4294967295 and not -1.
        t.str(", ").dec(begin.aux);
        break;
    case ExportId::FillOutLUT:
        // The table is shown first although its slot is in the CallArgs entry, and only as present
        // or null.
        t.str(moreAt(0, false) ? "table, " : "null, ");
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        break;
    default:
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        break;
    }
}

/* ---- folding ------------------------------------------------------------ */

bool isTick(TraceKind k)
{
    return k == TraceKind::HostTick || k == TraceKind::SystemTick;
}

/* Two entries that read the same: tick reads differ only in the tick. */
bool sameAccess(const TraceEntry &a, const TraceEntry &b)
{
    // The time is not compared, since repeats differ in it. Call entries never match anything, not
    // even themselves, which keeps a run from crossing the border of a call.
    return a.kind == b.kind && a.loc == b.loc && a.reg == b.reg && a.boardType == b.boardType &&
           (isTick(a.kind) || (a.value == b.value && a.aux == b.aux)) && a.kind != TraceKind::CallBegin &&
           a.kind != TraceKind::CallEnd && a.kind != TraceKind::CallArgs;
}

// Longest group of entries tried as a repeating unit. A longer one multiplies the comparisons made
// for every entry written.
constexpr size_t kLongestCycle = 4;
// Runs shorter than this are written out in full. A Run as constructed has one repeat, so it also
// stands for "nothing to fold".
constexpr size_t kFewestRepeats = 3;

struct Run {
    size_t cycle = 1;   /* entries that repeat */
    size_t repeats = 1; /* how often */
};

/* The longest run of repeats of a short cycle starting at i, in [i, end). */
Run runAt(const std::vector<TraceEntry> &e, size_t i, size_t end)
{
    Run best;
    // A cycle is tried only while two of it fit before end, which also keeps the comparisons
    // inside the range.
    for (size_t cycle = 1; cycle <= kLongestCycle && i + 2 * cycle <= end; ++cycle) {
        size_t repeats = 1;
        // Every later group is compared with the first one. For A B A B A B C a cycle of 1 finds
        // no repeat, and a cycle of 2 finds three repeats that cover six entries.
        while (i + (repeats + 1) * cycle <= end) {
            size_t at = i + repeats * cycle;
            bool same = true;
            for (size_t k = 0; k < cycle && same; ++k)
                same = sameAccess(e[i + k], e[at + k]);
            if (!same)
                break;
            ++repeats;
        }
        // The run that covers the most entries wins, and on a tie the shorter cycle stays: six
        // equal entries fold as one line x6, not as two lines x3.
        if (repeats >= kFewestRepeats && repeats * cycle > best.repeats * best.cycle)
            best = {cycle, repeats};
    }
    return best;
}

/* ---- the writer --------------------------------------------------------- */

class TraceWriter {
  public:
    // Holds references to all three arguments, so they must outlive the writer.
    TraceWriter(std::ostream &out, const std::vector<TraceEntry> &entries, const TraceLayout &layout)
        : out_(out), e_(entries), layout_(layout)
    {
    }

    void write()
    {
        // Both calls return an index beyond i, so the loop always moves on. A CallEnd or CallArgs
        // without its CallBegin is written as an ordinary entry.
        size_t i = 0;
        while (i < e_.size()) {
            if (e_[i].kind == TraceKind::CallBegin)
                i = writeCall(i);
            else
                i = writeAccesses(i, 0);
        }
        // The closing lines have no entry of their own and take the time of the last one, or 0 for
        // an empty trace.
        if (!layout_.cut.empty()) {
            line_.clear();
            uint64_t t = e_.empty() ? 0 : e_.back().timeUs;
            line_.ms(t).chr(' ').str(layout_.cut);
            emit();
        }
        if (!layout_.ending.empty()) {
            line_.clear();
            uint64_t t = e_.empty() ? 0 : e_.back().timeUs;
            line_.ms(t).chr(' ').str(layout_.ending);
            emit();
        }
        flush();
    }

  private:
    /* The call beginning at i, its accesses under it; the index after its
     * end. */
    size_t writeCall(size_t i)
    {
        const TraceEntry &begin = e_[i];
        size_t argsEnd = i + 1;
        while (argsEnd < e_.size() && e_[argsEnd].kind == TraceKind::CallArgs)
            ++argsEnd;
        size_t end = argsEnd;
        // Another CallBegin also ends the search: the call at i then counts as not returned, and
        // the next call is not listed among its accesses.
        while (end < e_.size() && e_[end].kind != TraceKind::CallEnd && e_[end].kind != TraceKind::CallBegin)
            ++end;
        bool returned = end < e_.size() && e_[end].kind == TraceKind::CallEnd;

        line_.clear();
        line_.ms(begin.timeUs).chr(' ');
        boardTag(line_, begin);
        // An id outside the table falls back to index 0 so that the lookup stays within
        // kExportNames.
        const size_t id = begin.reg < kExportCount ? begin.reg : 0;
        line_.str(kExportNames[id]).chr('(');
        callArguments(line_, begin, e_.data() + i + 1, argsEnd - i - 1);
        line_.chr(')');
        if (returned) {
            const TraceEntry &r = e_[end];
            line_.str(" -> ");
            // The result of InitImageBoard is shown only as present or null; other results print
            // as signed numbers.
            if (static_cast<ExportId>(begin.reg) == ExportId::InitImageBoard)
                line_.str(r.value ? "context" : "null");
            else
                line_.sdec(static_cast<int32_t>(r.value));
            line_.str("  in ").ms(r.timeUs - begin.timeUs, 0);
        } else {
            line_.str(" (did not return)");
        }
        // Counts the entries before folding, so the number can be larger than that of the lines
        // below.
        line_.str(", ").dec(end - argsEnd).str(end - argsEnd == 1 ? " access" : " accesses");
        emit();
        size_t at = argsEnd;
        // The entries left are passed as the limit. It is never 0 in this loop, which matters
        // because writeAccesses takes 0 to mean "outside a call".
        while (at < end)
            at = writeAccesses(at, end - at);
        // Without a CallEnd, end is the next CallBegin or the end of the trace; stepping over it
        // would lose that call.
        return returned ? end + 1 : end;
    }

    /* Entries from i up to the next call (limit 0) or within `limit`,
     * indented inside a call; one step: an entry or a folded run. */
    size_t writeAccesses(size_t i, size_t limit)
    {
        const bool inCall = limit != 0;
        /* A run never takes in a call's entries, so outside calls it may
         * look to the end. */
        const size_t end = inCall ? i + limit : e_.size();
        Run run = layout_.foldRuns ? runAt(e_, i, end) : Run{};
        if (run.repeats < kFewestRepeats) {
            writeEntry(e_[i], inCall, nullptr, 0);
            return i + 1;
        }
        const size_t span = run.cycle * run.repeats;
        for (size_t k = 0; k < run.cycle; ++k)
            writeEntry(e_[i + k], inCall, &e_[i + k + span - run.cycle], k + 1 == run.cycle ? &run : nullptr);
        return i + span;
    }

    // last and run are null for an entry that is not folded. Whoever passes run must pass last
    // too, since the note takes its end time from it.
    void writeEntry(const TraceEntry &e, bool inCall, const TraceEntry *last, const Run *run)
    {
        line_.clear();
        line_.ms(e.timeUs).chr(' ');
        // Inside a call the indentation replaces the board tag, which the call's own line carries.
        if (inCall)
            line_.str("    ");
        else
            boardTag(line_, e);
        describeInto(line_, e);
        // Folded tick reads may differ in value, so the line shows the first and the last tick.
        if (last != nullptr && isTick(e.kind))
            line_.str(" .. ").dec(last->value);
        if (run != nullptr) {
            line_.str("   (");
            if (run->cycle > 1)
                line_.str("these ").dec(run->cycle).str(" lines ");
            line_.chr('x').dec(run->repeats).str(", until ").ms(last->timeUs, 0).chr(')');
        }
        emit();
    }

    void emit()
    {
        line_.chr('\n');
        buffer_ += line_.raw();
        // Lines are gathered and handed to the stream once they pass 65536 bytes; write() flushes
        // what is left, without which the end of the trace would be lost.
        if (buffer_.size() > (1u << 16))
            flush();
    }
    void flush()
    {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    std::ostream &out_;
    const std::vector<TraceEntry> &e_;
    const TraceLayout &layout_;
    Text line_;
    std::string buffer_;
};

} // namespace

std::string describe(const TraceEntry &e)
{
    // One entry on its own, without folding or a line break. A call shows only the name of its
    // kind here, as the export's name and arguments are put together by TraceWriter.
    Text t;
    t.ms(e.timeUs).chr(' ');
    boardTag(t, e);
    describeInto(t, e);
    return t.raw();
}

void writeTrace(std::ostream &out, const std::vector<TraceEntry> &entries, const TraceLayout &layout)
{
    TraceWriter(out, entries, layout).write();
}

} // namespace pcigrab::sim

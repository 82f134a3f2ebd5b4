/*
 * Collects the level changes of one-bit wires in memory and renders them as a value change dump on
 * request. The index from addWire ties a change to its wire, and change keeps one list whose times
 * never go back, so text can write it in a single pass without sorting.
 */
#include "vcd_writer.h"

namespace pcigrab::cli {

namespace {

/* Identifier codes of the wires: printable characters from '!' on. */
std::string wireCode(size_t index)
{
    std::string code;
    do {
        // Digits in base 94, lowest first: index 93 gives '~' and index 94 gives '!' followed by
        // '"'.
        code.push_back(static_cast<char>('!' + index % 94));
        index /= 94;
    } while (index != 0);
    return code;
}

} // namespace

size_t VcdWriter::addWire(const std::string &name, bool initial)
{
    wires_.push_back({name, initial, initial});
    return wires_.size() - 1;
}

void VcdWriter::change(uint64_t timeUs, size_t wire, bool level)
{
    if (wire >= wires_.size() || wires_[wire].level == level)
        return;
    // After a change at 500, one at 480 is stored as 500.
    if (timeUs < lastTime_)
        timeUs = lastTime_;
    lastTime_ = timeUs;
    wires_[wire].level = level;
    changes_.push_back({timeUs, wire, level});
}

std::string VcdWriter::text(uint64_t endUs) const
{
    std::string out;
    out += "$version pcigrab-sim $end\n";
    out += "$timescale 1 us $end\n";
    out += "$scope module " + scope_ + " $end\n";
    for (size_t i = 0; i < wires_.size(); ++i)
        out += "$var wire 1 " + wireCode(i) + " " + wires_[i].name + " $end\n";
    out += "$upscope $end\n$enddefinitions $end\n";
    out += "#0\n$dumpvars\n";
    for (size_t i = 0; i < wires_.size(); ++i)
        out += (wires_[i].initial ? "1" : "0") + wireCode(i) + "\n";
    out += "$end\n";
    uint64_t at = 0;
    for (const Change &c : changes_) {
        // Changes at one time share a timestamp; those at 0 follow the initial values without a
        // second #0.
        if (c.time != at) {
            at = c.time;
            out += "#" + std::to_string(at) + "\n";
        }
        out += (c.level ? "1" : "0") + wireCode(c.wire) + "\n";
    }
    if (endUs > at)
        out += "#" + std::to_string(endUs) + "\n";
    return out;
}

} // namespace pcigrab::cli

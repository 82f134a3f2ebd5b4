/* The serial lines of a trace as a value change dump. */
#include <ostream>

#include "host/trace_text.h"

namespace pcigrab::sim {

void writeVcd(std::ostream &out, const std::vector<TraceEntry> &entries, uint16_t loc, const std::string &ending)
{
    out << "$timescale 1us $end\n"
           "$scope module board $end\n"
           "$var wire 1 c clock $end\n"
           "$var wire 1 d data $end\n"
           "$var wire 1 s select $end\n"
           "$var wire 1 a ack $end\n"
           "$upscope $end\n"
           "$enddefinitions $end\n";
    uint32_t levels = 0;
    bool first = true;
    uint64_t lastTime = 0;
    // Writes a time mark only when the time moves, so changes within one microsecond share a mark.
    // The flag first lets the opening call write #0 although lastTime is already 0.
    auto dump = [&](uint64_t t, uint32_t v, bool all) {
        if (first || t != lastTime)
            out << '#' << t << '\n';
        const char ids[4] = {'c', 'd', 's', 'a'};
        // Bit i goes with ids[i], and without all only differing bits are written: levels going
        // from 1 to 3 print just 1d.
        for (int i = 0; i < 4; ++i)
            if (all || ((v ^ levels) & (1u << i)))
                out << (((v >> i) & 1) ? '1' : '0') << ids[i] << '\n';
        levels = v;
        lastTime = t;
        first = false;
    };
    /* Power-on: every line low. */
    dump(0, 0, true);
    for (const TraceEntry &e : entries)
        if (e.kind == TraceKind::Lines && e.loc == loc && e.value != levels)
            dump(e.timeUs, e.value, false);
    // The last entry of whatever board or kind sets the closing time, so the waves run on past
    // this board's last change.
    if (!ending.empty()) {
        uint64_t t = entries.empty() ? 0 : entries.back().timeUs;
        if (t > lastTime)
            out << '#' << t << '\n';
        out << "$comment " << ending << " $end\n";
    }
}

} // namespace pcigrab::sim

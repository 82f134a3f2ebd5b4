/* The trace as text: the board's registers by name with their fields
 * decoded as the board of that type reads them, one line an entry, each
 * driver call with the accesses it made under it, and the serial lines as a
 * value change dump. */
#ifndef PCIGRAB_SIM_HOST_TRACE_TEXT_H
#define PCIGRAB_SIM_HOST_TRACE_TEXT_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/trace.h"

namespace pcigrab::sim {

/* Name of a register of a board type ("ctl", "status", "window", ...). */
std::string registerName(int32_t boardType, uint16_t reg, bool isRead);

/* The fields of a register value as the board of that type decodes them. */
std::string decodeRegister(int32_t boardType, uint16_t reg, uint32_t value, bool isRead, uint32_t aux = 0);

/* One line of text for an entry: time in ms, board, kind, register and
 * decoded fields. */
std::string describe(const TraceEntry &entry);

/* Writes the entries, one described line each: each call of the driver
 * a line with its arguments, result and virtual duration, followed by the
 * accesses it made, indented. */
void writeTrace(std::ostream &out, const std::vector<TraceEntry> &entries, const TraceLayout &layout = {});

/* Writes the serial lines of one board (clock, data, select, acknowledge)
 * as a value change dump, 1 us per tick, every signal given at #0. */
void writeVcd(std::ostream &out, const std::vector<TraceEntry> &entries, uint16_t loc, const std::string &ending = {});

} // namespace pcigrab::sim

#endif

/* A board session's registers by name and its trace as text. */
#include <sstream>

#include "board_session_impl.h"
#include "common/trace.h"
#include "host/trace_text.h"

namespace pcigrab::cli {

std::string BoardSession::registerName(uint16_t reg) const
{
    return sim::registerName(impl_->config.boardType, reg, false);
}

std::string BoardSession::decodeRegister(uint16_t reg, uint32_t value) const
{
    return sim::decodeRegister(impl_->config.boardType, reg, value, false);
}

std::string BoardSession::decodeStatus(uint32_t value) const
{
    // Register 0x40 holds one thing when written and another when read. The last argument true
    // decodes the value as status, while decodeRegister passes false and treats it as a written
    // value.
    return sim::decodeRegister(impl_->config.boardType, 0x40, value, true);
}

std::string BoardSession::traceText(const std::string &ending) const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    sim::TraceLayout layout;
    layout.foldRuns = !impl_->config.traceAll;
    layout.ending = ending;
    // Empty while the trace is whole, so a notice is handed to the layout only when entries were
    // dropped at the trace limit.
    layout.cut = trace.cutNotice();
    sim::writeTrace(out, trace.entriesOf(impl_->board->location(), true), layout);
    return out.str();
}

std::string BoardSession::traceCutNotice() const
{
    return impl_->board->session().trace().cutNotice();
}

std::string BoardSession::vcdText(const std::string &ending) const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    // No cut notice goes into the dump, unlike traceText; a caller that must report a shortened
    // trace asks traceCutNotice.
    sim::writeVcd(out, trace.entriesOf(impl_->board->location(), true), impl_->board->location(), ending);
    return out.str();
}

} // namespace pcigrab::cli

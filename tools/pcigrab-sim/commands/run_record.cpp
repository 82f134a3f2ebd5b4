/*
 * Writes the trace and waveform when a run is over, with the way it ended passed along as the
 * ending. run() handles a body that returns or throws; the callback set in the constructor handles
 * a session that gives up without returning to run(). The callback holds this object's address, so
 * the record must still exist whenever the session may call it.
 */
#include "run_record.h"

#include <cstdio>
#include <exception>

#include "cli_error.h"

namespace pcigrab::cli {

RunRecord::RunRecord(const GlobalOptions &global, BoardSession &session) : global_(global), session_(session)
{
    session_.onAbandon([this](const std::string &message, bool stopped) {
        if (stopped && kept_ != nullptr) {
            // Errors are swallowed here so that a failed commit does not cost the trace and
            // waveform written next.
            try {
                kept_->commit();
            } catch (const std::exception &) {
            }
        }
        try {
            write(stopped ? "run interrupted: " + message : "run failed: " + message);
        } catch (const std::exception &) {
        }
    });
}

void RunRecord::write(const std::string &ending)
{
    if (!global_.tracePath.empty()) {
        writeOutput(global_.tracePath, "trace", session_.traceText(ending));
        const std::string cut = session_.traceCutNotice();
        if (!cut.empty())
            std::fprintf(stderr, "pcigrab-sim: warning: %s (--trace-limit sets the limit)\n", cut.c_str());
    }
    if (!global_.vcdPath.empty())
        writeOutput(global_.vcdPath, "waveform", session_.vcdText(ending));
}

void RunRecord::run(const std::function<std::string()> &body)
{
    std::string ending;
    try {
        ending = body();
    } catch (const Interrupted &) {
        if (kept_ != nullptr)
            kept_->commit();
        write("run interrupted by a signal");
        throw;
    } catch (const std::exception &e) {
        write(std::string("run failed: ") + e.what());
        throw;
    }
    write(ending);
}

} // namespace pcigrab::cli

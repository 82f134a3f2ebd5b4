/* The trace and waveform of a run, written however the run ends: after a
 * run that went well, after one that failed (ending with the failure),
 * after a stop by SIGINT or SIGTERM (ending with the interruption), and
 * when a driver call that never returns ends the program. */
#ifndef PCIGRAB_TOOLS_RUN_RECORD_H
#define PCIGRAB_TOOLS_RUN_RECORD_H

#include <functional>
#include <string>

#include "board_session.h"
#include "commands.h"
#include "output_file.h"

namespace pcigrab::cli {

class RunRecord {
  public:
    RunRecord(const GlobalOptions &global, BoardSession &session);

    /* An output whose complete part is kept when the run is stopped (a
     * video stream holds whole frames only). */
    void keepOnStop(OutputFile *file) { kept_ = file; }

    /* Runs body, which answers how the run ended ("" if well), then
     * writes the records; rethrows what body throws after writing them
     * with the failure as their last line. */
    void run(const std::function<std::string()> &body);

  private:
    void write(const std::string &ending);

    const GlobalOptions &global_;
    BoardSession &session_;
    OutputFile *kept_ = nullptr;
};

} // namespace pcigrab::cli

#endif

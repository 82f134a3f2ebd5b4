/* The board of `pcigrab-sim serve`: one virtual board driven through the
 * driver, its controls and its acquisition.
 *
 * Lives on the board thread and only there: every export, every step of
 * the virtual clock and every look at the board is made by that thread, so
 * the driver is never called by two threads at once.
 *
 * Each control is the call a host would make (the video and capture
 * parameters, the rectangles, the table); a control that comes while an
 * acquisition runs stops it first, as a host must, and the acquisition
 * starts again at the next step. A value that cannot be right is refused
 * before the driver sees it, and a value the driver refuses is reported
 * with its result; both are refusals and change nothing. */
#ifndef PCIGRAB_TOOLS_SERVE_LIVE_BOARD_H
#define PCIGRAB_TOOLS_SERVE_LIVE_BOARD_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "activity_log.h"
#include "board_session.h"
#include "common/trace.h"
#include "png_image.h"

namespace pcigrab::sim {
class VirtualBoard;
}

namespace pcigrab::serve {

/* What a control did: done, or refused for a reason, and changing
 * nothing then. Once it reached the board, also the calls it made and
 * the state after. */
struct Outcome {
    bool refused = false;
    std::string reason;
    std::optional<nlohmann::json> calls;
    std::optional<nlohmann::json> state;

    static Outcome refuse(const std::string &why) { return Outcome{true, why, std::nullopt, std::nullopt}; }
};

/* The last picture, copied out of the buffer so that it can be encoded
 * on another thread while the board writes the next. */
struct Picture {
    int32_t width = 0, height = 0;
    uint8_t bytesPerPixel = 1;
    std::vector<uint8_t> pixels; /* rows without padding, as the board laid them out */

    cli::FrameView view() const { return {pixels.data(), width * bytesPerPixel, width, height, bytesPerPixel}; }
};

enum class AcquisitionKind : uint8_t { Single, Ring, Continuous };

class LiveBoard {
  public:
    /* Opens the board and sets it up as `capture` does; throws on a board
     * that cannot be made or opened. */
    explicit LiveBoard(const cli::SessionConfig &config);
    ~LiveBoard();
    LiveBoard(const LiveBoard &) = delete;
    LiveBoard &operator=(const LiveBoard &) = delete;

    /* controls */
    Outcome setInput(int32_t input);
    Outcome setStandard(const std::string &lines);
    Outcome setBoardFormat(const std::string &format);
    Outcome setTargetFormat(const std::string &format);
    Outcome setScanMode(int32_t mode);
    Outcome setWindow(const Rect &window);
    Outcome setRect(const Rect &rect);
    Outcome setLevel(int32_t which, int32_t value);
    Outcome setLut(const std::string &lutOption);
    Outcome setMode(const std::string &mode);
    Outcome start();
    Outcome stop();
    Outcome setFault(const std::string &name, bool on);
    /* Lets the board run for ms of virtual time, acquiring as it goes. */
    Outcome run(uint32_t ms);

    /* views */
    nlohmann::json state() const;
    nlohmann::json registers() const;
    nlohmann::json trace(size_t lines) const;
    nlohmann::json calls(size_t count) const;
    /* The serial lines of the last level write as a value change dump,
     * written from its trace entries as --vcd writes them. */
    std::string levelWaveform() const;
    /* The last picture taken (empty before the first). */
    Picture picture() const { return picture_; }
    uint64_t frames() const { return frames_; }

    /* One step of the acquisition: starts, polls or waits for a field,
     * never running the clock past untilUs by more than a field. */
    void step(uint64_t untilUs);
    uint64_t nowUs() const;
    bool acquiring() const { return running_; }

  private:
    enum class Phase : uint8_t { Idle, Polling, Streaming };

    /* An export called with the trace around it attributed to it. */
    int32_t call(const char *name, nlohmann::json args, std::string script, const std::function<int32_t()> &fn,
                 bool foldable = false);
    void setRecord(const std::string &field, int32_t value);
    void harvestBoardEntries();
    std::vector<sim::TraceEntry> takeEntries();
    /* Ends the running acquisition, if one runs, before a change. */
    void pauseAcquisition();
    Outcome answer(uint64_t firstCall, const std::string &refusal = "") const;
    Outcome setParam(const char *exportName, int32_t code, int32_t value, const std::string &what);

    void startAcquisition();
    void pollAcquisition(uint64_t untilUs);
    void streamAcquisition();
    void takePicture(int32_t slot);
    uint32_t frameMs() const;

    std::unique_ptr<cli::BoardSession> session_;
    std::shared_ptr<sim::VirtualBoard> board_;
    ActivityLog log_;
    std::vector<sim::TraceEntry> lastLevelWrite_;
    std::optional<sim::TraceEntry> lastLines_; /* the serial lines as they stand */
    /* The last entries of the trace, for its view: a few hundred lines once
     * written and folded. */
    static constexpr size_t kRecentEntries = 3000;
    std::deque<sim::TraceEntry> recent_;
    std::vector<uint8_t> lut_;
    std::string lutName_ = "identity";
    std::string error_; /* what went wrong with the last acquisition or picture */

    AcquisitionKind kind_ = AcquisitionKind::Single;
    bool running_ = true;
    Phase phase_ = Phase::Idle;
    uint64_t phaseDeadlineUs_ = 0;
    uint64_t retryAtUs_ = 0;
    int32_t ringFrames_ = 0;

    Picture picture_;
    uint64_t frames_ = 0;
    uint32_t pictureVideoFrame_ = 0;
    int32_t pictureX_ = 0, pictureY_ = 0;
};

} // namespace pcigrab::serve

#endif

/*
 * Turns the picture and fault texts of a session into values the board can take, or into a
 * CliError that says what is wrong. A picture name is tried against a fixed table first and taken
 * as a file path when it is not there. The last file read is kept in statics shared by all
 * threads, so checking a path and then using it costs one read.
 */
#include "board_checks.h"

#include <mutex>
#include <strings.h>

#include "board_session.h"
#include "cli_error.h"
#include "fault_names.h"
#include "platform.h"

namespace pcigrab::cli {

namespace {

constexpr PictureName kPictures[] = {
    {"bars", sim::Picture::ColourBars, "colour bars"},
    {"ramp", sim::Picture::GreyRamp, "grey ramp"},
    {"box", sim::Picture::MovingBox, "moving box"},
    {"black", sim::Picture::Black, "black"},
};

} // namespace

// Without an @ the fault begins at 0. "no-signal@250" gives the name no-signal and 250 * 1000 =
// 250000 us. fromUs is written even when the result is false; fault is set on a match.
bool parseFault(const std::string &text, sim::Fault &fault, uint64_t &fromUs)
{
    size_t at = text.find('@');
    std::string name = text.substr(0, at);
    fromUs = 0;
    if (at != std::string::npos) {
        std::string ms = text.substr(at + 1);
        // Nine digits at most keep stoull from throwing and the product within 64 bits.
        if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
            return false;
        fromUs = std::stoull(ms) * 1000;
    }
    for (const FaultName &f : kFaultNames) {
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

const PictureName *findPicture(const std::string &name)
{
    for (const PictureName &p : kPictures)
        if (strcasecmp(name.c_str(), p.name) == 0)
            return &p;
    return nullptr;
}

std::shared_ptr<const sim::PictureFile> pictureFile(const std::string &path)
{
    static std::mutex mutex;
    static std::string lastPath;
    static std::shared_ptr<const sim::PictureFile> last;
    // Held through the read as well, so a second thread asking for the same path waits and then
    // shares the result.
    std::lock_guard<std::mutex> lock(mutex);
    if (last && lastPath == path)
        return last;
    /* The readers take the file's size first and read it twice: a stream
     * cannot be read that way. */
    if (path == "-" || platform::inspectPath(path).kind == platform::PathKind::Stream)
        throw CliError("picture file '" + path + "': " + (path == "-" ? "standard input" : "a pipe, FIFO or device") +
                       " cannot be a picture; the board reads a regular file (save the stream to one first)");
    std::string error;
    auto file = sim::readPictureFile(path, &error);
    if (!file) {
        // Matches the wording of the reader's message: a name that cannot be opened may be a
        // mistyped test picture, so the error lists those too.
        if (error.rfind("cannot open it", 0) == 0)
            throw CliError("unknown picture '" + path + "': neither a test picture (bars, ramp, box or black) nor a " +
                           "file that can be read (" + error + ")");
        throw CliError("picture file '" + path + "': " + error);
    }
    // Reached after a successful read, so a failure leaves the earlier file cached. Holders of a
    // replaced file keep it through their own shared_ptr.
    lastPath = path;
    last = file;
    return file;
}

void checkFaults(const std::vector<std::string> &faults)
{
    for (const std::string &text : faults) {
        sim::Fault fault;
        uint64_t from;
        if (!parseFault(text, fault, from))
            throw CliError("unknown fault '" + text +
                           "' (bus-no-ack, no-signal, handshake-stuck, busy-stuck, "
                           "isr-never-ends, dma-outside, status-stuck-low or status-stuck-high, each "
                           "optionally @MS)");
    }
}

void checkPicture(const std::string &name)
{
    if (findPicture(name) == nullptr)
        pictureFile(name);
}

} // namespace pcigrab::cli

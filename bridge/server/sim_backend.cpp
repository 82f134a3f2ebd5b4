/* The virtual host as a back end of the bridge, through its C interface
 * (pcigrab/sim.h) alone. Each opened board gets a session of its own, so
 * that its clock and its trace are its own; "sim:1030" and "sim:1030:2"
 * are units 0 and 2 of the four virtual boards of a type. */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "hosts/shared/board_type_text.h"
#include "pcigrab/sim.h"
#include "server/host_backend.h"
#include "server/host_selection.h"
#include "server/listener.h"
#include "server/sim_api.h"

namespace pcigrab::bridge {

namespace {

// Units per board type. A unit is one digit in a name, which canonicalName() reads as a single
// character, so this must stay at 10 or below; the text of its error message spells out the range
// 0 to 3 separately.
constexpr int kUnits = 4;

// Both calls remove only an empty directory, so the files inside must be gone first; traceText()
// deletes each of its files as soon as it has read it.
void removeDirectory(const std::string &dir)
{
#if defined(_WIN32)
    RemoveDirectoryA(dir.c_str());
#else
    std::remove(dir.c_str());
#endif
}

/* Files of the bridge's own in a directory only this user can enter,
 * removed with the directory when the bridge ends. */
class ScratchDirectory {
  public:
    ~ScratchDirectory() { remove(); }

    // Clearing dir_ makes a second call do nothing, so the explicit removeScratchDirectory() and
    // the destructor of the static object can both run. A later file() would make a new directory.
    void remove()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_.empty())
            removeDirectory(dir_);
        dir_.clear();
    }

    // Makes the directory on first use and hands out a fresh path in it; the file itself is not
    // created here. The counter goes up under the lock and is not reset by remove(), so two boards
    // asking at the same time get different names, such as trace-0.txt and trace-1.txt.
    Outcome file(std::string *path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dir_.empty()) {
            // A TMPDIR that is set but empty counts as unset.
            const char *tmp = std::getenv("TMPDIR");
            std::string pattern =
                std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/pcigrab-bridge-XXXXXX";
            // dir_ is assigned only after this succeeds, so after a failure it stays empty and the
            // next call tries again.
            if (!makePrivateDirectory(&pattern))
                return failure(PCIGRAB_CLIENT_ERR_HOST, "no private directory for the trace text under " + pattern);
            dir_ = pattern;
        }
        *path = dir_ + "/trace-" + std::to_string(counter_++) + ".txt";
        return {};
    }

  private:
    std::mutex mutex_;
    std::string dir_;
    unsigned counter_ = 0;
};

// One directory shared by all the boards of the process, which is why its methods lock.
ScratchDirectory scratch;

/* Only made when the host library has the virtual host's C interface. */
const SimApi &sim()
{
    return *simApi();
}

Outcome scratchFile(std::string *path)
{
    return scratch.file(path);
}

// Turns a status of the virtual host into one of the client's: a bad range or picture file becomes
// a range error, lack of memory stays that, and anything else is reported as a host error. The
// host's own text is copied into the message at once.
Outcome simFailure(int simStatus, const char *what)
{
    const int status = simStatus == PCIGRAB_SIM_ERR_RANGE || simStatus == PCIGRAB_SIM_ERR_PICTURE_FILE
                           ? PCIGRAB_CLIENT_ERR_RANGE
                       : simStatus == PCIGRAB_SIM_ERR_NO_MEMORY ? PCIGRAB_CLIENT_ERR_NO_MEMORY
                                                                : PCIGRAB_CLIENT_ERR_HOST;
    return failure(status, std::string(what) + ": " + sim().last_error());
}

// Any pixel format other than the three named here is passed on as RGB32.
int32_t clientFormat(int32_t pixels)
{
    switch (pixels) {
    case PCIGRAB_SIM_PIXELS_GREY8:
        return PCIGRAB_CLIENT_FORMAT_GREY8;
    case PCIGRAB_SIM_PIXELS_GREY10:
        return PCIGRAB_CLIENT_FORMAT_GREY10;
    case PCIGRAB_SIM_PIXELS_RGB24:
        return PCIGRAB_CLIENT_FORMAT_RGB24;
    default:
        return PCIGRAB_CLIENT_FORMAT_RGB32;
    }
}

class SimBoard : public HostBoard {
  public:
    // The board was created in the session, so it goes first.
    ~SimBoard() override
    {
        sim().board_destroy(board_);
        sim().session_destroy(session_);
    }

    // Builds the session, then the configuration, the board and its record, each needing the one
    // before. *out is set only when all four succeed. On a failure the message is built before b
    // goes out of scope, so last_error() is read before the destructor calls into the host again.
    static Outcome make(int32_t type, std::unique_ptr<HostBoard> *out)
    {
        std::unique_ptr<SimBoard> b(new SimBoard());
        if (int s = sim().session_create(PCIGRAB_SIM_TRACE_ON, &b->session_))
            return simFailure(s, "a virtual host session");
        pcigrab_sim_board_config config;
        if (int s = sim().board_config_init(&config, type))
            return simFailure(s, "the virtual board's configuration");
        if (int s = sim().board_create(b->session_, &config, &b->board_))
            return simFailure(s, "the virtual board");
        if (int s = sim().board_info(b->board_, &b->info_))
            return simFailure(s, "the virtual board's record");
        *out = std::move(b);
        return {};
    }

    BoardInfo *info() override { return info_; }
    // Points the calling thread at the virtual host and at this board's session. Stream::loop()
    // calls it once under the board's lock, before its first step.
    void enter() override
    {
        selectHost(SelectedHost::Virtual);
        sim().session_bind(session_);
    }

    void beginCall(const char *name, uint32_t a, uint32_t b) override { sim().trace_call_begin(board_, name, a, b); }
    void endCall(const char *name, int32_t result) override { sim().trace_call_end(board_, name, result); }

    // The host can write its trace only to a file here, so the text goes through a scratch file
    // that is read back whole and deleted.
    Outcome traceText(bool everyEntry, std::string *text) override
    {
        std::string path;
        Outcome o = scratchFile(&path);
        if (!o.ok())
            return o;
        const int s = sim().trace_write_text(session_, path.c_str(),
                                             everyEntry ? PCIGRAB_SIM_TEXT_EVERY_ENTRY : PCIGRAB_SIM_TEXT_FOLDED);
        std::ifstream in(path, std::ios::binary);
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Closed before the delete, since Windows does not remove a file that is still open this
        // way.
        in.close();
        std::remove(path.c_str());
        // Tested only now so that the file is deleted on failure too; a file left behind would
        // keep the scratch directory from being removed.
        if (s != PCIGRAB_SIM_OK)
            return simFailure(s, "the trace");
        *text = std::move(out);
        return {};
    }

    Outcome clearTrace() override
    {
        if (int s = sim().trace_clear(session_))
            return simFailure(s, "clearing the trace");
        return {};
    }

    Outcome runUs(uint64_t us) override
    {
        if (int s = sim().session_run_us(session_, us))
            return simFailure(s, "running the virtual clock");
        return {};
    }

    Outcome nowUs(uint64_t *us) override
    {
        if (int s = sim().session_now_us(session_, us))
            return simFailure(s, "the virtual clock");
        return {};
    }

    // Sets the fault on the board and keeps a copy of its window for faultsOn(). The array is
    // indexed only after the host has accepted the fault number. With the clock at 5000, a fault
    // from 0 until 8000 is kept as 5000 to 8000.
    Outcome setFault(int fault, uint64_t from, uint64_t until) override
    {
        if (int s = sim().board_set_fault(board_, fault, from, until))
            return simFailure(s, "setting the fault");
        uint64_t now = 0;
        sim().session_now_us(session_, &now);
        /* A time before now counts from now, as the board takes it. */
        faults_[fault] = FaultWindow{std::max(from, now), until};
        return {};
    }

    Outcome clearFault(int fault) override
    {
        if (int s = sim().board_clear_fault(board_, fault))
            return simFailure(s, "clearing the fault");
        // The default window starts and ends at UINT64_MAX, so no time lies in it.
        faults_[fault] = FaultWindow{};
        return {};
    }

    Outcome setInput(int index, const pcigrab_client_sim_input &in) override
    {
        pcigrab_sim_input s{};
        s.picture = in.picture;
        s.standard = in.standard;
        s.signal = in.signal;
        s.phase_us = in.phase_us;
        s.measurement = in.measurement;
        // Pictures from a file are set through setPictureFile() instead.
        s.picture_file = nullptr;
        if (int r = sim().board_set_input(board_, index, &s))
            return simFailure(r, "setting the input");
        return {};
    }

    Outcome setPictureFile(int index, const std::string &path, int end) override
    {
        if (int r = sim().board_set_picture_file(board_, index, path.c_str(), end))
            return simFailure(r, "the picture file");
        return {};
    }

    Outcome registerValue(uint16_t reg, uint32_t *value) override
    {
        if (int r = sim().board_register(board_, reg, value))
            return simFailure(r, "the register");
        return {};
    }

    // Besides the field count this notes the board's running count of faulty lines, which
    // bufferFrame() uses. Call it before bufferFrame(), under the same hold of the board's lock,
    // as Stream::step() does.
    Outcome fieldsWritten(uint64_t *fields) override
    {
        pcigrab_sim_dma d;
        if (int s = sim().board_dma(board_, &d))
            return simFailure(s, "the board's transfers");
        *fields = d.fields_written;
        faultLines_ = d.fault_lines;
        return {};
    }

    Outcome mapBuffer(uint8_t *data, size_t bytes) override
    {
        if (int s = sim().board_map_buffer(board_, data, bytes))
            return simFailure(s, "the buffer moved onto the ring");
        return {};
    }

    // Describes the frame in a buffer slot without copying its pixels: out.pixels points at the
    // host's memory, so the caller must copy the lines before the clock runs on and the board
    // writes the slot again.
    Outcome bufferFrame(int32_t slot, bool check, BufferFrame *frame) override
    {
        pcigrab_sim_frame f;
        if (int s = sim().board_frame(board_, 1, slot, &f))
            return simFailure(s, "the frame in the buffer");
        BufferFrame out;
        out.pixels = f.pixels;
        out.width = f.width;
        out.height = f.height;
        out.pitch = f.pitch;
        out.format = clientFormat(f.pixel_format);
        out.bytesPerPixel = f.bytes_per_pixel;
        out.videoFrame = f.video_frame;
        out.endUs = f.end_us;
        // Marks a frame when the count has changed since the last one marked. If it goes from 0 to
        // 3, this frame carries the flag and 3 is remembered; the next frame, with the count still
        // 3, does not.
        if (faultLines_ != reportedFaultLines_) {
            out.faults |= PCIGRAB_CLIENT_FRAME_DMA_FAULT;
            reportedFaultLines_ = faultLines_;
        }
        if (check) {
            pcigrab_sim_check c;
            if (int s = sim().board_check_frame(board_, 1, slot, &c))
                return simFailure(s, "checking the frame");
            out.checked = true;
            out.check.lines_checked = c.lines_checked;
            out.check.lines_wrong = c.lines_wrong;
            out.check.rows_unwritten = c.rows_unwritten;
            out.check.first_wrong_row = c.first_wrong_row;
            out.check.first_wrong_byte = c.first_wrong_byte;
        }
        *frame = out;
        return {};
    }

    // Bit i stands for fault number i, the order in which Stream::silent() names them. A window
    // includes its start but not its end: one from 5000 until 8000 is on at 5000 and off at 8000.
    uint32_t faultsOn(uint64_t t) const override
    {
        uint32_t on = 0;
        for (size_t i = 0; i < faults_.size(); ++i)
            if (t >= faults_[i].from && t < faults_[i].until)
                on |= 1u << i;
        return on;
    }

  private:
    SimBoard() = default;

    /* The faults set through the bridge, as the board keeps them. */
    struct FaultWindow {
        uint64_t from = UINT64_MAX, until = UINT64_MAX;
    };
    std::array<FaultWindow, PCIGRAB_SIM_FAULT_COUNT> faults_{};

    pcigrab_sim_session *session_ = nullptr;
    pcigrab_sim_board *board_ = nullptr;
    // Filled in by board_info() and not freed here.
    BoardInfo *info_ = nullptr;
    uint64_t faultLines_ = 0, reportedFaultLines_ = 0;
};

class SimBackend : public HostBackend {
  public:
    const char *prefix() const override { return "sim"; }

    std::vector<std::string> boardNames() const override
    {
        std::vector<std::string> names;
        // Unit 0 is listed without a suffix, the same form canonicalName() returns: sim:1030,
        // sim:1030:1, sim:1030:2, sim:1030:3.
        for (int32_t t : hosts::kBoardTypeCodes)
            for (int u = 0; u < kUnits; ++u)
                names.push_back("sim:" + std::to_string(t) + (u ? ":" + std::to_string(u) : std::string()));
        return names;
    }

    // Takes the address without its "sim:" prefix and gives one spelling per board, so "1030" and
    // "1030:0" both become "sim:1030", while "1030:2" becomes "sim:1030:2".
    Outcome canonicalName(const std::string &address, std::string *name) const override
    {
        // True when the first four characters are digits. For "1030" the search finds nothing and
        // returns npos, which is also at least 4; for "1030:2" it returns 4. The length tests
        // below then turn away "10301" and "1030:12".
        const bool digits = address.size() >= 4 && address.find_first_not_of("0123456789", 0) >= 4;
        const bool plain = digits && address.size() == 4;
        const bool withUnit =
            digits && address.size() == 6 && address[4] == ':' && address[5] >= '0' && address[5] < '0' + kUnits;
        const int32_t type = digits ? std::atoi(address.substr(0, 4).c_str()) : 0;
        if (!(plain || withUnit) || !hosts::isBoardType(type))
            return failure(PCIGRAB_CLIENT_ERR_NO_BOARD, "no virtual board 'sim:" + address +
                                                            "': the names are sim:<type> and sim:<type>:<unit> "
                                                            "(unit 0 to 3), types " +
                                                            hosts::boardTypesText());
        const int unit = withUnit ? address[5] - '0' : 0;
        *name = "sim:" + std::to_string(type) + (unit ? ":" + std::to_string(unit) : std::string());
        return {};
    }

    Outcome open(const std::string &name, std::unique_ptr<HostBoard> *board) override
    {
        // Expects a canonical name: skips the four characters of "sim:", and atoi stops at the
        // colon of a unit. The unit does not reach the board, since each open makes a new session;
        // it only tells names apart.
        const int32_t type = std::atoi(name.c_str() + 4);
        return SimBoard::make(type, board);
    }
};

} // namespace

void removeScratchDirectory()
{
    scratch.remove();
}

std::unique_ptr<HostBackend> makeSimBackend()
{
    return std::make_unique<SimBackend>();
}

} // namespace pcigrab::bridge

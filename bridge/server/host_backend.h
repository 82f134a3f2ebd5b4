/* A host back end: the library that finds boards, fills their BoardInfo
 * and serves the driver's imports for them. The bridge reaches every board
 * through these two interfaces, so that a back end (the virtual host now,
 * a host for real boards later) is one more class and one more prefix of
 * the board names ("sim:1030", "vfio:0000:03:00.0:1030").
 *
 * A HostBoard is driven by one thread at a time: the bridge holds the
 * board's lock around every call, and enter() first binds whatever the
 * host keeps per thread. What a back end does not have it answers with
 * PCIGRAB_CLIENT_ERR_UNSUPPORTED. */
#ifndef PCIGRAB_BRIDGE_HOST_BACKEND_H
#define PCIGRAB_BRIDGE_HOST_BACKEND_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcigrab/client.h"
#include "pcigrab/records.h"

namespace pcigrab::bridge {

/* A status and its message. */
struct Outcome {
    int status = PCIGRAB_CLIENT_OK;
    std::string message;
    bool ok() const { return status == PCIGRAB_CLIENT_OK; }
};

inline Outcome failure(int status, std::string message)
{
    return Outcome{status, std::move(message)};
}

/* A frame as it lies in the board's buffer after its last field. */
struct BufferFrame {
    const uint8_t *pixels = nullptr; /* the rectangle's first pixel */
    int32_t width = 0, height = 0, pitch = 0, format = 0, bytesPerPixel = 0;
    uint32_t videoFrame = 0;
    uint64_t endUs = 0;  /* the board's time its last field ended */
    uint32_t faults = 0; /* PCIGRAB_CLIENT_FRAME_* */
    bool checked = false;
    pcigrab_client_sim_check check{};
};

/* Where a board's interrupt service stands in a ring acquisition. */
struct ServiceProgress {
    uint64_t interrupts = 0;  /* field ends the service ran for */
    int32_t currentFrame = 0; /* the frame the board is in: those before it are whole */
    bool running = false;     /* the service has not ended the ring */
    uint32_t tickMs = 0;      /* the host's tick when this was taken */
};

class HostBoard {
  public:
    virtual ~HostBoard() = default;
    virtual BoardInfo *info() = 0;
    virtual void enter() = 0;

    /* The trace: each export call marked (its first two arguments after
     * the context, its result), the accesses it made below it. The text
     * folds runs of alike accesses, or gives every entry a line. */
    virtual void beginCall(const char *, uint32_t, uint32_t) {}
    virtual void endCall(const char *, int32_t) {}
    virtual Outcome traceText(bool, std::string *) { return unsupported(); }
    virtual Outcome clearTrace() { return unsupported(); }

    /* The virtual board's controls. */
    virtual Outcome runUs(uint64_t) { return unsupported(); }
    virtual Outcome nowUs(uint64_t *) { return unsupported(); }
    virtual Outcome setFault(int, uint64_t, uint64_t) { return unsupported(); }
    virtual Outcome clearFault(int) { return unsupported(); }
    virtual Outcome setInput(int, const pcigrab_client_sim_input &) { return unsupported(); }
    virtual Outcome setPictureFile(int, const std::string &, int) { return unsupported(); }
    virtual Outcome registerValue(uint16_t, uint32_t *) { return unsupported(); }
    /* Bit n: the virtual board's fault n is on at the board's time t. */
    virtual uint32_t faultsOn(uint64_t) const { return 0; }

    /* Streaming: the fields the board has written to memory so far, and
     * the frame in a slot of its buffer. A board's fields are in memory
     * whole at their end, so a stream that runs the board in steps shorter
     * than a field takes each frame after the step that completes it and
     * before the next field overwrites it. */
    virtual Outcome canStream() const { return {}; }
    virtual Outcome fieldsWritten(uint64_t *) { return unsupported(); }
    virtual Outcome bufferFrame(int32_t, bool, BufferFrame *) { return unsupported(); }

    /* Streaming with the board's DMA in the ring itself: the memory behind
     * the buffer's main region moved onto data (bytes at least the
     * region's), as an IOMMU moves a mapping; null: its own again. */
    virtual Outcome mapBuffer(uint8_t *, size_t) { return unsupported(); }

    /* Streaming from a board that runs by itself and keeps no field log (a
     * real board): a ring acquisition of `frames` frame numbers laid round
     * the buffer's own frames (their count in *slots); the interrupt
     * service's progress through it; a wait of the host's own. */
    virtual Outcome layFrameRing(int32_t, int32_t *) { return unsupported(); }
    virtual Outcome serviceProgress(ServiceProgress *) { return unsupported(); }
    virtual void waitMs(uint32_t) {}

  protected:
    static Outcome unsupported()
    {
        return failure(PCIGRAB_CLIENT_ERR_UNSUPPORTED, "the board's host does not have this");
    }
};

class HostBackend {
  public:
    virtual ~HostBackend() = default;
    /* The prefix of its board names, without the colon: "sim". */
    virtual const char *prefix() const = 0;
    virtual std::vector<std::string> boardNames() const = 0;
    /* The one name of the board that address (the part after "prefix:")
     * names, or a message saying why it names none. */
    virtual Outcome canonicalName(const std::string &address, std::string *name) const = 0;
    virtual Outcome open(const std::string &name, std::unique_ptr<HostBoard> *board) = 0;
};

std::unique_ptr<HostBackend> makeSimBackend();
#if defined(_WIN32)
/* Boards the user names on a host library that has only the five host
 * operations ("host:03:0e:1030"). */
std::unique_ptr<HostBackend> makeHostLibraryBackend();
#endif
#if !defined(_WIN32)
/* Real boards through VFIO (Linux). */
std::unique_ptr<HostBackend> makeVfioBackend();
#endif
/* The directory of the virtual host's scratch files, removed (the bridge
 * is ending). */
void removeScratchDirectory();

} // namespace pcigrab::bridge

#endif

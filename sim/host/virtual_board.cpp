/*
 * Runs one simulated board on its session's clock. Register accesses, input and fault changes and
 * resets take the port's lock, bring the model up to the present, act on it, and then publish the
 * time of its next event so that the session knows when to expect it. A board is built in order:
 * the constructor, allocateTargets for the frame memory, then fillInfo, which records what was
 * allocated. The state queries take the lock too but do not move the model on. Interrupts come
 * back from the model through interrupt() to the interrupt service.
 */
#include "host/virtual_board.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "host/virtual_host.h"

namespace pcigrab::sim {

namespace {

constexpr uint8_t kDefaultIrq = 11;
constexpr uint32_t kMemoryBaseWindow = 0xC0000000u;

// Label for a memory region, with the location as four hex digits: location 0x0108 and "buffer"
// give "board 0108 buffer".
std::string regionName(uint16_t loc, const char *what)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "board %04X %s", loc, what);
    return buf;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here:
// session_ and info_ must come before model_ and isr_, which use them. The session argument has
// been moved from by then, so the rest goes through session_. The model keeps to the board's own
// fault table and reports interrupts to this object.
VirtualBoard::VirtualBoard(VirtualHost &host, const BoardConfig &config, uint16_t location,
                           std::shared_ptr<Session> session, BoardPort &port)
    : host_(host), type_(config.type), location_(location), session_(std::move(session)),
      info_(std::make_unique<BoardInfo>()), mutex_(port.mutex),
      model_(config.type, location, host.memory(), session_->trace(), faults_, *this),
      isr_(*info_, layoutFor(config.type).family == Family::A, faults_)
{
    // Fields that allocateTargets and fillInfo do not set stay zero for the driver to find.
    std::memset(info_.get(), 0, sizeof(BoardInfo));
    const uint64_t now = session_->nowUs();
    model_.reset(now);
    for (int i = 0; i < 4; ++i)
        model_.setInput(i, config.inputs[i], now);
    isr_.setNotifies(config.hostNotifies);
    // Without this option hostTransfer_ stays null, and fillInfo passes that null on as the
    // record's transfer pointer.
    if (config.hostTransferBlock) {
        hostTransfer_ = std::make_unique<TransferBlock>();
        std::memset(hostTransfer_.get(), 0, sizeof(TransferBlock));
    }
}

// The board leaves the host and the session before its target memory is given back.
VirtualBoard::~VirtualBoard()
{
    host_.unregisterBoard(location_, this);
    session_->detach(this);
    HostMemory &memory = host_.memory();
    // A bus address of 0 marks a region that was never allocated, as after allocateTargets stopped
    // halfway. The blocks need no such test, since only successful allocations enter blocks_.
    for (const MemoryRegion *r : {&main_, &second_, &screen_})
        if (r->busAddress != 0)
            memory.release(r->busAddress);
    for (const MemoryRegion &r : blocks_)
        memory.release(r.busAddress);
}

namespace {

/* The bytes of `frames` frames of `frame` bytes, when they fit the 32-bit
 * bus the board addresses; more frames than that cannot be a region. */
bool regionBytes(size_t frame, int32_t frames, size_t &bytes)
{
    // The product is taken in 64 bits so that it cannot wrap before the test. With frames of
    // 1,769,472 bytes, 2427 frames make 4,294,508,544 bytes and fit; one more makes 4,296,278,016
    // and is refused. The count must not be negative, which the callers see to by replacing such
    // values with 0 or 1.
    const uint64_t total = static_cast<uint64_t>(frame) * static_cast<uint64_t>(frames);
    if (total > UINT32_MAX)
        return false;
    bytes = static_cast<size_t>(total);
    return true;
}

} // namespace

// Reserves the memory of both targets and enters their addresses and geometry in the record. On
// false, regions already allocated stay in their members, and the destructor releases them.
bool VirtualBoard::allocateTargets(const BoardConfig &config)
{
    const StandardTiming tm = timingOf(config.inputs[0].standard);
    const int32_t pitch = config.pitch > 0 ? config.pitch : tm.active.pixels * 4;
    const int32_t lines = config.lines > 0 ? config.lines : static_cast<int16_t>(tm.active.lines);
    /* A frame's bytes are an int32_t of the record (pitch x lines). */
    const uint64_t frameBytes64 = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(lines);
    // A negative pitch or line count turns into a huge unsigned product above; the sign tests here
    // reject it whatever that product came to.
    if (pitch <= 0 || lines <= 0 || frameBytes64 > INT32_MAX)
        return false;
    const size_t frame = static_cast<size_t>(frameBytes64);
    HostMemory &memory = host_.memory();

    mainFrames_ = config.bufferFrames > 0 ? config.bufferFrames : 1;
    size_t mainBytes = 0;
    size_t secondBytes = 0;
    // Both sizes are checked before the first allocation. A second region of 0 frames passes with
    // 0 bytes and is not allocated below.
    if (!regionBytes(frame, mainFrames_, mainBytes) ||
        !regionBytes(frame, config.secondRegionFrames > 0 ? config.secondRegionFrames : 0, secondBytes))
        return false;
    main_ = memory.allocate(mainBytes, regionName(location_, "buffer"));
    if (main_.busAddress == 0)
        return false;
    if (config.secondRegionFrames > 0) {
        second_ = memory.allocate(secondBytes, regionName(location_, "second region"));
        if (second_.busAddress == 0)
            return false;
    }
    // Each block is a region of its own holding one frame, so blocks need not adjoin. blocks_ and
    // blockList_ grow together, and index i means the same frame in both.
    for (int32_t i = 0; i < config.blockFrames; ++i) {
        MemoryRegion r = memory.allocate(frame, regionName(location_, "block"));
        if (r.busAddress == 0)
            return false;
        blocks_.push_back(r);
        BlockEntry e;
        std::memset(&e, 0, sizeof e);
        e.address = r.busAddress;
        blockList_.push_back(e);
    }
    screenFrames_ = config.screenFrames > 0 ? config.screenFrames : 1;
    size_t screenBytes = 0;
    if (!regionBytes(frame, screenFrames_, screenBytes))
        return false;
    screen_ = memory.allocate(screenBytes, regionName(location_, "screen"));
    if (screen_.busAddress == 0)
        return false;

    // frameBytes() multiplies the pitch and lines of this record, so frame pointers and addresses
    // can be worked out only once these are set.
    BoardInfo &b = *info_;
    b.bufferTarget.baseAddress = main_.busAddress;
    b.bufferTarget.pitch = pitch;
    b.bufferTarget.lines = static_cast<int16_t>(lines);
    b.screenTarget.baseAddress = screen_.busAddress;
    b.screenTarget.pitch = pitch;
    b.screenTarget.lines = static_cast<int16_t>(lines);
    return true;
}

// Needs allocateTargets to have succeeded: it takes the frame counts, the bus addresses, the block
// list and, through frameBytes(), the frame size from there.
void VirtualBoard::fillInfo(const BoardConfig &config)
{
    BoardInfo &b = *info_;
    b.signature = PCIGRAB_BOARD_SIGNATURE;
    b.boardType = config.type;
    b.pciLocation = location_;
    // The default puts the location in the upper half of the address, which gives boards at
    // different low locations different bases: location 0x0108 yields 0xC1080000.
    b.memoryBase = config.memoryBase != 0 ? config.memoryBase : kMemoryBaseWindow | (uint32_t{location_} << 16);
    b.irqNumber = config.irq != 0 ? config.irq : kDefaultIrq;
    b.frameTimeMs = timingOf(config.inputs[0].standard).frameTimeMs;
    b.slotCode = config.slotCode;
    b.acqMode = kAcqSingle;
    b.windowDirty = 1;
    b.activeTarget = kTargetBuffer;
    /* Frames 0 .. mainFrames-1 lie in the main region, the second region
     * follows, then the blocks. */
    b.firstFrameIndex = mainFrames_;
    b.secondBase = second_.busAddress;
    b.secondRegionFrames = config.secondRegionFrames > 0 ? config.secondRegionFrames : 0;
    b.blockSize = blocks_.empty() ? 0 : frameBytes();
    // The record points straight into the vector's storage, so blockList_ must not grow after
    // this; a reallocation would leave the pointer dangling.
    b.blockList = blockList_.empty() ? nullptr : blockList_.data();
    b.transfer = hostTransfer_.get();
    isr_.setScreenBytes(static_cast<uint32_t>(screen_.bytes));
    isr_.setBlockCount(static_cast<int32_t>(blockList_.size()));
}

/* ---- target memory ---- */

int32_t VirtualBoard::frameBytes() const
{
    return info_->bufferTarget.pitch * info_->bufferTarget.lines;
}

// The second region's count is read from the record, as in bufferFrame and bufferFrameAddress, so
// the three agree on which frame numbers exist.
int32_t VirtualBoard::bufferFrameCount() const
{
    return mainFrames_ + info_->secondRegionFrames + static_cast<int32_t>(blocks_.size());
}

// Walks the regions in order, taking each one's frame count off n. With 2 main frames, 1 in the
// second region and 2 blocks, frame 4 becomes 2, then 1, and is blocks_[1]; frame 5 lies past the
// end and gives null.
uint8_t *VirtualBoard::bufferFrame(int32_t n)
{
    const size_t bytes = static_cast<size_t>(frameBytes());
    if (n < 0)
        return nullptr;
    if (n < mainFrames_)
        return main_.data + bytes * n;
    n -= mainFrames_;
    if (n < info_->secondRegionFrames)
        return second_.data + bytes * n;
    n -= info_->secondRegionFrames;
    if (n < static_cast<int32_t>(blocks_.size()))
        return blocks_[n].data;
    return nullptr;
}

// The same walk as bufferFrame, in bus addresses, with 0 for a frame that does not exist. The two
// must stay in step. After mapBuffer these addresses are unchanged, while bufferFrame follows the
// new memory.
uint32_t VirtualBoard::bufferFrameAddress(int32_t n) const
{
    const uint32_t bytes = static_cast<uint32_t>(frameBytes());
    if (n < 0)
        return 0;
    if (n < mainFrames_)
        return main_.busAddress + bytes * n;
    n -= mainFrames_;
    if (n < info_->secondRegionFrames)
        return second_.busAddress + bytes * n;
    n -= info_->secondRegionFrames;
    if (n < static_cast<int32_t>(blocks_.size()))
        return blocks_[n].busAddress;
    return 0;
}

uint8_t *VirtualBoard::screenFrame(int32_t n)
{
    if (n < 0 || n >= screenFrames_)
        return nullptr;
    return screen_.data + static_cast<size_t>(frameBytes()) * n;
}

bool VirtualBoard::mapBuffer(uint8_t *data, size_t bytes)
{
    if (data != nullptr && bytes < main_.bytes)
        return false;
    std::lock_guard<QuickLock> lock(mutex_);
    // Saved on the first call only; a second mapping would otherwise store the foreign pointer as
    // the board's own memory and lose the way back.
    if (ownMain_ == nullptr)
        ownMain_ = main_.data;
    // main_.data changes only after the remap has succeeded, so on failure the host's pointer and
    // the bus mapping still match.
    if (!host_.memory().remap(main_.busAddress, data, true))
        return false;
    main_.data = data != nullptr ? data : ownMain_;
    return true;
}

// The main region comes first and the screen last, with the second region, if there is one, and
// the blocks between them.
std::vector<MemoryRegion> VirtualBoard::regions() const
{
    std::vector<MemoryRegion> out{main_};
    if (second_.busAddress != 0)
        out.push_back(second_);
    out.insert(out.end(), blocks_.begin(), blocks_.end());
    out.push_back(screen_);
    return out;
}

/* ---- inputs and faults ---- */

void VirtualBoard::setInput(int index, const InputConfig &config)
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    // Time up to now is played with the old input before the new one takes over. The change can
    // move the next event, hence the publishing afterwards.
    model_.runTo(now);
    model_.setInput(index, config, now);
    publishNextEvent();
}

InputConfig VirtualBoard::input(int index) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.input(index);
}

int VirtualBoard::selectedInput() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.selectedInput();
}

void VirtualBoard::setFault(Fault fault, uint64_t fromUs, uint64_t untilUs)
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    // The model catches up under the old faults first, so the new window does not reach back into
    // time not yet simulated.
    model_.runTo(now);
    faults_[static_cast<int>(fault)] = FaultWindow{fromUs, untilUs};
    // Must follow each change of faults_, since stuckStatus trusts the flag this sets and looks at
    // no window while it is false.
    noteStatusFaults();
    model_.faultsChanged(now);
    publishNextEvent();
}

void VirtualBoard::clearFault(Fault fault)
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    model_.runTo(now);
    faults_[static_cast<int>(fault)] = FaultWindow{};
    noteStatusFaults();
    model_.faultsChanged(now);
    publishNextEvent();
}

bool VirtualBoard::faultActive(Fault fault) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return faults_[static_cast<int>(fault)].activeAt(session_->nowUs());
}

void VirtualBoard::setHostNotifies(bool notifies)
{
    std::lock_guard<QuickLock> lock(mutex_);
    isr_.setNotifies(notifies);
}

IsrStats VirtualBoard::isr() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return isr_.stats();
}

/* ---- board state ---- */

void VirtualBoard::reset()
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    model_.runTo(now);
    model_.reset(now);
    // The interrupt service is disarmed along with the model. The fault windows are not touched,
    // so a fault that was set outlasts the reset.
    isr_.disarm();
    publishNextEvent();
}

uint32_t VirtualBoard::registerValue(uint16_t reg) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.registerValue(reg);
}

// Asks the model for the status at this moment without running it forward, then applies the same
// stuck-register faults as a host read, so both show the same dead board.
uint32_t VirtualBoard::peekStatus() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    return stuckStatus(model_.status(now), now);
}

LutTable VirtualBoard::lut() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.lut();
}

std::array<uint8_t, 256> VirtualBoard::busDeviceRegisters() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.busDevice().regs();
}

uint32_t VirtualBoard::busDeviceStores() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.busDevice().stores();
}

std::array<uint8_t, 4> VirtualBoard::threeWireSettings() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    const ThreeWireDevice &w = model_.threeWire();
    return {w.setting(0), w.setting(1), w.setting(2), w.setting(3)};
}

uint32_t VirtualBoard::threeWireWords() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.threeWire().words();
}

uint16_t VirtualBoard::lastThreeWireWord() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.threeWire().lastWord();
}

Levels VirtualBoard::levels() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.levels();
}

OutputPicture VirtualBoard::outputPicture() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.outputPicture();
}

std::vector<FieldTransfer> VirtualBoard::transfers() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    // A copy made under the lock, since the model goes on changing its log once the lock is
    // released.
    return {model_.transfers().begin(), model_.transfers().end()};
}

void VirtualBoard::clearTransfers()
{
    std::lock_guard<QuickLock> lock(mutex_);
    model_.clearTransfers();
}

// Memory and log change under one hold of the lock, so no transfer run by this board can land
// between the two steps.
void VirtualBoard::clearSlot(uint8_t *data, uint32_t busAddress, size_t bytes)
{
    std::lock_guard<QuickLock> lock(mutex_);
    std::memset(data, 0, bytes);
    // The end is computed in 64 bits: a slot of 0x1000 bytes at 0xFFFFF000 ends at 0x100000000,
    // which would wrap to 0 in 32 bits.
    model_.forgetTransfersInto(busAddress, uint64_t{busAddress} + bytes);
}

DmaStats VirtualBoard::dmaStats() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.dmaStats();
}

bool VirtualBoard::acquiring() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.acquiring();
}

uint16_t VirtualBoard::measuredValue() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.measuredValue();
}

StandardTiming VirtualBoard::timing() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.timing();
}

uint64_t VirtualBoard::fieldStartUs(int64_t n) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.fieldStartUs(n);
}

int64_t VirtualBoard::fieldIndexAt(uint64_t t) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return model_.fieldIndexAt(t);
}

/* ---- entries of the virtual host ---- */

void VirtualBoard::noteStatusFaults()
{
    // A window counts as set even before it starts or after it ends; stuckStatus checks the times.
    // The flag spares ordinary status reads both window tests.
    statusFaults_ = faults_[static_cast<int>(Fault::StatusStuckLow)].fromUs != kForever ||
                    faults_[static_cast<int>(Fault::StatusStuckHigh)].fromUs != kForever;
}

/* A dead board's status register reads a constant, whatever the board
 * itself is doing. */
uint32_t VirtualBoard::stuckStatus(uint32_t status, uint64_t t) const
{
    if (!statusFaults_)
        return status;
    // Stuck low is tested first and wins when both windows are active.
    if (faults_[static_cast<int>(Fault::StatusStuckLow)].activeAt(t))
        return 0x00000000u;
    if (faults_[static_cast<int>(Fault::StatusStuckHigh)].activeAt(t))
        return 0xFFFFFFFFu;
    return status;
}

uint32_t VirtualBoard::hostRead(uint16_t reg)
{
    std::lock_guard<QuickLock> lock(mutex_);
    return hostReadLocked(reg);
}

// The caller must hold the board's lock; hostRead is the variant that takes it.
uint32_t VirtualBoard::hostReadLocked(uint16_t reg)
{
    const uint64_t now = session_->nowUs();
    // Everything due by now happens before the access, so the host reads the state of this moment
    // and not that of the last access.
    model_.runTo(now);
    uint32_t v = model_.read(reg, now);
    // The model carries out the read all the same; only the value handed to the host is replaced.
    if (reg == kStatusRegister)
        v = stuckStatus(v, now);
    publishNextEvent();
    return v;
}

void VirtualBoard::hostWrite(uint16_t reg, uint32_t value)
{
    std::lock_guard<QuickLock> lock(mutex_);
    hostWriteLocked(reg, value);
}

void VirtualBoard::hostWriteLocked(uint16_t reg, uint32_t value)
{
    const uint64_t now = session_->nowUs();
    // Work due before the write runs with the old register value, and the new value counts from
    // now.
    model_.runTo(now);
    model_.write(reg, value, now, false);
    publishNextEvent();
}

void VirtualBoard::hostSetIrq(uint16_t mode, TransferBlock *block)
{
    std::lock_guard<QuickLock> lock(mutex_);
    const uint64_t now = session_->nowUs();
    model_.runTo(now);
    // The trace entry holds the low 32 bits of the block's address; the interrupt service below
    // gets the full pointer.
    model_.noteCall(TraceKind::SetIrq, now, mode, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
    isr_.arm(mode, block);
    publishNextEvent();
}

void VirtualBoard::hostFreeing(const void *begin, size_t bytes)
{
    std::lock_guard<QuickLock> lock(mutex_);
    // Done whichever thread frees the memory, before the session test below, so that the interrupt
    // service does not keep a block that is about to vanish.
    isr_.forgetBlockIn(begin, bytes);
    /* The record belongs to the thread that drives the board, the one of
     * its session: a free on another thread's session leaves it alone. */
    if (&Session::current() != session_.get())
        return;
    const auto *b = static_cast<const uint8_t *>(begin);
    const auto *t = reinterpret_cast<const uint8_t *>(info_->transfer);
    // The end is exclusive: a block that starts right after the freed bytes keeps its pointer.
    if (t != nullptr && t >= b && t < b + bytes)
        info_->transfer = nullptr; /* a reopened board gets a block again */
}

// Runs to the time the caller gives instead of reading the session's clock as the register
// accesses do.
void VirtualBoard::runTo(uint64_t t)
{
    std::lock_guard<QuickLock> lock(mutex_);
    model_.runTo(t);
    publishNextEvent();
}

// Reached from inside the model, through the InterruptLine it was given, while the caller of the
// model holds the board's lock; that is why no lock is taken here.
void VirtualBoard::interrupt(uint64_t t)
{
    isr_.serviceInterrupt(model_, t);
}

} // namespace pcigrab::sim

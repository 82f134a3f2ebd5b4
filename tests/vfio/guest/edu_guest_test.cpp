/* The VFIO host's plumbing on a real kernel, run inside a guest on QEMU's
 * educational PCI device (edu, 1234:11e8) bound to vfio-pci:
 *   edu_guest_test DEVICE          every step below, in order
 *   edu_guest_test DEVICE refused  the open fails; prints the message
 * Configuration space through the host operations, DMA by edu's engine at
 * the bus addresses the host chose, edu's interrupt through the service
 * thread with its acknowledge and unmask, the refusal of a device held by
 * another program, and a second open after closing. Only this test pokes
 * edu's BAR 0 (its DMA and interrupt registers); the host never does.
 * Prints "ok ..." or "FAIL ..." per check; exits 0 when all passed. */
#include <linux/vfio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "hosts/vfio/vfio_host.h"
#include "pcigrab/host.h"

using namespace pcigrab::hosts;

namespace {

int failures = 0;

void check(bool ok, const std::string &what)
{
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

/* edu's BAR 0 registers. */
constexpr uint64_t kEduIrqStatus = 0x24;
constexpr uint64_t kEduIrqRaise = 0x60;
constexpr uint64_t kEduIrqAck = 0x64;
constexpr uint64_t kEduDmaSource = 0x80;
constexpr uint64_t kEduDmaDest = 0x88;
constexpr uint64_t kEduDmaCount = 0x90;
constexpr uint64_t kEduDmaCommand = 0x98;
constexpr uint32_t kEduDmaStart = 1;
constexpr uint32_t kEduDmaToRam = 2;
constexpr uint32_t kEduBuffer = 0x40000; /* edu's own 4 KiB, in its address space */
constexpr uint32_t kEduId = 0x11e81234;
constexpr uint32_t kBytes = 2048; /* within edu's buffer: it refuses a transfer to its very end */
constexpr int kBoardType = 1030;

/* edu's BAR 0 through the device file: the test's own access. */
class EduBar {
  public:
    explicit EduBar(VfioDevice &device) : device_(device)
    {
        vfio_region_info region{};
        region.argsz = sizeof region;
        region.index = VFIO_PCI_BAR0_REGION_INDEX;
        if (device.system().ioctl(device.deviceFd(), VFIO_DEVICE_GET_REGION_INFO, &region) >= 0)
            offset_ = region.offset;
    }
    uint32_t read(uint64_t reg)
    {
        uint32_t v = 0;
        device_.system().pread(device_.deviceFd(), &v, 4, offset_ + reg);
        return v;
    }
    void write(uint64_t reg, uint32_t v) { device_.system().pwrite(device_.deviceFd(), &v, 4, offset_ + reg); }

  private:
    VfioDevice &device_;
    uint64_t offset_ = 0;
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

VfioBoardConfig eduConfig()
{
    VfioBoardConfig c;
    c.type = kBoardType;
    c.pitch = static_cast<int32_t>(2 * kBytes);
    c.lines = 1;
    c.firstBusAddress = 0x01000000; /* edu reaches 28 bits of bus address */
    return c;
}

void checkConfigSpace(const std::shared_ptr<VfioBoard> &board, uint16_t loc)
{
    check(PCI_Input32(loc, 0x00) == kEduId, "config read gives edu's vendor and device IDs");
    uint32_t vendor = 0, deviceLow = 0;
    check(board->device().configRead(0x00, 2, vendor) && vendor == 0x1234, "a 16-bit read gives the vendor ID");
    check(board->device().configRead(0x02, 1, deviceLow) && deviceLow == 0xe8, "an 8-bit read gives a byte");
    const uint32_t command = PCI_Input32(loc, 0x04) & 0xFFFF;
    PCI_Output32(loc, 0x04, command | 0x6); /* memory space, bus master */
    check((PCI_Input32(loc, 0x04) & 0x6) == 0x6, "a write to the command register reads back");
    check(PCI_Input32(0x1FFF, 0x00) == 0xFFFFFFFFu, "a location without a board reads all ones");
}

bool runDma(EduBar &bar, uint32_t from, uint32_t to, uint32_t command)
{
    bar.write(kEduDmaSource, from);
    bar.write(kEduDmaSource + 4, 0);
    bar.write(kEduDmaDest, to);
    bar.write(kEduDmaDest + 4, 0);
    bar.write(kEduDmaCount, kBytes);
    bar.write(kEduDmaCommand, command | kEduDmaStart);
    return waitFor([&] { return (bar.read(kEduDmaCommand) & kEduDmaStart) == 0; }, 10000);
}

void checkDma(const std::shared_ptr<VfioBoard> &board, EduBar &bar)
{
    BoardInfo &info = board->info();
    uint8_t *source = board->bufferMemory();
    uint8_t *dest = board->screenMemory();
    for (uint32_t i = 0; i < kBytes; ++i)
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    check(info.bufferTarget.baseAddress < 0x10000000 && info.screenTarget.baseAddress < 0x10000000,
          "the targets' bus addresses lie within edu's 28 bits");
    check(runDma(bar, info.bufferTarget.baseAddress, kEduBuffer, 0), "edu's DMA engine read the buffer target");
    check(runDma(bar, kEduBuffer, info.screenTarget.baseAddress, kEduDmaToRam),
          "edu's DMA engine wrote the screen target");
    check(std::memcmp(source, dest, kBytes) == 0, "the screen target holds what edu read from the buffer target");
    check(dest[kBytes] == 0, "nothing past the transfer was written");
}

void checkInterrupts(const std::shared_ptr<VfioBoard> &board, EduBar &bar)
{
    std::atomic<int> acknowledged{0};
    board->setAcknowledge([&](VfioDevice &) {
        bar.write(kEduIrqAck, bar.read(kEduIrqStatus));
        ++acknowledged;
    });
    for (uint64_t n = 1; n <= 2; ++n) {
        bar.write(kEduIrqRaise, 1);
        const bool arrived = waitFor([&] { return board->stats().unmasks >= n; }, 10000);
        const VfioBoardStats s = board->stats();
        check(arrived && s.interrupts == n && acknowledged.load() == static_cast<int>(n),
              "interrupt " + std::to_string(n) + " reached the service thread, was acknowledged and unmasked");
    }
    check(bar.read(kEduIrqStatus) == 0, "edu's interrupt status is clear after the acknowledge");
    board->setAcknowledge(nullptr);
}

/* A second program cannot have the device while this one holds it. */
void checkHeldElsewhere(const std::string &device)
{
    const pid_t child = fork();
    if (child == 0) {
        /* The child has a copy of this program's host: it asks the kernel
         * itself, as another program would. */
        std::string error;
        PciAddress address;
        parsePciAddress(device, address);
        const bool opened = VfioDevice::open(kernelSystem(), address, error) != nullptr;
        std::printf("refused while held: %s\n", error.c_str());
        std::fflush(stdout);
        _exit(!opened && error.find("in use") != std::string::npos ? 0 : 1);
    }
    int status = -1;
    check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "another program is refused the device while it is open here");
}

int runAll(const std::string &device)
{
    std::string error;
    BoardInfo *info = VfioHost::instance().open(device, eduConfig(), error);
    check(info != nullptr, "edu opens as a board" + (error.empty() ? "" : ": " + error));
    if (info == nullptr)
        return 1;
    const uint16_t loc = info->pciLocation;
    std::shared_ptr<VfioBoard> board = VfioHost::instance().board(loc);
    checkConfigSpace(board, loc);
    EduBar bar(board->device());
    checkDma(board, bar);
    checkInterrupts(board, bar);
    checkHeldElsewhere(device);
    board.reset();
    check(VfioHost::instance().close(info) && VfioHost::instance().openBoards() == 0, "closing releases the board");

    info = VfioHost::instance().open(device, eduConfig(), error);
    check(info != nullptr && PCI_Input32(info->pciLocation, 0x00) == kEduId,
          "a second open works" + (error.empty() ? "" : ": " + error));
    if (info != nullptr)
        VfioHost::instance().close(info);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE [refused]\n", argv[0]);
        return 2;
    }
    if (argc > 2 && std::string(argv[2]) == "refused") {
        std::string error;
        BoardInfo *info = VfioHost::instance().open(argv[1], eduConfig(), error);
        std::printf("refused: %s\n", error.c_str());
        return info == nullptr ? 0 : 1;
    }
    return runAll(argv[1]);
}

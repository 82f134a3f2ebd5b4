/* The kernel's VFIO as a test sees it: a VfioSystem with one virtual board
 * behind it, at 0000:03:00.0 in IOMMU group 7, bound to vfio-pci. Its
 * configuration region is the board model's configuration space, its DMA
 * mappings are the model's host memory at the bus addresses asked for,
 * and the model's interrupt signals the INTx eventfd and masks the line
 * until it is unmasked, as vfio-pci does.
 *
 * Time is the board's virtual time: every configuration access moves it on
 * by a microsecond, a sleep by its milliseconds. The board stands still at
 * each interrupt until the service thread has unmasked the line, its
 * accesses made meanwhile at the time of the interrupt: the latency of a
 * real service, which a board's vertical blanking covers. That wait is
 * bounded (two seconds of real time) and a broken service is seen as
 * stalled(), never as a hang.
 *
 * Each way the system can refuse a device is a Refusal to set up front. */
#ifndef PCIGRAB_TESTS_VFIO_VIRTUAL_VFIO_H
#define PCIGRAB_TESTS_VFIO_VIRTUAL_VFIO_H

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board/board_model.h"
#include "hosts/vfio/vfio_system.h"
#include "pcigrab/records.h"

namespace vfiotest {

enum class Refusal {
    None,
    NoDevice,       /* nothing at the location */
    NoIommu,        /* no IOMMU group: the IOMMU is off */
    NoIommuMode,    /* VFIO's no-IOMMU group */
    NoDriver,       /* bound to nothing */
    BoundElsewhere, /* bound to another driver */
    NoVfioModule,   /* no /dev/vfio/vfio */
    NoType1,        /* the container offers no type1 IOMMU */
    NoGroupFile,    /* no /dev/vfio/7 */
    NoPermission,   /* /dev/vfio/7 not ours */
    GroupOpenElsewhere,
    GroupNotViable, /* another device of the group has a host driver */
    DeviceInUse,    /* the device is open elsewhere */
    SharedIrq,      /* INTx line shared, and the board cannot mask it */
    MapFails,       /* the IOMMU mapping is refused (locked-memory limit) */
};

class VirtualVfio final : public pcigrab::hosts::VfioSystem, private pcigrab::sim::InterruptLine {
  public:
    static constexpr const char *kAddress = "0000:03:00.0";
    static constexpr uint16_t kLocation = 3 << 5;

    explicit VirtualVfio(int32_t type = kBoard1030, Refusal refusal = Refusal::None);
    ~VirtualVfio() override;

    /* VfioSystem */
    bool linkName(const std::string &path, std::string &name) override;
    bool readText(const std::string &path, std::string &text) override;
    int open(const std::string &path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    long pread(int fd, void *data, size_t bytes, uint64_t offset) override;
    long pwrite(int fd, const void *data, size_t bytes, uint64_t offset) override;
    int eventFd() override;
    void signal(int fd) override;
    int waitEither(int first, int second, int timeoutMs) override;
    void *mapMemory(size_t bytes) override;
    void unmapMemory(void *memory, size_t bytes) override;
    uint32_t tickMs() override;
    void sleepMs(uint32_t ms) override;

    /* What the test looks at. */
    uint64_t nowUs();
    size_t openFiles();
    size_t dmaMappings();
    size_t liveMemory();
    bool stalled();
    bool interruptRouted();
    pcigrab::sim::BoardModel &model() { return model_; }
    /* Runs f on the model while no other thread moves it. */
    template <typename F> auto withModel(F &&f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(model_);
    }
    /* A board whose interrupt never reaches the host (a dead line). */
    void loseInterrupts(bool lose);
    /* Called (without the lock) before every sleep moves time on: a test
     * that consumes what the board makes holds the board back there. */
    void gateSleeps(std::function<void()> gate);
    pcigrab::sim::HostMemory &memory() { return memory_; }

  private:
    enum class Kind { Container, Group, Device, Event };
    struct File {
        Kind kind;
        uint64_t count = 0; /* events */
    };
    void interrupt(uint64_t t) override;
    int ioctlLocked(File &file, unsigned long request, void *arg);
    int deviceIoctl(unsigned long request, void *arg);
    int newFile(Kind kind);
    void serviceRaised(std::unique_lock<std::mutex> &lock);
    bool isServiceThread() const { return std::this_thread::get_id() == serviceThread_; }

    const Refusal refusal_;
    std::mutex mutex_;
    std::condition_variable changed_;
    pcigrab::sim::HostMemory memory_;
    pcigrab::sim::Trace trace_;
    std::array<pcigrab::sim::FaultWindow, pcigrab::sim::kFaultCount> faults_{};
    pcigrab::sim::BoardModel model_;
    uint64_t nowUs_ = 0;
    std::map<int, File> files_;
    int nextFd_ = 100;
    std::map<void *, size_t> memoryBlocks_;
    std::map<uint64_t, uint64_t> mappings_; /* iova -> size */
    int irqFd_ = -1;
    bool masked_ = false;
    bool stalled_ = false;
    bool loseInterrupts_ = false;
    std::function<void()> sleepGate_;
    std::unique_lock<std::mutex> *held_ = nullptr; /* the lock of the call running the model */
    bool inInterrupt_ = false;
    uint64_t interruptUs_ = 0;
    std::thread::id serviceThread_;
};

} // namespace vfiotest

#endif

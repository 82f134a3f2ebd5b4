/* What the driver relies on of its host, held on both hosts: the virtual
 * host with a virtual board, and the VFIO host with the same board model
 * behind its VfioSystem. The driver is the one a host loads by name; each
 * test drives it as a host program does. The board logic of a real board
 * is not what is checked here, only that the VFIO host serves the driver
 * as the virtual host does. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "host/virtual_host.h"
#include "host_dispatch.h"
#include "hosts/vfio/vfio_host.h"
#include "pcigrab/host.h"
#include "sim_fixture.h"
#include "virtual_vfio.h"

namespace vfiotest {
namespace {

using namespace pcigrab::sim;
using pcigrab::hosts::VfioBoardConfig;
using pcigrab::hosts::VfioHost;
using simtest::driver;

constexpr int32_t kPitch = 768 * 4;
constexpr int16_t kLines = 576;
constexpr int32_t kFrames = 2;
constexpr uint64_t kCaptureBoundUs = 1'000'000;

struct ContractCase {
    HostKind host;
    int32_t type;
};

/* One board of the given type on the given host. */
class HostContract : public ::testing::TestWithParam<ContractCase> {
  protected:
    void SetUp() override { open(GetParam().host, GetParam().type); }
    void TearDown() override { close(); }

    void open(HostKind host, int32_t type)
    {
        currentHost = host;
        if (host == HostKind::Virtual) {
            session_ = Session::create();
            scope_.emplace(session_);
            BoardConfig c;
            c.type = type;
            c.pitch = kPitch;
            c.lines = kLines;
            c.bufferFrames = kFrames;
            c.hostTransferBlock = true;
            c.session = session_;
            virtualBoard_ = VirtualHost::instance().createBoard(c);
            ASSERT_NE(virtualBoard_, nullptr);
            info_ = &virtualBoard_->info();
        } else {
            system_ = std::make_unique<VirtualVfio>(type);
            ASSERT_TRUE(VfioHost::instance().useSystem(*system_));
            VfioBoardConfig c;
            c.type = type;
            c.pitch = kPitch;
            c.lines = kLines;
            c.bufferFrames = kFrames;
            std::string error;
            info_ = VfioHost::instance().open(VirtualVfio::kAddress, c, error);
            ASSERT_NE(info_, nullptr) << error;
        }
    }

    void close()
    {
        if (ctx_ != nullptr)
            driver().ExitImageBoard(ctx_);
        ctx_ = nullptr;
        if (system_ != nullptr) {
            VfioHost::instance().close(info_);
            EXPECT_FALSE(system_->stalled()) << "an interrupt was not serviced in time";
            EXPECT_EQ(system_->openFiles(), 0u);
            system_.reset();
        }
        virtualBoard_.reset();
        scope_.reset();
        session_.reset();
        info_ = nullptr;
    }

    uint64_t nowUs() const { return system_ != nullptr ? system_->nowUs() : session_->nowUs(); }

    /* The buffer target's bytes as the CPU sees them. */
    const uint8_t *buffer() const
    {
        if (system_ != nullptr)
            return VfioHost::instance().boardOf(info_)->bufferMemory();
        return VirtualHost::instance().memory().translate(info_->bufferTarget.baseAddress, kPitch * kLines);
    }

    DriverContext *initBoard()
    {
        ctx_ = driver().InitImageBoard(info_);
        EXPECT_NE(ctx_, nullptr);
        return ctx_;
    }

    /* A capture of frame 0 into the buffer, its status polled a
     * millisecond apart: the virtual microseconds it took, or 0 when it
     * was refused or did not end within the bound. */
    uint64_t captureOnce()
    {
        if (driver().CaptureSingleTo(ctx_, kTargetBuffer, 0) != 1) {
            ADD_FAILURE() << "the capture start was refused";
            return 0;
        }
        const uint64_t t0 = nowUs();
        while (driver().GetCaptureStatus(ctx_) != 0) {
            if (nowUs() - t0 > kCaptureBoundUs) {
                ADD_FAILURE() << "the capture did not end within " << kCaptureBoundUs << " us";
                return 0;
            }
            ZizirUv(1);
        }
        return nowUs() - t0;
    }

    std::shared_ptr<Session> session_;
    std::optional<SessionScope> scope_;
    std::shared_ptr<VirtualBoard> virtualBoard_;
    std::unique_ptr<VirtualVfio> system_;
    BoardInfo *info_ = nullptr;
    DriverContext *ctx_ = nullptr;
};

TEST_P(HostContract, TheTickAdvancesBySleepsOfAtLeastTheirLength)
{
    for (uint32_t ms : {1u, 2u, 20u, 30u}) {
        const uint32_t before = RavIzadAdiriDu();
        ZizirUv(ms);
        EXPECT_GE(RavIzadAdiriDu() - before, ms);
    }
}

TEST_P(HostContract, WritesReachTheBoardBeforeTheCallReturns)
{
    const uint16_t loc = info_->pciLocation;
    const uint32_t command = PCI_Input32(loc, 0x04);
    PCI_Output32(loc, 0x04, command | 0x6);
    EXPECT_EQ(PCI_Input32(loc, 0x04) & 0x6, 0x6u);
    PCI_Output32(loc, 0x04, command & ~0x6u);
    EXPECT_EQ(PCI_Input32(loc, 0x04) & 0x6, 0u);
}

TEST_P(HostContract, ACaptureIsArmedServicedAndEndedByTheHost)
{
    ASSERT_NE(initBoard(), nullptr);
    const uint64_t took = captureOnce();
    EXPECT_GT(took, 0u);
    const TransferBlock *block = info_->transfer;
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->notifyA, 0);
    EXPECT_NE(block->notifyB, 0);
    EXPECT_EQ(block->runMode, 0) << "the interrupt service ended the acquisition";
    const uint8_t *pixels = buffer();
    ASSERT_NE(pixels, nullptr);
    size_t nonzero = 0;
    for (size_t i = 0; i < static_cast<size_t>(kPitch) * kLines; ++i)
        nonzero += pixels[i] != 0;
    /* The default window fills about a quarter of the target. */
    EXPECT_GT(nonzero, static_cast<size_t>(kPitch) * kLines / 5) << "the frame reached the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostContract,
    ::testing::Values(ContractCase{HostKind::Virtual, kBoard1030}, ContractCase{HostKind::Vfio, kBoard1030},
                      ContractCase{HostKind::Virtual, kBoard1010}, ContractCase{HostKind::Vfio, kBoard1010}),
    [](const ::testing::TestParamInfo<ContractCase> &info) {
        return std::string(info.param.host == HostKind::Vfio ? "Vfio" : "Virtual") + std::to_string(info.param.type);
    });

/* The same capture on both hosts gives the same bytes. */
class BothHosts : public HostContract {
  protected:
    void SetUp() override {}
};

TEST_F(BothHosts, CaptureTheSameFrame)
{
    for (int32_t type : {kBoard1030, kBoard1010}) {
        std::vector<uint8_t> frames[2];
        for (HostKind host : {HostKind::Virtual, HostKind::Vfio}) {
            open(host, type);
            ASSERT_NE(initBoard(), nullptr);
            EXPECT_GT(captureOnce(), 0u);
            const uint8_t *pixels = buffer();
            frames[static_cast<int>(host)].assign(pixels, pixels + static_cast<size_t>(kPitch) * kLines);
            close();
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "type " << type << ": the hosts captured different bytes";
    }
}

} // namespace
} // namespace vfiotest

/* Every way a board cannot be had through VFIO gets a message that says
 * why and what to do, and leaves nothing held: no file open, no mapping,
 * no memory, no board registered. */
#include <gtest/gtest.h>

#include "hosts/vfio/vfio_host.h"
#include "virtual_vfio.h"

namespace vfiotest {
namespace {

using pcigrab::hosts::VfioBoardConfig;
using pcigrab::hosts::VfioHost;

// One way for the open to fail. The name becomes the end of the test's name, so it must be unique
// and made of letters and digits.
struct RefusalCase {
    const char *name;
    Refusal refusal;
    const char *message; /* part of the message after "PCI device 0000:03:00.0: " */
};

// The group number 7, IRQ 11 and the driver name pci-stub in these texts are what VirtualVfio
// reports, so a change there must be made here too.
const RefusalCase kRefusals[] = {
    {"NoDevice", Refusal::NoDevice, "no such device (nothing at /sys/bus/pci/devices/0000:03:00.0)"},
    {"NoIommu", Refusal::NoIommu, "no IOMMU group: the IOMMU is off or missing"},
    {"NoIommuMode", Refusal::NoIommuMode, "in VFIO's no-IOMMU mode, which gives no protection"},
    {"NoDriver", Refusal::NoDriver, "not bound to vfio-pci (it has no driver)"},
    {"BoundElsewhere", Refusal::BoundElsewhere, "bound to pci-stub, not to vfio-pci; unbind it from pci-stub"},
    {"NoVfioModule", Refusal::NoVfioModule, "no /dev/vfio/vfio: load the vfio-pci module"},
    {"NoType1", Refusal::NoType1, "VFIO offers only its no-IOMMU mode"},
    {"NoGroupFile", Refusal::NoGroupFile, "no group file /dev/vfio/7"},
    {"NoPermission", Refusal::NoPermission, "no permission to open /dev/vfio/7"},
    {"GroupOpenElsewhere", Refusal::GroupOpenElsewhere, "in use: its IOMMU group 7 is open in another program"},
    {"GroupNotViable", Refusal::GroupNotViable, "its IOMMU group 7 is not usable"},
    {"DeviceInUse", Refusal::DeviceInUse, "in use: another program has the device open"},
    {"SharedIrq", Refusal::SharedIrq, "IRQ 11 is shared with another device"},
    {"MapFails", Refusal::MapFails, "cannot map"},
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// VirtualVfio fails at the one step named by the refusal and answers the others normally, so the
// open gets as far as that step and must then undo what it had done before it.
TEST_P(Refusals, SayWhyAndLeaveTheDeviceReleased)
{
    VirtualVfio system(kBoard1030, GetParam().refusal);
    ASSERT_TRUE(VfioHost::instance().useSystem(system));
    VfioBoardConfig config;
    config.type = kBoard1030;
    std::string error;
    EXPECT_EQ(VfioHost::instance().open(VirtualVfio::kAddress, config, error), nullptr);
    // Position 0 means that the message starts with the full location, domain included.
    EXPECT_EQ(error.find("PCI device 0000:03:00.0: "), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(system.openFiles(), 0u);
    EXPECT_EQ(system.dmaMappings(), 0u);
    // This matters most for MapFails: a mapping request carries the address of memory that already
    // exists, so that memory has to be given back.
    EXPECT_EQ(system.liveMemory(), 0u);
    EXPECT_EQ(VfioHost::instance().openBoards(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vfio, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

/* A location from the user names a sysfs directory: only the exact form
 * passes, before anything is opened. */
TEST(RefusedLocations, AreNotPciLocationsAndTouchNothing)
{
    VirtualVfio system;
    ASSERT_TRUE(VfioHost::instance().useSystem(system));
    VfioBoardConfig config;
    config.type = kBoard1030;
    // In order: empty, no function, a path after a valid location, a relative path, device 0x20
    // (the highest is 0x1f), function 8 (the highest is 7), a domain of five digits, a digit that
    // is not hexadecimal, and a trailing space.
    for (const char *bad : {"", "0000:03:00", "0000:03:00.0/../../x", "../03:00.0", "0000:03:20.0", "0000:03:00.8",
                            "00000:03:00.0", "0000:g3:00.0", "0000:03:00.0 "}) {
        std::string error;
        EXPECT_EQ(VfioHost::instance().open(bad, config, error), nullptr) << bad;
        EXPECT_NE(error.find("is not a PCI location"), std::string::npos) << bad << ": " << error;
    }
    std::string error;
    // The location is valid this time, so the type alone causes the refusal.
    config.type = 4242;
    EXPECT_EQ(VfioHost::instance().open(VirtualVfio::kAddress, config, error), nullptr);
    EXPECT_EQ(error, "board type 4242 is not one of the family");
    EXPECT_EQ(system.openFiles(), 0u);
}

TEST(OpenBoards, ReleaseEverythingOnCloseAndOpenAgain)
{
    VirtualVfio system;
    ASSERT_TRUE(VfioHost::instance().useSystem(system));
    VfioBoardConfig config;
    config.type = kBoard1030;
    // The second round would fail on anything left by the first: VirtualVfio, for one, answers
    // -EBUSY while a group file is still open.
    for (int round = 0; round < 2; ++round) {
        std::string error;
        // The short form without a domain means domain 0000, so it names the same device as
        // kAddress.
        BoardInfo *info = VfioHost::instance().open("03:00.0", config, error);
        ASSERT_NE(info, nullptr) << error;
        EXPECT_EQ(info->pciLocation, VirtualVfio::kLocation);
        EXPECT_EQ(system.dmaMappings(), 2u);
        EXPECT_TRUE(system.interruptRouted());
        // The refused open must not disturb the board already open, which still closes normally
        // below.
        EXPECT_EQ(VfioHost::instance().open(VirtualVfio::kAddress, config, error), nullptr);
        EXPECT_EQ(error, "PCI device 0000:03:00.0: already open in this program");
        EXPECT_TRUE(VfioHost::instance().close(info));
        EXPECT_EQ(system.openFiles(), 0u);
        EXPECT_EQ(system.dmaMappings(), 0u);
        EXPECT_EQ(system.liveMemory(), 0u);
        EXPECT_FALSE(system.interruptRouted());
    }
    // A null record is refused with false.
    EXPECT_FALSE(VfioHost::instance().close(nullptr));
}

} // namespace
} // namespace vfiotest

/* A PCI location as sysfs names it, domain:bus:device.function in hex
 * ("0000:03:00.0"). Only that exact form is accepted, so a name from the
 * user can never reach outside /sys/bus/pci/devices. */
#ifndef PCIGRAB_HOSTS_PCI_ADDRESS_H
#define PCIGRAB_HOSTS_PCI_ADDRESS_H

#include <cstdint>
#include <string>

namespace pcigrab::hosts {

struct PciAddress {
    uint16_t domain = 0;
    uint8_t bus = 0;
    uint8_t device = 0;   /* 0-31 */
    uint8_t function = 0; /* 0-7 */

    /* The driver's location: bits 0-4 device, 5-12 bus. */
    uint16_t location() const { return static_cast<uint16_t>(bus << 5 | device); }
    std::string text() const;
    std::string sysfsPath() const { return "/sys/bus/pci/devices/" + text(); }
};

/* False when text is not of the form dddd:bb:dd.f (a shorter bb:dd.f
 * means domain 0). */
bool parsePciAddress(const std::string &text, PciAddress &out);

} // namespace pcigrab::hosts

#endif

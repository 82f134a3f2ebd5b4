/*
 * Converts a PCI location between text and numbers: parsePciAddress checks length and separators,
 * then reads the fields with hexField, and text prints the full form in lower case.
 */
#include "hosts/vfio/pci_address.h"

#include <cstdio>

namespace pcigrab::hosts {

namespace {

/* `digits` hex digits of text from pos, exactly. */
bool hexField(const std::string &text, size_t pos, size_t digits, uint32_t &value)
{
    if (pos + digits > text.size())
        return false;
    value = 0;
    for (size_t i = pos; i < pos + digits; ++i) {
        const char c = text[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        // "1f" goes 1, then 1 * 16 + 15 = 31.
        value = value * 16 + d;
    }
    return true;
}

} // namespace

std::string PciAddress::text() const
{
    // Even a three-digit function makes 14 characters and a terminator, which fit.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%u", domain, bus, device, function);
    return buf;
}

bool parsePciAddress(const std::string &text, PciAddress &out)
{
    // Seven characters is the length of the short form: "03:00.0" becomes "0000:03:00.0".
    const std::string full = text.size() == 7 ? "0000:" + text : text;
    uint32_t domain = 0, bus = 0, device = 0, function = 0;
    if (full.size() != 12 || full[4] != ':' || full[7] != ':' || full[10] != '.')
        return false;
    // Two hex digits can exceed a device number's five bits: "1f" passes, "20" is refused. out is
    // written after all checks, so a failure leaves it unchanged.
    if (!hexField(full, 0, 4, domain) || !hexField(full, 5, 2, bus) || !hexField(full, 8, 2, device) ||
        !hexField(full, 11, 1, function) || device > 31 || function > 7)
        return false;
    out.domain = static_cast<uint16_t>(domain);
    out.bus = static_cast<uint8_t>(bus);
    out.device = static_cast<uint8_t>(device);
    out.function = static_cast<uint8_t>(function);
    return true;
}

} // namespace pcigrab::hosts

/* What the readers' fuzz targets share: a finding reported and aborted,
 * the input as a file, and the check that a message is one printable
 * line. */
#ifndef PCIGRAB_FUZZ_HARNESS_H
#define PCIGRAB_FUZZ_HARNESS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fuzzharness {

/* A finding: one line that scripts/test-extra picks out, then abort. */
[[noreturn]] inline void finding(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "pcigrab fuzz finding: %s: %s\n", what, detail.c_str());
    std::abort();
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

/* The input as a file open for reading; null for an empty input. */
inline File inputFile(const uint8_t *data, size_t size)
{
    if (size == 0)
        return File(nullptr, std::fclose);
    return File(fmemopen(const_cast<uint8_t *>(data), size, "rb"), std::fclose);
}

/* A finding unless the message is printable ASCII, one line of it. */
inline void checkPrintable(const std::string &message)
{
    for (char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            finding("a message with a byte that is not printable", message);
}

} // namespace fuzzharness

#endif

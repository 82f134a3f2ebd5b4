/* libFuzzer target over one reader of the virtual board's picture files:
 * readPng or readY4m (the macro PCIGRAB_FUZZ_READER names it), given the input as the file.
 *
 * Beyond what the sanitizers see, a finding is a picture accepted outside
 * the limits the board keeps, or a refusal whose message does not say what
 * is wrong in one printable line: empty, ending in an empty reason "()",
 * or with a byte that is not printable ASCII (the file's own bytes). */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "harness.h"
#include "pictures/picture_file.h"
#include "pictures/picture_readers.h"

namespace {

using fuzzharness::finding;
using pcigrab::sim::PictureFile;

void checkMessage(const std::string &error)
{
    if (error.empty())
        finding("a refusal without a message", "");
    if (error.size() >= 2 && error.compare(error.size() - 2, 2, "()") == 0)
        finding("a refusal with an empty reason", error);
    fuzzharness::checkPrintable(error);
}

void checkPicture(const PictureFile &p)
{
    if (p.width() < 1 || p.height() < 1 || p.width() > PictureFile::kMaxSide || p.height() > PictureFile::kMaxSide)
        finding("a picture outside the sides the board takes",
                std::to_string(p.width()) + " x " + std::to_string(p.height()));
    const uint64_t bytes =
        uint64_t{3} * static_cast<uint64_t>(p.width()) * static_cast<uint64_t>(p.height()) * p.frames();
    if (p.frames() == 0 || bytes > PictureFile::kMaxDecodedBytes)
        finding("a picture outside the frames the board keeps", std::to_string(p.frames()) + " frames");
    if (p.kind().empty())
        finding("a picture without a kind", "");
    /* Every row of every frame is there: the last pixel of each frame. */
    unsigned sum = 0;
    for (uint32_t f = 0; f < p.frames(); ++f)
        sum += p.pixel(f, p.width() - 1, p.height() - 1).r;
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzharness::File file = fuzzharness::inputFile(data, size);
    if (!file)
        return 0;
    std::string error;
    std::shared_ptr<const PictureFile> picture = pcigrab::sim::readers::PCIGRAB_FUZZ_READER(file.get(), &error);
    if (picture)
        checkPicture(*picture);
    else
        checkMessage(error);
    return 0;
}

/* A PNG file from anywhere, rebuilt plain before a decoder that is not
 * written for such files sees it (stb_image, in the Windows build): its
 * chunks walked within the file, its image data inflated by zlib only as
 * far as the picture's rows need, and written again as the signature, the
 * header, one image data chunk of exactly those rows and the end. What the
 * decoder reads then is well formed and no larger than its picture. */
#ifndef PCIGRAB_SIM_PICTURES_PNG_PLAIN_H
#define PCIGRAB_SIM_PICTURES_PNG_PLAIN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture_readers.h"

namespace pcigrab::sim::readers {

/* The bytes of the filtered rows of a picture (a filter byte per row, the
 * seven passes of an interlaced one), of channels samples of depth bits. */
uint64_t filteredRowBytes(uint32_t width, uint32_t height, unsigned channels, unsigned depth, bool interlaced);

/* The file rebuilt plain into *plain; false and a message when its chunks
 * run past its end, or its image data are cut short or do not inflate.
 * Ancillary chunks are read past: nothing of them is kept. The header (size, depth, colour type) is the caller's to
 * check first. */
bool rebuildPlainPng(const std::vector<uint8_t> &file, unsigned channels, std::vector<uint8_t> *plain,
                     std::string *error);

} // namespace pcigrab::sim::readers

#endif

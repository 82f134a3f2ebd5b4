/* The two readers behind readPictureFile, each given the file open at its
 * first byte. Each answers null and a message when the file is not one it
 * can give the board. */
#ifndef PCIGRAB_SIM_PICTURES_PICTURE_READERS_H
#define PCIGRAB_SIM_PICTURES_PICTURE_READERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/picture_file.h"

namespace pcigrab::sim::readers {

std::shared_ptr<const PictureFile> readPng(std::FILE *file, std::string *error);
std::shared_ptr<const PictureFile> readY4m(std::FILE *file, std::string *error);

/* The start of a PNG file (signature, header chunk: kPngHeaderBytes) read
 * before anything is decoded: a message unless it is whole and of a size,
 * colour type and depth the board shows (8- or 16-bit grey or RGB). */
constexpr size_t kPngHeaderBytes = 8 + 4 + 4 + 4 + 4 + 1 + 1;
bool checkPngHeader(const uint8_t *head, size_t size, std::string *error);

/* A decoded PNG as the board's picture: width x height pixels of channels
 * (1 grey, 3 RGB) samples of depth 8 or 16 bits (16-bit ones in the host's
 * byte order, kept by their upper 8 bits). */
std::shared_ptr<const PictureFile> pngPicture(int32_t width, int32_t height, int channels, int depth,
                                              const uint8_t *samples);

/* Text from a file as a message quotes it: printable ASCII as it stands,
 * any other byte as \xNN, and no more than kMaxQuoted bytes of it (then
 * "..."), so that a file cannot break a message's one line or send a
 * terminal its control sequences. */
constexpr size_t kMaxQuoted = 40;
std::string quoted(const std::string &text);

/* A message unless the picture's size and its frames fit the limits. */
bool checkSize(int64_t width, int64_t height, uint64_t frames, std::string *error);

} // namespace pcigrab::sim::readers

#endif

/* The two readers behind readPictureFile, each given the file open at its
 * first byte. Each answers null and a message when the file is not one it
 * can give the board. */
#ifndef PCIGRAB_SIM_PICTURES_PICTURE_READERS_H
#define PCIGRAB_SIM_PICTURES_PICTURE_READERS_H

#include <cstdio>
#include <memory>
#include <string>

#include "pictures/picture_file.h"

namespace pcigrab::sim::readers {

std::shared_ptr<const PictureFile> readPng(std::FILE *file, std::string *error);
std::shared_ptr<const PictureFile> readY4m(std::FILE *file, std::string *error);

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

/* Pictures from files: a host developer's own still picture or video as the
 * signal of an input, in place of a test picture.
 *
 * A file is read and checked whole before the board runs, and its frames
 * are kept decoded as the board's 8-bit R, G, B; from then on it goes
 * through the board as a test picture does (levels, pixel formats, window,
 * fields), without the position code. What is read:
 *
 *   PNG, 8- or 16-bit grey or RGB    the samples; 16-bit ones keep their
 *                                     upper 8 bits (v >> 8), so a 10-bit
 *                                     capture written as PNG reads back
 *                                     as the board digitised it
 *   YUV4MPEG2 Cmono                   grey, the samples as they stand
 *   YUV4MPEG2 Cmono16                 grey, 16-bit little-endian samples
 *                                     >> 8 (as the PNG)
 *   YUV4MPEG2 C444                    Y'CbCr 4:4:4, BT.601 studio range,
 *                                     to R, G, B by fromYcbcr (below)
 *
 * These are the forms `pcigrab-sim capture --video` writes. A video's
 * frame header, rate, interlacing and aspect tags are read past: each
 * picture of the file is one frame (two fields) of the signal.
 *
 * Placement: no scaling. The file's picture is centred in the active
 * picture, its top rounded up to an even line so that the file's first
 * line lies in the first field; what it does not cover is black, and what
 * lies outside the active picture is cut off. */
#ifndef PCIGRAB_SIM_PICTURES_PICTURE_FILE_H
#define PCIGRAB_SIM_PICTURES_PICTURE_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pictures/test_pattern.h"

namespace pcigrab::sim {

/* What a video shows after its last frame. */
enum class PictureEnd : uint8_t {
    Loop, /* the first frame again, and so on */
    Hold, /* the last frame, for good */
};

class PictureFile {
  public:
    /* The largest file the board takes: sides of at most 4096 pixels, and
     * all frames decoded at most 128 MiB (3 bytes a pixel). */
    static constexpr int32_t kMaxSide = 4096;
    static constexpr size_t kMaxDecodedBytes = size_t{128} << 20;

    PictureFile(int32_t width, int32_t height, std::string kind)
        : width_(width), height_(height), kind_(std::move(kind))
    {
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t frames() const { return static_cast<uint32_t>(frames_.size()); }
    /* "8-bit RGB PNG", "YUV4MPEG2 C444 video of 3 frames" */
    const std::string &kind() const { return kind_; }

    /* The file's frame shown in the n-th frame since it began to play. */
    uint32_t frameAt(uint32_t n, PictureEnd end) const;

    /* Row y (0 .. height - 1) of a frame. */
    const Rgb *row(uint32_t frame, int32_t y) const
    {
        return frames_[frame].data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }
    Rgb pixel(uint32_t frame, int32_t x, int32_t y) const { return row(frame, y)[x]; }

    /* For the readers: a new frame of width x height pixels to fill. */
    std::vector<Rgb> &addFrame();
    void setKind(std::string kind) { kind_ = std::move(kind); }

  private:
    int32_t width_, height_;
    std::string kind_;
    std::vector<std::vector<Rgb>> frames_;
};

/* Reads and checks a whole picture file. Null, and a one-line message in
 * *error (without the path), when it is missing, unreadable, neither a PNG
 * nor a YUV4MPEG2 video, of size zero, of a kind the board cannot show,
 * cut short, or larger than the limits above. */
std::shared_ptr<const PictureFile> readPictureFile(const std::string &path, std::string *error);

/* Y'CbCr (BT.601 studio range) to R, G, B, the inverse of the conversion
 * `--video` writes (Y = 16 + ((66 R + 129 G + 25 B + 128) >> 8), ...):
 *   R = clamp((298 (Y - 16) + 409 (Cr - 128) + 128) >> 8)
 *   G = clamp((298 (Y - 16) - 100 (Cb - 128) - 208 (Cr - 128) + 128) >> 8)
 *   B = clamp((298 (Y - 16) + 516 (Cb - 128) + 128) >> 8)
 * and where that colour does not convert back to the same Y'CbCr, the
 * first colour within 2 steps per channel that does (fewest steps first,
 * then red, green, blue from -2 to +2): so every colour that `--video`
 * wrote reads back as one that writes the same samples again. */
Rgb fromYcbcr(uint8_t y, uint8_t cb, uint8_t cr);

/* Where a file's picture stands in the active picture: its top left
 * corner, in active pixels and frame lines (negative when it is larger and
 * cut). */
struct FilePlace {
    int32_t x, y;
};
FilePlace placeFile(ActiveSize size, int32_t width, int32_t height);

/* The lines of one field of a file's frame, as FieldWindow gives those of a
 * test picture: count pixels from active x0 of any frame line y, levels
 * applied, packed in `layout`. The file must outlive the window. */
class FileWindow {
  public:
    FileWindow(const PictureFile &file, uint32_t frame, ActiveSize size, int32_t x0, int32_t count, Levels levels,
               PixelLayout layout);

    /* Frame line y into dst (count * bytesPerPixel(layout) bytes). */
    void render(int32_t y, uint8_t *dst) const;

  private:
    const PictureFile &file_;
    uint32_t frame_;
    PixelLayout layout_;
    size_t bpp_;
    size_t count_;
    int32_t lines_;     /* active frame lines */
    FilePlace place_;   /* the file's corner in the active picture */
    size_t before_ = 0; /* blank pixels before the file's part of a line */
    size_t inside_ = 0; /* pixels taken from the file */
    int32_t fileX_ = 0; /* the file's column of the first of them */
    uint8_t blank_[4] = {};
    uint8_t level_[256]; /* a channel after the level controls */
};

} // namespace pcigrab::sim

#endif

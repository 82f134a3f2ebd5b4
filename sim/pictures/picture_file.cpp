/*
 * Loads a picture or video file and draws its frames, centred on the active picture, as packed
 * board pixels. readPictureFile chooses a reader by the file's first bytes, not its name, and
 * failures come back as a null pointer with a text in *error. For drawing, the FileWindow
 * constructor works out once what all lines share: the blank pixel, the level table and the
 * horizontal overlap of window and file. render then only has to find the file row for a line and
 * fill the buffer from left to right.
 */
#include "pictures/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pictures/picture_readers.h"

namespace pcigrab::sim {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kY4mSignature[] = "YUV4MPEG2";

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// got is tested first so that a file shorter than the signature is never compared beyond the bytes
// read.
bool startsWith(const char *head, size_t got, const char *signature)
{
    const size_t n = std::strlen(signature);
    return got >= n && std::memcmp(head, signature, n) == 0;
}

struct Ycbcr601 {
    int y, cb, cr;
    bool operator==(const Ycbcr601 &o) const { return y == o.y && cb == o.cb && cr == o.cr; }
};

int clampChannel(int v)
{
    return std::clamp(v, 0, 255);
}

// BT.601 studio range in integers with 8 fraction bits; adding 128 rounds. White (255, 255, 255)
// gives y = 16 + (56228 >> 8) = 235. The chroma weights sum to zero, so greys get cb = cr = 128.
Ycbcr601 toYcbcr601(int r, int g, int b)
{
    return {16 + ((66 * r + 129 * g + 25 * b + 128) >> 8), 128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8),
            128 + ((112 * r - 94 * g - 18 * b + 128) >> 8)};
}

/* n pixels of a file's row, levels applied, packed: one loop per layout,
 * so that the packing is no branch per pixel. */
template <PixelLayout Layout> void packRow(const Rgb *src, size_t n, const uint8_t *level, uint8_t *dst)
{
    constexpr size_t kBytes = bytesPerPixel(Layout);
    for (size_t i = 0; i < n; ++i, dst += kBytes) {
        const Rgb p{level[src[i].r], level[src[i].g], level[src[i].b]};
        packPixel(Layout, p, dst);
    }
}

} // namespace

// With three frames, n = 7 gives frame 1 when looping and the last frame, 2, otherwise. The early
// return also keeps a count of zero away from the modulo.
uint32_t PictureFile::frameAt(uint32_t n, PictureEnd end) const
{
    const uint32_t count = frames();
    if (count <= 1)
        return 0;
    return end == PictureEnd::Loop ? n % count : std::min(n, count - 1);
}

// The new frame starts out black. width_ and height_ must be set before, as they fix its size.
std::vector<Rgb> &PictureFile::addFrame()
{
    frames_.emplace_back(static_cast<size_t>(width_) * static_cast<size_t>(height_), Rgb{0, 0, 0});
    return frames_.back();
}

namespace readers {

// Makes text from a file printable: a newline becomes \x0A. The backslash is escaped too, so that
// an escape in the result cannot be mistaken for original text. kMaxQuoted limits the input bytes
// taken, not the length of the result.
std::string quoted(const std::string &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMaxQuoted; ++i) {
        // Unsigned, so that bytes from 0x80 up give valid indexes into kHex.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (text.size() > kMaxQuoted)
        out += "...";
    return out;
}

bool checkSize(int64_t width, int64_t height, uint64_t frames, std::string *error)
{
    // Must come before the casts to unsigned below, where a negative side would turn into a huge
    // one.
    if (width <= 0 || height <= 0) {
        *error = "the picture has a size of zero (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (width > PictureFile::kMaxSide || height > PictureFile::kMaxSide) {
        *error = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; the virtual board takes at most " + std::to_string(PictureFile::kMaxSide) + " a side";
        return false;
    }
    // Three bytes a pixel, as Rgb stores them: one 768 x 576 frame takes 1327104 bytes.
    const uint64_t bytes = uint64_t{3} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * frames;
    if (bytes > PictureFile::kMaxDecodedBytes) {
        *error = std::to_string(frames) + " frames of " + std::to_string(width) + " x " + std::to_string(height) +
                 " decode to more than the " + std::to_string(PictureFile::kMaxDecodedBytes >> 20) +
                 " MiB of pictures the virtual board keeps; use fewer frames";
        return false;
    }
    return true;
}

} // namespace readers

std::shared_ptr<const PictureFile> readPictureFile(const std::string &path, std::string *error)
{
    // The C standard does not oblige fopen to set errno; clearing it keeps a stale value out of
    // the message.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = std::string("cannot open it: ") + (errno != 0 ? std::strerror(errno) : "unknown error");
        return nullptr;
    }
    char head[16];
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    if (got == 0) {
        *error = std::ferror(file.get()) ? std::string("cannot read it: ") + std::strerror(errno)
                                         : std::string("the file is empty");
        return nullptr;
    }
    // The readers get the file from its start, signature included.
    std::rewind(file.get());
    if (startsWith(head, got, kPngSignature))
        return readers::readPng(file.get(), error);
    if (startsWith(head, got, kY4mSignature))
        return readers::readY4m(file.get(), error);
    *error = "neither a PNG picture nor a YUV4MPEG2 video";
    return nullptr;
}

// Finds an RGB pixel that toYcbcr601 turns back into exactly y, cb, cr, where there is one nearby.
// The plain inverse is tried first; rounding and clamping can make it miss, and then its
// neighbours are searched.
Rgb fromYcbcr(uint8_t y, uint8_t cb, uint8_t cr)
{
    const int c = y - 16, d = cb - 128, e = cr - 128;
    const int r = clampChannel((298 * c + 409 * e + 128) >> 8);
    const int g = clampChannel((298 * c - 100 * d - 208 * e + 128) >> 8);
    const int b = clampChannel((298 * c + 516 * d + 128) >> 8);
    const Ycbcr601 want{y, cb, cr};
    if (toYcbcr601(r, g, b) == want)
        return Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    // Steps is the summed change over the three channels, at most 3 * 2 = 6. Going through it in
    // rising order makes the first match one of the closest.
    for (int steps = 1; steps <= 6; ++steps) {
        for (int dr = -2; dr <= 2; ++dr) {
            for (int dg = -2; dg <= 2; ++dg) {
                for (int db = -2; db <= 2; ++db) {
                    if (std::abs(dr) + std::abs(dg) + std::abs(db) != steps)
                        continue;
                    const int r2 = r + dr, g2 = g + dg, b2 = b + db;
                    // clampChannel serves as a range test here: a value it would change is no
                    // valid channel.
                    if (r2 != clampChannel(r2) || g2 != clampChannel(g2) || b2 != clampChannel(b2))
                        continue;
                    if (toYcbcr601(r2, g2, b2) == want)
                        return Rgb{static_cast<uint8_t>(r2), static_cast<uint8_t>(g2), static_cast<uint8_t>(b2)};
                }
            }
        }
    }
    // Some triples have no RGB equivalent. y = 255 with neutral chroma clamps to white, which
    // converts back to 235, and no neighbour is brighter; the clamped value is then the answer.
    return Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// Centres the file: 640 x 480 on 768 x 576 lands at (64, 48). A larger file gets negative offsets
// and is cropped on both sides.
FilePlace placeFile(ActiveSize size, int32_t width, int32_t height)
{
    const int32_t x = (size.pixels - width) / 2;
    int32_t y = (size.lines - height) / 2;
    // A height of 478 gives y = 49, moved to 50. Comparing with zero rather than 1 also catches
    // negative odd values, whose remainder is -1.
    if (y % 2 != 0)
        y += 1; /* the file's first line in the first field */
    return FilePlace{x, y};
}

FileWindow::FileWindow(const PictureFile &file, uint32_t frame, ActiveSize size, int32_t x0, int32_t count,
                       Levels levels, PixelLayout layout)
    : file_(file), frame_(frame), layout_(layout), bpp_(bytesPerPixel(layout)),
      count_(static_cast<size_t>(std::max(count, 0))), lines_(size.lines),
      place_(placeFile(size, file.width(), file.height()))
{
    // Blank pixels go through the levels too, so an offset changes them just as it changes black
    // in the file.
    packPixel(layout, applyLevels(Rgb{0, 0, 0}, levels), blank_);
    // The levels treat each channel alike and separately, so one table made from red serves all
    // three.
    for (int v = 0; v < 256; ++v)
        level_[v] = applyLevels(Rgb{static_cast<uint8_t>(v), 0, 0}, levels).r;
    /* Active pixels that the file covers, and the window's part of them. */
    const int64_t from = std::max<int64_t>({int64_t{x0}, 0, int64_t{place_.x}});
    // Summed in 64 bits, as x0 + count may not fit in 32.
    const int64_t to = std::min<int64_t>(
        {int64_t{x0} + static_cast<int64_t>(count_), int64_t{size.pixels}, int64_t{place_.x} + file.width()});
    // For a 640-pixel-wide file placed at x = 64, a window with x0 = 0 and count = 768 gives
    // before_ = 64, inside_ = 640 and fileX_ = 0. With x0 = 100 and count = 50 it gives 0, 50 and
    // 36.
    if (from < to) {
        before_ = static_cast<size_t>(from - x0);
        inside_ = static_cast<size_t>(to - from);
        fileX_ = static_cast<int32_t>(from - place_.x);
    }
}

// Always writes count_ pixels, so dst needs count_ * bpp_ bytes. A line the file does not reach is
// blank throughout.
void FileWindow::render(int32_t y, uint8_t *dst) const
{
    const int32_t fileY = y - place_.y;
    const bool covered = y >= 0 && y < lines_ && fileY >= 0 && fileY < file_.height() && inside_ != 0;
    const size_t before = covered ? before_ : count_;
    for (size_t i = 0; i < before; ++i, dst += bpp_)
        std::memcpy(dst, blank_, bpp_);
    if (!covered)
        return;
    // Taken only once covered is known to be true; otherwise fileY could lie outside the file.
    const Rgb *src = file_.row(frame_, fileY) + fileX_;
    switch (layout_) {
    case PixelLayout::Grey8:
        packRow<PixelLayout::Grey8>(src, inside_, level_, dst);
        break;
    case PixelLayout::Grey10:
        packRow<PixelLayout::Grey10>(src, inside_, level_, dst);
        break;
    case PixelLayout::Rgb24:
        packRow<PixelLayout::Rgb24>(src, inside_, level_, dst);
        break;
    case PixelLayout::Rgb32:
        packRow<PixelLayout::Rgb32>(src, inside_, level_, dst);
        break;
    }
    // packRow advances its own copy of dst, so the pointer is moved past the file's pixels here.
    dst += inside_ * bpp_;
    for (size_t i = before_ + inside_; i < count_; ++i, dst += bpp_)
        std::memcpy(dst, blank_, bpp_);
}

} // namespace pcigrab::sim

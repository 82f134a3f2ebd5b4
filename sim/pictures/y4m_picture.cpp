/* Videos from YUV4MPEG2 files: a header line of tags, then per frame a
 * line that begins "FRAME" and the frame's planes. Every frame is read and
 * decoded before the board runs; a frame cut short refuses the file. */
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/picture_readers.h"

namespace pcigrab::sim::readers {

namespace {

constexpr size_t kMaxLine = 4096; /* a header or frame line, tags and all */

enum class Colour { Mono, Mono16, Ycbcr444 };

struct Header {
    int64_t width = 0, height = 0;
    Colour colour = Colour::Ycbcr444;
};

/* One line up to its '\n' (not kept); false at the end of the file or for
 * a line without an end. *atEnd tells the end of the file before any byte. */
bool readLine(std::FILE *file, std::string *line, bool *atEnd)
{
    line->clear();
    *atEnd = false;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (line->size() >= kMaxLine)
            return false;
        line->push_back(static_cast<char>(c));
    }
    if (c == EOF) {
        *atEnd = line->empty();
        return false;
    }
    return true;
}

bool parseNumber(const std::string &text, int64_t *value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoll(text);
    return true;
}

bool parseHeader(const std::string &line, Header *h, std::string *error)
{
    bool haveWidth = false, haveHeight = false;
    std::string colour = "420jpeg"; /* what a header without a C tag means */
    size_t at = line.find(' ');
    while (at != std::string::npos) {
        const size_t next = line.find(' ', at + 1);
        const std::string tag = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        if (tag.empty())
            continue;
        const std::string value = tag.substr(1);
        if (tag[0] == 'W' || tag[0] == 'H') {
            int64_t v = 0;
            if (!parseNumber(value, &v)) {
                *error = "a YUV4MPEG2 header with a bad size tag '" + quoted(tag) + "'";
                return false;
            }
            (tag[0] == 'W' ? h->width : h->height) = v;
            (tag[0] == 'W' ? haveWidth : haveHeight) = true;
        } else if (tag[0] == 'C') {
            colour = value;
        }
    }
    if (!haveWidth || !haveHeight) {
        *error = "a YUV4MPEG2 header without its W and H tags";
        return false;
    }
    if (colour == "mono")
        h->colour = Colour::Mono;
    else if (colour == "mono16")
        h->colour = Colour::Mono16;
    else if (colour == "444")
        h->colour = Colour::Ycbcr444;
    else {
        *error = "a YUV4MPEG2 video in C" + quoted(colour) +
                 ": the board shows Cmono, Cmono16 and C444 (ffmpeg: -pix_fmt gray, gray16le or yuv444p)";
        return false;
    }
    return true;
}

size_t frameBytes(const Header &h)
{
    const size_t pixels = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
    return h.colour == Colour::Mono ? pixels : h.colour == Colour::Mono16 ? 2 * pixels : 3 * pixels;
}

void decodeFrame(const Header &h, const uint8_t *planes, std::vector<Rgb> &out)
{
    const size_t pixels = out.size();
    switch (h.colour) {
    case Colour::Mono:
        for (size_t i = 0; i < pixels; ++i)
            out[i] = Rgb{planes[i], planes[i], planes[i]};
        return;
    case Colour::Mono16:
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t v = planes[2 * i + 1]; /* the upper 8 of a little-endian 16 */
            out[i] = Rgb{v, v, v};
        }
        return;
    case Colour::Ycbcr444:
        for (size_t i = 0; i < pixels; ++i)
            out[i] = fromYcbcr(planes[i], planes[pixels + i], planes[2 * pixels + i]);
        return;
    }
}

/* The frames the rest of the file holds at least, each with a FRAME line
 * of its own, within the limits: a file too large is refused before a
 * frame is decoded. */
bool checkFramesFit(std::FILE *file, const Header &h, size_t bytes, std::string *error)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        *error = "a YUV4MPEG2 video larger than the virtual board reads";
        return false;
    }
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) {
        *error = "a YUV4MPEG2 video larger than the virtual board reads";
        return false;
    }
    const uint64_t frames = static_cast<uint64_t>(end - here) / (bytes + 6);
    return checkSize(h.width, h.height, std::max<uint64_t>(frames, 1), error);
}

const char *colourName(Colour c)
{
    return c == Colour::Mono ? "Cmono" : c == Colour::Mono16 ? "Cmono16" : "C444";
}

} // namespace

std::shared_ptr<const PictureFile> readY4m(std::FILE *file, std::string *error)
{
    std::string line;
    bool atEnd = false;
    if (!readLine(file, &line, &atEnd) || line.rfind("YUV4MPEG2 ", 0) != 0) {
        *error = "a YUV4MPEG2 video without a whole header line";
        return nullptr;
    }
    Header h;
    if (!parseHeader(line, &h, error) || !checkSize(h.width, h.height, 1, error))
        return nullptr;
    const size_t bytes = frameBytes(h);
    if (!checkFramesFit(file, h, bytes, error))
        return nullptr;
    std::vector<uint8_t> planes(bytes);
    auto picture = std::make_shared<PictureFile>(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), "");
    uint64_t count = 0;
    for (;;) {
        if (!readLine(file, &line, &atEnd)) {
            if (atEnd)
                break;
            *error = "frame " + std::to_string(count) + " of the YUV4MPEG2 video is cut short in its FRAME line";
            return nullptr;
        }
        if (line.rfind("FRAME", 0) != 0) {
            *error = "frame " + std::to_string(count) + " of the YUV4MPEG2 video does not begin with FRAME";
            return nullptr;
        }
        if (!checkSize(h.width, h.height, count + 1, error))
            return nullptr;
        const size_t got = std::fread(planes.data(), 1, bytes, file);
        if (got != bytes) {
            *error = "frame " + std::to_string(count) + " of the YUV4MPEG2 video is cut short: " + std::to_string(got) +
                     " of its " + std::to_string(bytes) + " bytes";
            return nullptr;
        }
        decodeFrame(h, planes.data(), picture->addFrame());
        ++count;
    }
    if (std::ferror(file)) {
        *error = "cannot read it";
        return nullptr;
    }
    if (count == 0) {
        *error = "a YUV4MPEG2 video without a frame";
        return nullptr;
    }
    picture->setKind(std::string("YUV4MPEG2 ") + colourName(h.colour) + " video of " + std::to_string(count) +
                     (count == 1 ? " frame" : " frames"));
    return picture;
}

} // namespace pcigrab::sim::readers

/* The named fields of BoardInfo by byte offset, for code that holds the
 * record as its 1520 little-endian bytes (the 64-bit client) and for the
 * bridge, which lets a client write only these fields, never the two
 * pointers or the reserved bytes. The offsets are those of
 * pcigrab/records.h; the bridge's build holds them against the record with
 * static_asserts (board_fields_check.h). */
#ifndef PCIGRAB_BRIDGE_BOARD_FIELDS_H
#define PCIGRAB_BRIDGE_BOARD_FIELDS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pcigrab::bridge {

// One row describes one element; the whole field spans size * count bytes. For videoParam that is
// 4 * 45 = 180 bytes from 640, which ends at 820, where captureParam begins.
struct FieldInfo {
    const char *name;
    uint16_t offset;
    uint8_t size; /* 1, 2 or 4 bytes */
    bool isSigned;
    bool writable;  /* false: a pointer of the bridge's process */
    uint16_t count; /* elements of an array (1: not an array) */
};

// Bytes that no row covers, such as 0 and 1, cannot be written by a client. A row with writable
// false still resolves by name, but writableRange() refuses its bytes.
constexpr FieldInfo kBoardFields[] = {
    {"signature", 2, 2, true, true, 1},
    {"boardType", 4, 4, true, true, 1},
    {"pciLocation", 142, 2, false, true, 1},
    {"memoryBase", 148, 4, false, true, 1},
    {"irqNumber", 160, 1, false, true, 1},
    {"boardFlags", 180, 4, false, true, 1},
    {"optionBits", 184, 1, false, true, 1},
    {"slotCode", 268, 2, false, true, 1},
    {"captureBits", 270, 1, false, true, 1},
    {"captureBytes", 271, 1, false, true, 1},
    {"videoParam", 640, 4, true, true, 45},
    {"captureParam", 820, 4, true, true, 76},
    {"activeTarget", 1124, 4, true, true, 1},
    {"framesDone", 1128, 4, true, true, 1},
    {"windowFlags", 1132, 1, false, true, 1},
    {"windowDirty", 1136, 2, true, true, 1},
    {"acqMode", 1138, 1, false, true, 1},
    {"ringMode", 1139, 1, false, true, 1},
    {"halfFrameTime", 1140, 1, false, true, 1},
    {"frameTimeMs", 1142, 2, true, true, 1},
    {"ringStart", 1152, 4, true, true, 1},
    {"captureStartTick", 1416, 4, true, true, 1},
    {"firstFrameIndex", 1464, 4, true, true, 1},
    {"secondBase", 1468, 4, false, true, 1},
    {"secondRegionFrames", 1476, 4, true, true, 1},
    {"blockSize", 1484, 4, true, true, 1},
    {"blockList", 1488, 4, false, false, 1},
    {"transfer", 1496, 4, false, false, 1},
    {"noWaitFlag", 1501, 1, true, true, 1},
    {"extSync", 1518, 2, true, true, 1},
};

/* The rectangle and the target blocks, reached as "sourceRect.left" or
 * "bufferTarget.rect.top". */
constexpr FieldInfo kRectFields[] = {
    {"left", 0, 4, true, true, 1},
    {"top", 4, 4, true, true, 1},
    {"right", 8, 4, true, true, 1},
    {"bottom", 12, 4, true, true, 1},
};
// Offsets count from the start of a target block, so the same rows serve both the screen and the
// buffer target.
constexpr FieldInfo kTargetFields[] = {
    {"baseAddress", 0, 4, false, true, 1},    {"pitch", 12, 4, true, true, 1},
    {"lines", 18, 2, true, true, 1},          {"bitsPerPixel", 20, 1, false, true, 1},
    {"bytesPerPixel", 21, 1, false, true, 1}, {"formatCode", 22, 2, true, true, 1},
};
// Starts of the nested blocks within the record; kTargetRectOffset alone counts from the start of
// a target block.
constexpr uint16_t kSourceRectOffset = 272;
constexpr uint16_t kScreenTargetOffset = 292;
constexpr uint16_t kBufferTargetOffset = 340;
constexpr uint16_t kTargetRectOffset = 24;

// Matches the whole name, case included. The result points into a constant table, so it stays
// valid; null means no such name.
template <size_t N> const FieldInfo *findIn(const FieldInfo (&table)[N], const std::string &name)
{
    for (const FieldInfo &f : table)
        if (name == f.name)
            return &f;
    return nullptr;
}

/* Resolves a field name to one element: its offset, size and sign. */
inline bool resolveField(const std::string &name, FieldInfo *out)
{
    // Copies the row, then moves its offset from the rectangle to the record. An unknown side
    // leaves *out untouched.
    auto fromRect = [&](const std::string &rest, uint16_t base) {
        const FieldInfo *f = findIn(kRectFields, rest);
        if (f == nullptr)
            return false;
        *out = *f;
        out->offset = static_cast<uint16_t>(base + f->offset);
        return true;
    };
    // A matching prefix settles the result, found or not; the later tables are not tried. For
    // "bufferTarget.rect.top" the offset is 340 + 24 + 4 = 368.
    for (const auto &[prefix, base] : {std::pair<const char *, uint16_t>{"screenTarget.", kScreenTargetOffset},
                                       {"bufferTarget.", kBufferTargetOffset}}) {
        const size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) != 0)
            continue;
        const std::string rest = name.substr(n);
        if (rest.compare(0, 5, "rect.") == 0)
            return fromRect(rest.substr(5), static_cast<uint16_t>(base + kTargetRectOffset));
        const FieldInfo *f = findIn(kTargetFields, rest);
        if (f == nullptr)
            return false;
        *out = *f;
        out->offset = static_cast<uint16_t>(base + f->offset);
        return true;
    }
    if (name.compare(0, 11, "sourceRect.") == 0)
        return fromRect(name.substr(11), kSourceRectOffset);

    // An index of -1 stands for a name without brackets, which keeps it apart from an explicit
    // [0].
    std::string base = name;
    long index = -1;
    const size_t open = name.find('[');
    if (open != std::string::npos) {
        // The bracket must close at the very end with something inside: "videoParam[7]" passes
        // with 12 > 12 false, while "videoParam[]" fails with 12 > 11.
        if (name.back() != ']' || open + 2 > name.size() - 1)
            return false;
        const std::string digits = name.substr(open + 1, name.size() - open - 2);
        // At most three digits and no sign, so strtol cannot overflow or return a negative index.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        index = std::strtol(digits.c_str(), nullptr, 10);
        base = name.substr(0, open);
    }
    const FieldInfo *f = findIn(kBoardFields, base);
    // An array needs an index and a single field must have none, so "videoParam" and
    // "activeTarget[0]" both fail. The last valid element is count - 1, here videoParam[44].
    if (f == nullptr || (f->count > 1) != (index >= 0) || index >= f->count)
        return false;
    *out = *f;
    // videoParam[7] lands at 640 + 7 * 4 = 668.
    if (index > 0)
        out->offset = static_cast<uint16_t>(f->offset + index * f->size);
    out->count = 1;
    return true;
}

/* Whether [offset, offset + length) lies wholly inside writable fields. */
inline bool writableRange(uint32_t offset, uint32_t length)
{
    // Judges a single byte, so that a range may start or end inside a field.
    auto covered = [](uint32_t at) {
        auto in = [at](uint32_t begin, uint32_t bytes) { return at >= begin && at < begin + bytes; };
        for (const FieldInfo &f : kBoardFields)
            if (f.writable && in(f.offset, static_cast<uint32_t>(f.size) * f.count))
                return true;
        if (in(kSourceRectOffset, 16))
            return true;
        // Within a target block the bytes between the rows, 4 to 11 and 16 to 17, stay refused.
        for (uint32_t target : {kScreenTargetOffset, kBufferTargetOffset}) {
            for (const FieldInfo &f : kTargetFields)
                if (in(target + f.offset, f.size))
                    return true;
            if (in(target + kTargetRectOffset, 16))
                return true;
        }
        return false;
    };
    // Subtracting only after offset is known to be at most 1520 keeps the unsigned arithmetic from
    // wrapping. Offset 1516 with length 8 fails, as 8 > 4; an empty range fails too.
    if (length == 0 || offset > 1520 || length > 1520 - offset)
        return false;
    // A range may run across neighbouring fields: 484 bytes from 640 cover both parameter arrays.
    // Eight bytes from 1484 fail at 1488, the pointer blockList.
    for (uint32_t at = offset; at < offset + length; ++at)
        if (!covered(at))
            return false;
    return true;
}

} // namespace pcigrab::bridge

#endif

#include "board_fields.h"

#include <cstddef>
#include <cstring>

namespace pcigrab::cli {

namespace {

struct NamedField {
    const char *name;
    size_t offset;
    FieldType type;
};

#define PCIGRAB_FIELD(name, type)                                                                                      \
    {                                                                                                                  \
#name, offsetof(BoardInfo, name), FieldType::type                                                              \
    }
#define PCIGRAB_TARGET_FIELDS(t)                                                                                       \
    {#t ".baseAddress", offsetof(BoardInfo, t) + offsetof(TargetBlock, baseAddress), FieldType::U32},                  \
        {#t ".pitch", offsetof(BoardInfo, t) + offsetof(TargetBlock, pitch), FieldType::I32},                          \
        {#t ".lines", offsetof(BoardInfo, t) + offsetof(TargetBlock, lines), FieldType::I16},                          \
        {#t ".bitsPerPixel", offsetof(BoardInfo, t) + offsetof(TargetBlock, bitsPerPixel), FieldType::U8},             \
        {#t ".bytesPerPixel", offsetof(BoardInfo, t) + offsetof(TargetBlock, bytesPerPixel), FieldType::U8},           \
        {#t ".formatCode", offsetof(BoardInfo, t) + offsetof(TargetBlock, formatCode), FieldType::I16},                \
        {#t ".rect", offsetof(BoardInfo, t) + offsetof(TargetBlock, rect), FieldType::Rect},                           \
        {#t ".rect.left", offsetof(BoardInfo, t) + offsetof(TargetBlock, rect) + 0, FieldType::I32},                   \
        {#t ".rect.top", offsetof(BoardInfo, t) + offsetof(TargetBlock, rect) + 4, FieldType::I32},                    \
        {#t ".rect.right", offsetof(BoardInfo, t) + offsetof(TargetBlock, rect) + 8, FieldType::I32},                  \
    {                                                                                                                  \
#t ".rect.bottom", offsetof(BoardInfo, t) + offsetof(TargetBlock, rect) + 12, FieldType::I32                   \
    }

constexpr NamedField kFields[] = {
    PCIGRAB_FIELD(boardType, I32),
    PCIGRAB_FIELD(pciLocation, U16),
    PCIGRAB_FIELD(memoryBase, U32),
    PCIGRAB_FIELD(irqNumber, U8),
    PCIGRAB_FIELD(boardFlags, U32),
    PCIGRAB_FIELD(optionBits, U8),
    PCIGRAB_FIELD(slotCode, U16),
    PCIGRAB_FIELD(captureBits, U8),
    PCIGRAB_FIELD(captureBytes, U8),
    PCIGRAB_FIELD(sourceRect, Rect),
    {"sourceRect.left", offsetof(BoardInfo, sourceRect) + 0, FieldType::I32},
    {"sourceRect.top", offsetof(BoardInfo, sourceRect) + 4, FieldType::I32},
    {"sourceRect.right", offsetof(BoardInfo, sourceRect) + 8, FieldType::I32},
    {"sourceRect.bottom", offsetof(BoardInfo, sourceRect) + 12, FieldType::I32},
    PCIGRAB_TARGET_FIELDS(screenTarget),
    PCIGRAB_TARGET_FIELDS(bufferTarget),
    PCIGRAB_FIELD(activeTarget, I32),
    PCIGRAB_FIELD(framesDone, I32),
    PCIGRAB_FIELD(windowFlags, U8),
    PCIGRAB_FIELD(windowDirty, I16),
    PCIGRAB_FIELD(acqMode, U8),
    PCIGRAB_FIELD(ringMode, U8),
    PCIGRAB_FIELD(halfFrameTime, U8),
    PCIGRAB_FIELD(frameTimeMs, I16),
    PCIGRAB_FIELD(ringStart, I32),
    PCIGRAB_FIELD(captureStartTick, I32),
    PCIGRAB_FIELD(firstFrameIndex, I32),
    PCIGRAB_FIELD(secondBase, U32),
    PCIGRAB_FIELD(secondRegionFrames, I32),
    PCIGRAB_FIELD(blockSize, I32),
    PCIGRAB_FIELD(noWaitFlag, I8),
    PCIGRAB_FIELD(extSync, I16),
};

#undef PCIGRAB_TARGET_FIELDS
#undef PCIGRAB_FIELD

/* "videoParam[12]" -> 12 within the array's bounds. */
bool parseIndexed(const std::string &name, const char *array, int count, size_t &index)
{
    size_t n = std::strlen(array);
    if (name.compare(0, n, array) != 0 || name.size() < n + 3 || name[n] != '[' || name.back() != ']')
        return false;
    std::string digits = name.substr(n + 1, name.size() - n - 2);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::stoul(digits);
    return index < static_cast<size_t>(count);
}

} // namespace

bool findBoardField(const std::string &name, FieldRef &out)
{
    size_t index;
    if (parseIndexed(name, "videoParam", kVideoParamCount, index)) {
        out = {name, offsetof(BoardInfo, videoParam) + 4 * index, FieldType::I32};
        return true;
    }
    if (parseIndexed(name, "captureParam", kCaptureParamCount, index)) {
        out = {name, offsetof(BoardInfo, captureParam) + 4 * index, FieldType::I32};
        return true;
    }
    for (const NamedField &f : kFields) {
        if (name == f.name) {
            out = {name, f.offset, f.type};
            return true;
        }
    }
    return false;
}

int32_t readField(const BoardInfo &board, const FieldRef &field)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&board) + field.offset;
    switch (field.type) {
    case FieldType::I8: {
        int8_t v;
        std::memcpy(&v, p, 1);
        return v;
    }
    case FieldType::U8:
        return *p;
    case FieldType::I16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case FieldType::U16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void writeField(BoardInfo &board, const FieldRef &field, int32_t value)
{
    uint8_t *p = reinterpret_cast<uint8_t *>(&board) + field.offset;
    switch (field.type) {
    case FieldType::I8:
    case FieldType::U8:
        *p = static_cast<uint8_t>(value);
        break;
    case FieldType::I16:
    case FieldType::U16: {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case FieldType::Rect:
        break;
    default:
        std::memcpy(p, &value, 4);
        break;
    }
}

Rect readRect(const BoardInfo &board, const FieldRef &field)
{
    Rect r;
    std::memcpy(&r, reinterpret_cast<const uint8_t *>(&board) + field.offset, sizeof r);
    return r;
}

std::string formatRect(const Rect &r)
{
    return std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + " (" + std::to_string(int64_t{r.right} - r.left) + " x " +
           std::to_string(int64_t{r.bottom} - r.top) + ")";
}

std::string fieldNamesHint()
{
    return "a BoardInfo field such as acqMode, ringMode, windowDirty, activeTarget, videoParam[N], "
           "captureParam[N], bufferTarget.rect";
}

} // namespace pcigrab::cli

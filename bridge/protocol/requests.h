/* The requests a client sends and how each is laid out.
 *
 * A request is one flat record; each op uses some of its fields, in the
 * order its row of kLayouts gives. encodeRequest() and decodeRequest()
 * both walk that row, so the client and the bridge cannot disagree about
 * a layout. Every request that names a board starts with its u32 id. */
#ifndef PCIGRAB_BRIDGE_REQUESTS_H
#define PCIGRAB_BRIDGE_REQUESTS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace pcigrab::bridge {

enum class Op : uint16_t {
    Hello = 1,
    ListBoards = 2,
    Open = 3,
    Close = 4,
    Call = 5, /* one of the thirteen exports */
    InfoRead = 6,
    InfoWrite = 7,
    StreamStart = 8,
    StreamStop = 9,
    StreamStats = 10,
    SimClock = 11,
    SimRun = 12,
    SimNow = 13,
    SimFault = 14,
    SimClearFault = 15,
    SimInput = 16,
    SimPictureFile = 17,
    SimPixel = 18,
    SimRegister = 19,
    SimTrace = 20,
    SimTraceClear = 21,
};
constexpr uint16_t kLastOp = 21;

/* The export numbers of Op::Call, in the link contract's order. */
enum class ExportNo : uint32_t {
    InitImageBoard = 0,
    ExitImageBoard,
    SetVideoParam,
    SetCaptureParam,
    SetTargetRect,
    CaptureSingleTo,
    GetCaptureStatus,
    StopCapture,
    CaptureSingleFrom,
    TransferFrame,
    GetSignalParam,
    WaitSignalEvent,
    FillOutLUT,
};
constexpr uint32_t kExportCount = 13;
constexpr uint32_t kLutBytes = 768;
constexpr uint32_t kBoardInfoBytes = 1520;
constexpr uint32_t kMaxRingFrames = 64;

struct Request {
    Op op = Op::Hello;
    uint32_t board = 0;
    uint32_t number = 0;           /* version, export number, offset, ring frames, register */
    std::array<int32_t, 12> arg{}; /* integer arguments, in order */
    uint8_t hasRect = 0;           /* Call: a rectangle follows (else a null one) */
    std::array<int32_t, 4> rect{}; /* left, top, right, bottom */
    uint64_t from = 0, until = 0;  /* times in us */
    std::string text;              /* a board name or a path */
    std::vector<uint8_t> bytes;    /* a table or part of a record */
};

/* The fields an op's payload holds, in order. */
enum class Field : uint8_t { End, Board, Number, Arg, Rect, OptRect, From, Until, Text, Bytes };

struct Layout {
    Op op;
    uint8_t args;        /* how many of arg[] (for Field::Arg) */
    uint32_t bytesLimit; /* for Field::Bytes */
    std::array<Field, 8> fields;
};

using F = Field;
constexpr Layout kLayouts[] = {
    {Op::Hello, 0, 0, {F::Number}},
    {Op::ListBoards, 0, 0, {}},
    {Op::Open, 0, 0, {F::Text}},
    {Op::Close, 0, 0, {F::Board}},
    /* export number, three integer arguments, an optional rectangle, the table */
    {Op::Call, 3, kLutBytes, {F::Board, F::Number, F::Arg, F::OptRect, F::Bytes}},
    {Op::InfoRead, 0, 0, {F::Board}},
    {Op::InfoWrite, 0, kBoardInfoBytes, {F::Board, F::Number, F::Bytes}},
    /* ring frames; input, standard, format, scan mode, check; window; rect */
    {Op::StreamStart, 5, 0, {F::Board, F::Number, F::Arg, F::Rect, F::Rect}},
    {Op::StreamStop, 0, 0, {F::Board}},
    {Op::StreamStats, 0, 0, {F::Board}},
    {Op::SimClock, 1, 0, {F::Board, F::Arg}},
    {Op::SimRun, 0, 0, {F::Board, F::From}},
    {Op::SimNow, 0, 0, {F::Board}},
    {Op::SimFault, 1, 0, {F::Board, F::Arg, F::From, F::Until}},
    {Op::SimClearFault, 1, 0, {F::Board, F::Arg}},
    /* index, picture, standard, signal, phase, measurement */
    {Op::SimInput, 6, 0, {F::Board, F::Arg}},
    /* index, end; path */
    {Op::SimPictureFile, 2, 0, {F::Board, F::Arg, F::Text}},
    /* picture, standard, frame, field, x, y */
    {Op::SimPixel, 6, 0, {F::Arg}},
    {Op::SimRegister, 0, 0, {F::Board, F::Number}},
    /* offset; layout (0 folded, 1 every entry) */
    {Op::SimTrace, 1, 0, {F::Board, F::Number, F::Arg}},
    {Op::SimTraceClear, 0, 0, {F::Board}},
};

inline const Layout *layoutOf(uint16_t op)
{
    for (const Layout &l : kLayouts)
        if (static_cast<uint16_t>(l.op) == op)
            return &l;
    return nullptr;
}

inline std::vector<uint8_t> encodeRequest(const Request &q)
{
    Writer w;
    const Layout *l = layoutOf(static_cast<uint16_t>(q.op));
    if (l == nullptr)
        return {};
    bool secondRect = false;
    for (Field f : l->fields) {
        switch (f) {
        case F::End:
            return w.bytes();
        case F::Board:
            w.u32(q.board);
            break;
        case F::Number:
            w.u32(q.number);
            break;
        case F::Arg:
            for (uint8_t i = 0; i < l->args; ++i)
                w.i32(q.arg[i]);
            break;
        case F::OptRect:
            w.u8(q.hasRect);
            if (!q.hasRect)
                break;
            [[fallthrough]];
        case F::Rect: {
            /* The second rectangle of a request goes in arg[8..11]. */
            const int32_t *r = secondRect ? &q.arg[8] : q.rect.data();
            for (int i = 0; i < 4; ++i)
                w.i32(r[i]);
            secondRect = true;
            break;
        }
        case F::From:
            w.u64(q.from);
            break;
        case F::Until:
            w.u64(q.until);
            break;
        case F::Text:
            w.str(q.text);
            break;
        case F::Bytes:
            w.blob(q.bytes.data(), q.bytes.size());
            break;
        }
    }
    return w.bytes();
}

/* Decodes a request's payload. False, with a reason, for an unknown op,
 * a field that does not fit, a string or table over its limit, a flag
 * other than 0 or 1, or bytes left over. */
inline bool decodeRequest(uint16_t op, const uint8_t *payload, size_t length, Request *q, std::string *why)
{
    const Layout *l = layoutOf(op);
    if (l == nullptr) {
        *why = "unknown request " + std::to_string(op);
        return false;
    }
    Request out;
    out.op = l->op;
    Reader r(payload, length);
    bool secondRect = false;
    for (Field f : l->fields) {
        if (f == F::End)
            break;
        switch (f) {
        case F::End:
            break;
        case F::Board:
            out.board = r.u32();
            break;
        case F::Number:
            out.number = r.u32();
            break;
        case F::Arg:
            for (uint8_t i = 0; i < l->args; ++i)
                out.arg[i] = r.i32();
            break;
        case F::OptRect:
            out.hasRect = r.u8();
            if (out.hasRect > 1) {
                *why = "the rectangle flag is " + std::to_string(out.hasRect) + ", not 0 or 1";
                return false;
            }
            if (!out.hasRect)
                break;
            [[fallthrough]];
        case F::Rect: {
            int32_t *dst = secondRect ? &out.arg[8] : out.rect.data();
            for (int i = 0; i < 4; ++i)
                dst[i] = r.i32();
            secondRect = true;
            break;
        }
        case F::From:
            out.from = r.u64();
            break;
        case F::Until:
            out.until = r.u64();
            break;
        case F::Text:
            out.text = r.str();
            if (r.ok() && out.text.find('\0') != std::string::npos) {
                *why = "a string holds a zero byte";
                return false;
            }
            break;
        case F::Bytes:
            out.bytes = r.blob(l->bytesLimit);
            break;
        }
        if (!r.ok()) {
            *why = "the request runs past its " + std::to_string(length) + " bytes or a field is over its limit";
            return false;
        }
    }
    if (!r.done()) {
        *why = "bytes left over after the request's fields";
        return false;
    }
    *q = std::move(out);
    return true;
}

} // namespace pcigrab::bridge

#endif

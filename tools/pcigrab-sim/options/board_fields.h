/* The host-side fields of BoardInfo by name, for `set`/`get` in scripts and
 * for the tables of `info`. Names are those of records.h: `acqMode`,
 * `videoParam[7]`, `bufferTarget.rect`, `sourceRect.left` and so on. */
#ifndef PCIGRAB_TOOLS_BOARD_FIELDS_H
#define PCIGRAB_TOOLS_BOARD_FIELDS_H

#include <cstdint>
#include <string>

#include "pcigrab/records.h"

namespace pcigrab::cli {

enum class FieldType : uint8_t { I8, U8, I16, U16, I32, U32, Rect };

struct FieldRef {
    std::string name;
    size_t offset = 0;
    FieldType type = FieldType::I32;
};

/* Finds a field by name; false if there is none. */
bool findBoardField(const std::string &name, FieldRef &out);

/* A plain (non-rectangle) field's value, widened to 32 bits as its type
 * says; a write stores the low bits that fit. */
int32_t readField(const BoardInfo &board, const FieldRef &field);
void writeField(BoardInfo &board, const FieldRef &field, int32_t value);
Rect readRect(const BoardInfo &board, const FieldRef &field);

/* "left, top, right, bottom (width x height)" */
std::string formatRect(const Rect &r);

/* Names the script's set/get take, for an error message. */
std::string fieldNamesHint();

} // namespace pcigrab::cli

#endif

// Turning text into names: the DOS command tail into switches and up to two file names, an
// environment variable into a directory prefix, and items and lines of a text in memory.
#pragma once
#include <cstdint>

#include "inters/data_segment.h"
#include "pc/real_memory.h"

namespace inters {

// Splits the command tail of the PSP into TAIL_COPY, FILE_NAME1, FILE_NAME2 and SWITCH_LIST.
// False when the tail breaks the grammar, a name is longer than 63 characters or there are more
// than 31 switches; the outputs are then not to be used and the switch count is 0.
bool PARSE(const DataSegment& data, std::uint16_t psp_segment);

// Replaces the NUL-terminated variable name in the buffer at `buffer` (an offset in the data
// segment, `buffer_size` bytes) by the variable's value as a directory prefix ending in a
// backslash; a missing or empty variable gives an empty prefix. ENV_POINTER is left at the NUL
// that ends the result. Nothing is written past the buffer: a value that does not fit gives an
// empty prefix and false.
bool PARSE_ENV(const DataSegment& data, std::uint16_t buffer, std::uint16_t buffer_size,
               std::uint16_t psp_segment);

// A position in a text and the count of its bytes left, both moved on by the routines.
struct TextCursor {
    pc::FarPtr pos;
    std::uint16_t left = 0;
};

// Copies the next item of a list (separated by spaces, commas, control characters and bytes
// from 0x80, comments after ';') to `dest` without a terminator, at most dest_size - 1 bytes.
// True when another item follows.
bool PARSE_FILE(pc::RealMemory& memory, TextCursor& text, pc::FarPtr& dest, std::uint16_t dest_size);

// Copies one line with its line end (CR, LF, or two of them) to `dest` without a terminator.
// False when the text or the room ran out on the way.
bool COPY_LINE(pc::RealMemory& memory, TextCursor& text, pc::FarPtr& dest, std::uint16_t dest_size);

}  // namespace inters

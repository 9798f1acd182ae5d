// DOS memory allocation: a chain of memory control blocks (MCBs) in real-mode memory, as DOS
// keeps it. Each block is preceded by a 16-byte MCB: 'M' (or 'Z' for the last), the owner's PSP
// segment (0 = free), the size in paragraphs. Blocks are handed out first fit; free neighbours
// are merged.
#pragma once
#include <cstdint>

#include "pc/real_memory.h"

namespace dos {

struct DosMemoryResult {
    bool ok = false;
    std::uint16_t segment = 0;  // of the block (success of allocate)
    std::uint16_t error = 0;    // DOS error code on failure
    std::uint16_t largest = 0;  // on failure with error 8: the largest block that could be had
};

class DosMemory {
public:
    // The arena from the MCB at `arena_start` up to (not including) segment `top`.
    DosMemory(pc::RealMemory& memory, std::uint16_t arena_start, std::uint16_t top);

    // Makes the whole arena one free block.
    void reset();

    DosMemoryResult allocate(std::uint16_t paragraphs, std::uint16_t owner);
    DosMemoryResult free(std::uint16_t segment);
    DosMemoryResult resize(std::uint16_t segment, std::uint16_t paragraphs);

    std::uint16_t largest_free() const;
    std::uint16_t arena_start() const { return start_; }
    std::uint16_t top() const { return top_; }

private:
    bool chain_intact() const;
    void merge_free_blocks();

    pc::RealMemory& mem_;
    std::uint16_t start_;
    std::uint16_t top_;
};

}  // namespace dos

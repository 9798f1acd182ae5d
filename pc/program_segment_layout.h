// Where the program lives in real-mode memory. Below the arena: the interrupt vector table
// (0000:0000), the BIOS data area (0040:0000) and DOS itself. The arena is a chain of memory
// control blocks; the loader takes its first two blocks, the environment and the program, and
// the rest stays free for DOS allocation (the tester's 64 KB tune block).
//
//   segment            contents
//   0x0100             MCB of the environment block
//   0x0101 .. 0x0900   environment block (32 KB): NAME=VALUE\0 ... \0, 0x0001, program path\0
//   0x0901             MCB of the program block
//   0x0902             program segment prefix (256 bytes; command tail at 0x80)
//   0x0912             the program's code segment (256 bytes): the addresses at which its
//                      routines are bound in the code registry (interrupt handlers, say)
//   0x0922             the program's data segment (1 KB: variables and buffers, stack top 0x3C0)
//   0x0962             17 spare paragraphs the load image asks for beyond itself
//   0x0973             MCB of the free memory, up to the top of conventional memory
#pragma once
#include <cstdint>

namespace pc::layout {

inline constexpr std::uint16_t kArenaStart = 0x0100;  // first memory control block
inline constexpr std::uint16_t kEnvironmentParagraphs = 0x0800;  // 32 KB
inline constexpr std::uint16_t kEnvironmentSegment = kArenaStart + 1;
inline constexpr std::uint16_t kPspParagraphs = 0x10;
inline constexpr std::uint16_t kCodeSegmentParagraphs = 0x10;
inline constexpr std::uint16_t kDataSegmentParagraphs = 0x40;
inline constexpr std::uint16_t kSpareParagraphs = 17;
inline constexpr std::uint16_t kProgramParagraphs = kPspParagraphs + kCodeSegmentParagraphs + kDataSegmentParagraphs + kSpareParagraphs;
inline constexpr std::uint16_t kPspSegment = kEnvironmentSegment + kEnvironmentParagraphs + 1;
inline constexpr std::uint16_t kCodeSegment = kPspSegment + kPspParagraphs;
inline constexpr std::uint16_t kDataSegment = kCodeSegment + kCodeSegmentParagraphs;
inline constexpr std::uint16_t kFreeArena = kPspSegment + kProgramParagraphs;  // MCB of the free block
// Top of conventional memory (640 KB); the host can be started with less.
inline constexpr std::uint16_t kConventionalTop = 0xA000;
// The least top that still holds the program and one free paragraph.
inline constexpr std::uint16_t kMinimumTop = kFreeArena + 2;

// Offsets within the program segment prefix.
inline constexpr std::uint16_t kPspTopOfMemory = 0x02;
inline constexpr std::uint16_t kPspParent = 0x16;
inline constexpr std::uint16_t kPspHandleTable = 0x18;
inline constexpr std::uint16_t kPspEnvironment = 0x2C;
inline constexpr std::uint16_t kPspHandleCount = 0x32;
inline constexpr std::uint16_t kPspHandlePointer = 0x34;
inline constexpr std::uint16_t kPspDosCall = 0x50;
inline constexpr std::uint16_t kPspFcb1 = 0x5C;
inline constexpr std::uint16_t kPspFcb2 = 0x6C;
inline constexpr std::uint16_t kPspTailLength = 0x80;
inline constexpr std::uint16_t kPspTail = 0x81;
// 127 bytes from 0x81 to the end of the prefix: at most 126 characters and the carriage return.
inline constexpr std::uint16_t kMaxTailCharacters = 126;
inline constexpr std::uint16_t kDefaultDta = 0x80;

}  // namespace pc::layout

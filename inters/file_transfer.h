// Moving data between DOS files and real-mode memory through INT 21h: whole files of up to
// 65535 bytes, transfers of any 32-bit length in 0x8000-byte chunks, block transfers driven by
// the caller one 0x8000-byte block at a time, a file's date and time, and directory searches.
// File names are NUL-terminated strings at offsets in the data segment; failures carry the DOS
// error code. The library handles one file at a time through FILE_HANDLE.
#pragma once
#include <cstdint>

#include "inters/data_segment.h"
#include "pc/cpu_regs.h"
#include "pc/real_memory.h"

namespace inters {

// The support library's view of the machine: INT n and the program's data segment.
struct LibraryContext {
    pc::SoftwareInterrupts& ints;
    DataSegment data;
};

struct Result16 {
    bool ok = false;
    std::uint16_t value = 0;  // the count on success, the DOS error code on failure
};

struct Result32 {
    bool ok = false;
    std::uint32_t value = 0;  // the count on success; on failure as the routine says
    std::uint16_t error = 0;  // the DOS error code of a failure, 0 on success
};

struct DateTimeResult {
    bool ok = false;
    std::uint16_t time = 0;   // hours * 2048 + minutes * 32 + seconds / 2
    std::uint16_t date = 0;   // (year - 1980) * 512 + month * 32 + day
    std::uint16_t error = 0;  // DOS error code on failure
};

// One request: the file's first bytes up to `limit`, into `dest` as given.
Result16 READ_FILE(const LibraryContext& ctx, std::uint16_t name, std::uint16_t limit, pc::FarPtr dest);
Result16 WRITE_FILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint16_t count);

// Chunks of 0x8000 from a normalised address. Failure to open or create: value = error code;
// a failed request: value = bytes moved before it.
Result32 READ_BIGFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr dest, std::uint32_t count);
Result32 WRITE_BIGFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint32_t count);

// Block transfers. The block routines work on the file they opened only while FILE_HANDLE still
// holds it: once another routine has opened or created a file, they fail with error 6.
Result16 OPEN_BLOCKFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr dest, std::uint32_t count);
Result16 CREATE_BLOCKFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint32_t count);
Result16 READ_BLOCKFILE(const LibraryContext& ctx);
Result16 WRITE_BLOCKFILE(const LibraryContext& ctx);
// The bytes moved since the open or create, also on failure (value); error set if it failed.
Result32 CLOSE_BLOCKFILE(const LibraryContext& ctx);

DateTimeResult GET_DATETIME_FILE(const LibraryContext& ctx, std::uint16_t name);
DateTimeResult GET_DT_FILE(const LibraryContext& ctx);

// Searches for normal files only (attribute mask 0); wildcards allowed. The match lands in the
// current disk transfer area, which by default lies over the command tail.
Result16 FIND_FIRST_FILE(const LibraryContext& ctx, std::uint16_t name);
void FIND_DTA(const LibraryContext& ctx);
Result32 GET_FILE_LENGTH(const LibraryContext& ctx, std::uint16_t name);

}  // namespace inters

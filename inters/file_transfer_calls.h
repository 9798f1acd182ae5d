// The DOS requests behind the file routines, each one INT 21h with the registers DOS expects.
#pragma once
#include <cstdint>

#include "inters/file_transfer.h"

namespace inters::dos_call {

inline constexpr std::uint16_t kChunk = 0x8000;
inline constexpr std::uint16_t kChunkParagraphs = 0x800;

struct Outcome {
    bool ok = false;
    std::uint16_t ax = 0;  // handle or count on success, DOS error code on failure
};

inline Outcome int21(const LibraryContext& ctx, pc::Regs& regs) {
    ctx.ints.intr(0x21, regs);
    return Outcome{!regs.carry, regs.ax};
}

// 3Dh, access mode 0 (read only).
inline Outcome open_for_reading(const LibraryContext& ctx, std::uint16_t name) {
    pc::Regs r;
    r.ax = 0x3D00;
    r.ds = ctx.data.seg;
    r.dx = name;
    return int21(ctx, r);
}

// 3Ch, attribute 0 (normal); an existing file is cut to length 0.
inline Outcome create(const LibraryContext& ctx, std::uint16_t name) {
    pc::Regs r;
    r.ax = 0x3C00;
    r.cx = 0;
    r.ds = ctx.data.seg;
    r.dx = name;
    return int21(ctx, r);
}

inline Outcome transfer(const LibraryContext& ctx, std::uint8_t function, std::uint16_t handle, pc::FarPtr at,
                        std::uint16_t count) {
    pc::Regs r;
    r.set_ah(function);
    r.bx = handle;
    r.cx = count;
    r.ds = at.seg;
    r.dx = at.off;
    return int21(ctx, r);
}
inline Outcome read(const LibraryContext& ctx, std::uint16_t handle, pc::FarPtr to, std::uint16_t count) {
    return transfer(ctx, 0x3F, handle, to, count);
}
inline Outcome write(const LibraryContext& ctx, std::uint16_t handle, pc::FarPtr from, std::uint16_t count) {
    return transfer(ctx, 0x40, handle, from, count);
}

inline Outcome close(const LibraryContext& ctx, std::uint16_t handle) {
    pc::Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return int21(ctx, r);
}

// Every routine that opens or creates a file keeps its handle in FILE_HANDLE, which ends the
// block routines' hold on the file they opened.
inline void take_file_handle(const LibraryContext& ctx, std::uint16_t handle) {
    ctx.data.set_u16(data::FILE_HANDLE, handle);
    if (ctx.data.u8(data::BLOCK_STATE) == block_state::kHeld)
        ctx.data.set_u8(data::BLOCK_STATE, block_state::kTakenOver);
}

}  // namespace inters::dos_call

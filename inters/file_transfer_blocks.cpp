// Block transfers: the caller moves one 0x8000-byte block per call, the state staying in the
// data segment between calls. The routines act only on the file they opened and only while
// FILE_HANDLE still holds it; once another routine has opened a file, they answer "invalid
// handle" instead of touching whatever file FILE_HANDLE now names.
#include <algorithm>

#include "inters/file_transfer.h"
#include "inters/file_transfer_calls.h"
#include "pc/dos_errors.h"

namespace inters {
namespace {

using dos_call::Outcome;

Result16 begin_block(const LibraryContext& ctx, Outcome (*open)(const LibraryContext&, std::uint16_t),
                     std::uint16_t name, pc::FarPtr at, std::uint32_t count) {
    at = at.normalized();
    const Outcome opened = open(ctx, name);
    if (!opened.ok) return {false, opened.ax};
    const DataSegment& d = ctx.data;
    dos_call::take_file_handle(ctx, opened.ax);
    d.set_u16(data::BLOCK_HANDLE, opened.ax);
    d.set_u8(data::BLOCK_STATE, block_state::kHeld);
    d.set_u32(data::BLOCK_TOTAL, count);
    d.set_u32(data::BLOCK_LEFT, count);
    d.set_far(data::BLOCK_ADDR, at);
    return {true, 0};
}

bool block_file_held(const DataSegment& d) {
    return d.u8(data::BLOCK_STATE) == block_state::kHeld && d.u16(data::FILE_HANDLE) == d.u16(data::BLOCK_HANDLE);
}

Result16 next_block(const LibraryContext& ctx, dos_call::Outcome (*move)(const LibraryContext&, std::uint16_t,
                                                                          pc::FarPtr, std::uint16_t)) {
    const DataSegment& d = ctx.data;
    if (!block_file_held(d)) return {false, pc::dos_error::kInvalidHandle};
    const std::uint32_t left = d.u32(data::BLOCK_LEFT);
    if (left == 0) return {true, 0};
    const auto request = static_cast<std::uint16_t>(std::min<std::uint32_t>(dos_call::kChunk, left));
    pc::FarPtr at = d.far(data::BLOCK_ADDR);
    const Outcome moved = move(ctx, d.u16(data::FILE_HANDLE), at, request);
    if (!moved.ok) return {false, moved.ax};
    d.set_u32(data::BLOCK_LEFT, left - moved.ax);
    if (moved.ax < dos_call::kChunk) return {true, moved.ax};  // the last block stays where it began
    at.seg = static_cast<std::uint16_t>(at.seg + dos_call::kChunkParagraphs);
    d.set_far(data::BLOCK_ADDR, at);
    return {true, moved.ax};
}

}  // namespace

Result16 OPEN_BLOCKFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr dest, std::uint32_t count) {
    return begin_block(ctx, dos_call::open_for_reading, name, dest, count);
}

Result16 CREATE_BLOCKFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint32_t count) {
    return begin_block(ctx, dos_call::create, name, source, count);
}

Result16 READ_BLOCKFILE(const LibraryContext& ctx) { return next_block(ctx, dos_call::read); }

Result16 WRITE_BLOCKFILE(const LibraryContext& ctx) { return next_block(ctx, dos_call::write); }

Result32 CLOSE_BLOCKFILE(const LibraryContext& ctx) {
    const DataSegment& d = ctx.data;
    const std::uint8_t state = d.u8(data::BLOCK_STATE);
    if (state == block_state::kClosed) return {false, d.u32(data::BLOCK_LEFT), pc::dos_error::kInvalidHandle};
    Outcome closed{false, pc::dos_error::kInvalidHandle};
    if (block_file_held(d)) closed = dos_call::close(ctx, d.u16(data::FILE_HANDLE));
    const std::uint32_t moved = d.u32(data::BLOCK_TOTAL) - d.u32(data::BLOCK_LEFT);
    d.set_u32(data::BLOCK_LEFT, moved);
    d.set_u8(data::BLOCK_STATE, block_state::kClosed);
    return {closed.ok, moved, closed.ok ? std::uint16_t{0} : closed.ax};
}

}  // namespace inters

// Whole-file and chunked transfers: each opens (or creates) its file, moves the data and closes
// the file within the one call.
#include "inters/file_transfer.h"

#include <algorithm>

#include "inters/file_transfer_calls.h"

namespace inters {
namespace {

using dos_call::Outcome;

using OpenFn = Outcome (*)(const LibraryContext&, std::uint16_t);
using MoveFn = Outcome (*)(const LibraryContext&, std::uint16_t, pc::FarPtr, std::uint16_t);

Result16 whole_file(const LibraryContext& ctx, OpenFn open, MoveFn move, std::uint16_t name, pc::FarPtr at,
                    std::uint16_t count) {
    const Outcome opened = open(ctx, name);
    if (!opened.ok) return {false, opened.ax};
    dos_call::take_file_handle(ctx, opened.ax);
    const Outcome moved = move(ctx, opened.ax, at, count);
    dos_call::close(ctx, opened.ax);  // the close's outcome is not reported
    return {moved.ok, moved.ax};
}

Result32 chunked(const LibraryContext& ctx, OpenFn open, MoveFn move, std::uint16_t name, pc::FarPtr at,
                 std::uint32_t count) {
    at = at.normalized();
    const Outcome opened = open(ctx, name);
    if (!opened.ok) return {false, opened.ax, opened.ax};
    dos_call::take_file_handle(ctx, opened.ax);
    std::uint32_t left = count;
    Result32 result{true, 0, 0};
    while (left != 0) {
        const auto request = static_cast<std::uint16_t>(std::min<std::uint32_t>(dos_call::kChunk, left));
        const Outcome moved = move(ctx, opened.ax, at, request);
        if (!moved.ok) {
            result = {false, 0, moved.ax};
            break;
        }
        left -= moved.ax;
        // A short chunk is the end of the file (or a full disk).
        if (moved.ax < dos_call::kChunk) break;
        at.seg = static_cast<std::uint16_t>(at.seg + dos_call::kChunkParagraphs);
    }
    dos_call::close(ctx, opened.ax);
    result.value = count - left;
    return result;
}

}  // namespace

Result16 READ_FILE(const LibraryContext& ctx, std::uint16_t name, std::uint16_t limit, pc::FarPtr dest) {
    return whole_file(ctx, dos_call::open_for_reading, dos_call::read, name, dest, limit);
}

Result16 WRITE_FILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint16_t count) {
    return whole_file(ctx, dos_call::create, dos_call::write, name, source, count);
}

Result32 READ_BIGFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr dest, std::uint32_t count) {
    return chunked(ctx, dos_call::open_for_reading, dos_call::read, name, dest, count);
}

Result32 WRITE_BIGFILE(const LibraryContext& ctx, std::uint16_t name, pc::FarPtr source, std::uint32_t count) {
    return chunked(ctx, dos_call::create, dos_call::write, name, source, count);
}

}  // namespace inters

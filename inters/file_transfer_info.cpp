// What the library can learn about a file without moving its data: the date and time it was
// last written, and the directory search that gives its length.
#include "inters/file_transfer.h"
#include "inters/file_transfer_calls.h"

namespace inters {
namespace {

constexpr std::uint16_t kDtaFileSize = 26;

DateTimeResult get_date_time(const LibraryContext& ctx, std::uint16_t handle) {
    pc::Regs r;
    r.ax = 0x5700;
    r.bx = handle;
    ctx.ints.intr(0x21, r);
    if (r.carry) return {false, 0, 0, r.ax};
    return {true, r.cx, r.dx, 0};
}

}  // namespace

DateTimeResult GET_DATETIME_FILE(const LibraryContext& ctx, std::uint16_t name) {
    const dos_call::Outcome opened = dos_call::open_for_reading(ctx, name);
    if (!opened.ok) return {false, 0, 0, opened.ax};
    dos_call::take_file_handle(ctx, opened.ax);
    const DateTimeResult result = get_date_time(ctx, opened.ax);
    dos_call::close(ctx, opened.ax);
    return result;
}

DateTimeResult GET_DT_FILE(const LibraryContext& ctx) { return get_date_time(ctx, ctx.data.u16(data::FILE_HANDLE)); }

Result16 FIND_FIRST_FILE(const LibraryContext& ctx, std::uint16_t name) {
    pc::Regs r;
    r.ax = 0x4E00;
    r.cx = 0;  // normal files only
    r.ds = ctx.data.seg;
    r.dx = name;
    const dos_call::Outcome found = dos_call::int21(ctx, r);
    return {found.ok, found.ok ? std::uint16_t{0} : found.ax};
}

void FIND_DTA(const LibraryContext& ctx) {
    pc::Regs r;
    r.ax = 0x2F00;
    ctx.ints.intr(0x21, r);
    ctx.data.set_far(data::DTA_ADDR, pc::FarPtr{r.es, r.bx});
}

Result32 GET_FILE_LENGTH(const LibraryContext& ctx, std::uint16_t name) {
    const Result16 found = FIND_FIRST_FILE(ctx, name);
    if (!found.ok) return {false, found.value, found.value};
    FIND_DTA(ctx);
    const pc::FarPtr dta = ctx.data.far(data::DTA_ADDR);
    const pc::RealMemory& mem = ctx.data.mem;
    const std::uint32_t size = mem.read16(dta.plus(kDtaFileSize)) |
                               (std::uint32_t{mem.read16(dta.plus(kDtaFileSize + 2))} << 16);
    return {true, size, 0};
}

}  // namespace inters

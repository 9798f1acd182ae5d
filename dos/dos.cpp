#include "dos/dos.h"

#include <algorithm>

#include "pc/program_segment_layout.h"

namespace dos {
namespace {

std::uint16_t arena_top(unsigned memory_kb) {
    const std::uint32_t paragraphs = std::min<std::uint32_t>(memory_kb, 640) * 64;
    return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(paragraphs, pc::layout::kMinimumTop, pc::layout::kConventionalTop));
}

pc::FarPtr vector_slot(std::uint8_t vector) { return pc::FarPtr{0, static_cast<std::uint16_t>(vector * 4)}; }

}  // namespace

Dos::Dos(pc::RealMemory& memory, pc::ConsoleIo& console, DosOptions options)
    : mem_(memory),
      console_(console),
      drives_(std::move(options.drive_c)),
      arena_(memory, pc::layout::kArenaStart, arena_top(options.memory_kb)),
      files_(memory, console, drives_) {}

void Dos::begin_program(std::uint16_t psp_segment) {
    psp_ = psp_segment;
    dta_ = pc::FarPtr{psp_segment, pc::layout::kDefaultDta};
}

void Dos::print_string(pc::Regs& regs) {
    // Up to the '$'; a string without one ends where its segment does.
    for (std::uint32_t i = 0; i < 0x10000; ++i) {
        const std::uint8_t c = mem_.read8(pc::FarPtr{regs.ds, static_cast<std::uint16_t>(regs.dx + i)});
        if (c == '$') break;
        console_.write_char(c);
    }
    regs.set_al('$');
}

void Dos::direct_console_io(pc::Regs& regs) {
    if (regs.dl() != 0xFF) {
        console_.write_char(regs.dl());
        regs.set_al(regs.dl());
        return;
    }
    std::uint8_t c = 0;
    const bool ready = console_.read_char_nowait(c);
    regs.zero = !ready;
    regs.set_al(ready ? c : 0);
}

void Dos::memory_service(pc::Regs& regs) {
    DosMemoryResult r;
    switch (regs.ah()) {
        case 0x48: r = arena_.allocate(regs.bx, psp_); break;
        case 0x49: r = arena_.free(regs.es); break;
        default: r = arena_.resize(regs.es, regs.bx); break;
    }
    regs.carry = !r.ok;
    if (!r.ok) {
        regs.ax = r.error;
        if (r.error == pc::dos_error::kNotEnoughMemory) regs.bx = r.largest;
    } else if (regs.ah() == 0x48) {
        regs.ax = r.segment;
    }
}

void Dos::int21(pc::Regs& regs) {
    regs.carry = false;
    switch (regs.ah()) {
        case 0x00: throw ProgramTerminated{0};
        case 0x02:
            console_.write_char(regs.dl());
            regs.set_al(regs.dl());
            break;
        case 0x06: direct_console_io(regs); break;
        case 0x09: print_string(regs); break;
        case 0x1A: dta_ = pc::FarPtr{regs.ds, regs.dx}; break;
        case 0x25:
            mem_.write16(vector_slot(regs.al()), regs.dx);
            mem_.write16(vector_slot(regs.al()).plus(2), regs.ds);
            break;
        case 0x2F:
            regs.es = dta_.seg;
            regs.bx = dta_.off;
            break;
        case 0x30:  // version 5.0
            regs.ax = 0x0005;
            regs.bx = 0;
            regs.cx = 0;
            break;
        case 0x35:
            regs.bx = mem_.read16(vector_slot(regs.al()));
            regs.es = mem_.read16(vector_slot(regs.al()).plus(2));
            break;
        case 0x3C: files_.create(regs); break;
        case 0x3D: files_.open(regs); break;
        case 0x3E: files_.close(regs); break;
        case 0x3F: files_.read(regs); break;
        case 0x40: files_.write(regs); break;
        case 0x42: files_.seek(regs); break;
        case 0x48:
        case 0x49:
        case 0x4A: memory_service(regs); break;
        case 0x4C: throw ProgramTerminated{regs.al()};
        case 0x4E: files_.find_first(regs, dta_); break;
        case 0x4F: files_.find_next(regs, dta_); break;
        case 0x57: files_.date_time(regs); break;
        default:
            regs.carry = true;
            regs.ax = pc::dos_error::kInvalidFunction;
            break;
    }
}

}  // namespace dos

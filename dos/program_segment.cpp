#include "dos/program_segment.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dos/dos.h"
#include "pc/program_segment_layout.h"

extern char** environ;

namespace dos {

CommandTail build_command_tail(std::span<const std::string> args) {
    CommandTail tail;
    for (const std::string& arg : args) tail.text += ' ' + arg;
    if (tail.text.size() > pc::layout::kMaxTailCharacters) {
        tail.text.resize(pc::layout::kMaxTailCharacters);
        tail.truncated = true;
    }
    return tail;
}

void write_command_tail(pc::RealMemory& memory, std::uint16_t psp, std::string_view tail) {
    const std::size_t length = std::min<std::size_t>(tail.size(), pc::layout::kMaxTailCharacters);
    memory.write8(pc::FarPtr{psp, pc::layout::kPspTailLength}, static_cast<std::uint8_t>(length));
    for (std::size_t i = 0; i < length; ++i)
        memory.write8(pc::FarPtr{psp, static_cast<std::uint16_t>(pc::layout::kPspTail + i)}, static_cast<std::uint8_t>(tail[i]));
    memory.write8(pc::FarPtr{psp, static_cast<std::uint16_t>(pc::layout::kPspTail + length)}, 0x0D);
}

EnvironmentBlock build_environment(std::span<const std::string> host_variables, std::string_view program_path,
                                   std::size_t limit) {
    EnvironmentBlock env;
    // After the entries: the empty entry, the count word and the program's path with its NUL.
    const std::size_t tail = 1 + 2 + program_path.size() + 1;
    for (const std::string& entry : host_variables) {
        const std::size_t eq = entry.find('=');
        const bool well_formed = eq != std::string::npos && eq > 0 && entry.find('\0') == std::string::npos;
        if (!well_formed || env.bytes.size() + entry.size() + 1 + tail > limit) {
            ++env.skipped;
            continue;
        }
        env.bytes.insert(env.bytes.end(), entry.begin(), entry.end());
        env.bytes.push_back(0);
    }
    env.bytes.push_back(0);
    env.bytes.push_back(0x01);
    env.bytes.push_back(0x00);
    env.bytes.insert(env.bytes.end(), program_path.begin(), program_path.end());
    env.bytes.push_back(0);
    return env;
}

std::vector<std::string> host_environment() {
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; ++e) vars.emplace_back(*e);
    return vars;
}

namespace {

void fill(pc::RealMemory& memory, std::uint16_t seg, std::uint32_t bytes, std::uint8_t value) {
    const std::uint32_t base = pc::FarPtr{seg, 0}.linear();
    for (std::uint32_t i = 0; i < bytes; ++i) memory.write_linear(base + i, value);
}

void write_psp(pc::RealMemory& memory, std::uint16_t psp, std::uint16_t env_seg, std::uint16_t top) {
    fill(memory, psp, 0x100, 0);
    auto at = [psp](std::uint16_t off) { return pc::FarPtr{psp, off}; };
    memory.write8(at(0x00), 0xCD);  // INT 20h
    memory.write8(at(0x01), 0x20);
    memory.write16(at(pc::layout::kPspTopOfMemory), top);
    memory.write16(at(pc::layout::kPspParent), psp);  // started by no other program
    // Handle table: 0..2 on CON, 3 AUX, 4 PRN, the rest free.
    static constexpr std::uint8_t kHandleTable[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::uint16_t i = 0; i < 20; ++i) memory.write8(at(static_cast<std::uint16_t>(pc::layout::kPspHandleTable + i)), kHandleTable[i]);
    memory.write16(at(pc::layout::kPspEnvironment), env_seg);
    memory.write16(at(pc::layout::kPspHandleCount), 20);
    memory.write16(at(pc::layout::kPspHandlePointer), pc::layout::kPspHandleTable);
    memory.write16(at(pc::layout::kPspHandlePointer + 2), psp);
    memory.write8(at(pc::layout::kPspDosCall), 0xCD);  // INT 21h, RETF
    memory.write8(at(pc::layout::kPspDosCall + 1), 0x21);
    memory.write8(at(pc::layout::kPspDosCall + 2), 0xCB);
    // Empty file control blocks: drive 0, blank names.
    for (std::uint16_t fcb : {pc::layout::kPspFcb1, pc::layout::kPspFcb2})
        for (std::uint16_t i = 1; i <= 11; ++i) memory.write8(at(static_cast<std::uint16_t>(fcb + i)), ' ');
}

}  // namespace

ProgramSegments load_program(Dos& dos, pc::RealMemory& memory, const ProgramStart& start) {
    DosMemory& arena = dos.memory();
    arena.reset();
    const auto env_block = arena.allocate(pc::layout::kEnvironmentParagraphs, pc::layout::kPspSegment);
    const auto program_block = arena.allocate(pc::layout::kProgramParagraphs, pc::layout::kPspSegment);
    if (!env_block.ok || !program_block.ok || env_block.segment != pc::layout::kEnvironmentSegment ||
        program_block.segment != pc::layout::kPspSegment)
        throw std::runtime_error("DOS memory cannot hold the program");

    ProgramSegments seg;
    seg.psp = pc::layout::kPspSegment;
    seg.code = pc::layout::kCodeSegment;
    seg.data = pc::layout::kDataSegment;
    seg.environment = pc::layout::kEnvironmentSegment;

    const EnvironmentBlock env =
        build_environment(start.environment, start.program_path, std::uint32_t{pc::layout::kEnvironmentParagraphs} * 16);
    fill(memory, seg.environment, std::uint32_t{pc::layout::kEnvironmentParagraphs} * 16, 0);
    const std::uint32_t env_base = pc::FarPtr{seg.environment, 0}.linear();
    for (std::size_t i = 0; i < env.bytes.size(); ++i) memory.write_linear(env_base + static_cast<std::uint32_t>(i), env.bytes[i]);
    seg.variables_skipped = env.skipped;

    write_psp(memory, seg.psp, seg.environment, arena.top());
    const CommandTail tail = build_command_tail(start.tail_args);
    dos::write_command_tail(memory, seg.psp, tail.text);
    seg.tail_truncated = tail.truncated;

    fill(memory, seg.code, std::uint32_t{pc::layout::kCodeSegmentParagraphs} * 16, 0);
    fill(memory, seg.data, std::uint32_t{pc::layout::kDataSegmentParagraphs} * 16, 0);
    dos.begin_program(seg.psp);
    return seg;
}

}  // namespace dos

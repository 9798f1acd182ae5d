// The DOS services of INT 21h over the host: console output and direct console input, memory
// allocation in real-mode memory, the interrupt vector table, files on host directories through
// the drive map, and program termination.
//
// Wiring: the machine constructs one Dos over its RealMemory and ConsoleIo, mounts drives,
// loads the program (dos/program_segment.h: load_program), and routes INT 21h to int21(). A
// program's terminate request (4Ch) leaves int21() as the exception ProgramTerminated, which the
// machine catches to end the run with its exit code.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>

#include "pc/console_io.h"
#include "pc/cpu_regs.h"
#include "pc/dos_errors.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/drive_map.h"
#include "pc/real_memory.h"

namespace dos {

struct ProgramTerminated {
    std::uint8_t exit_code = 0;
};

struct DosOptions {
    // Conventional memory in KB (at most 640). Less makes large allocations fail with error 8;
    // it is raised to what the program itself needs.
    unsigned memory_kb = 640;
    // Host directory of drive C:.
    std::filesystem::path drive_c = std::filesystem::current_path();
};

class Dos {
public:
    Dos(pc::RealMemory& memory, pc::ConsoleIo& console, DosOptions options = {});

    // One INT 21h request: AH selects the service; carry set and AX = DOS error code on failure.
    void int21(pc::Regs& regs);

    DriveMap& drives() { return drives_; }
    DosMemory& memory() { return arena_; }
    DosFiles& files() { return files_; }

    // The running program: its PSP (owner of allocations) and its disk transfer area, which
    // starts at PSP:0080 over the command tail. Called by the loader.
    void begin_program(std::uint16_t psp_segment);
    std::uint16_t current_psp() const { return psp_; }
    pc::FarPtr dta() const { return dta_; }

private:
    void print_string(pc::Regs& regs);
    void direct_console_io(pc::Regs& regs);
    void memory_service(pc::Regs& regs);

    pc::RealMemory& mem_;
    pc::ConsoleIo& console_;
    DriveMap drives_;
    DosMemory arena_;
    DosFiles files_;
    std::uint16_t psp_ = 0;
    pc::FarPtr dta_{};
};

}  // namespace dos

// The file services of DOS over host files: the process's handle table (handles 0..4 are the
// standard devices, 5..19 files), create, open, close, read, write, seek, file date and time,
// and directory searches that fill the disk transfer area.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pc/cpu_regs.h"
#include "pc/console_io.h"
#include "dos/drive_map.h"
#include "pc/real_memory.h"

namespace dos {

class DosFiles {
public:
    static constexpr int kHandles = 20;
    static constexpr int kFirstFileHandle = 5;

    DosFiles(pc::RealMemory& memory, pc::ConsoleIo& console, const DriveMap& drives);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // INT 21h file functions; each sets carry and AX = error code on failure.
    void create(pc::Regs& regs);          // 3Ch: DS:DX name, CX attribute -> AX handle
    void open(pc::Regs& regs);            // 3Dh: DS:DX name, AL access mode -> AX handle
    void close(pc::Regs& regs);           // 3Eh: BX handle
    void read(pc::Regs& regs);            // 3Fh: BX handle, CX count, DS:DX buffer -> AX count
    void write(pc::Regs& regs);           // 40h: BX handle, CX count, DS:DX buffer -> AX count
    void seek(pc::Regs& regs);            // 42h: BX handle, AL origin, CX:DX offset -> DX:AX position
    void date_time(pc::Regs& regs);       // 57h: AL 0 get (CX time, DX date), 1 set
    void find_first(pc::Regs& regs, pc::FarPtr dta);  // 4Eh: DS:DX pattern, CX attribute mask
    void find_next(pc::Regs& regs, pc::FarPtr dta);   // 4Fh

    int open_count() const;  // host files open through handles (for tests)
    void close_all();

private:
    std::optional<std::string> read_name(std::uint16_t seg, std::uint16_t off) const;
    int free_handle() const;
    int host_fd(std::uint16_t handle) const;
    void open_host(pc::Regs& regs, int flags);

    pc::RealMemory& mem_;
    pc::ConsoleIo& console_;
    const DriveMap& drives_;
    // Host file descriptor per handle; -1 when closed, kConsole for the standard devices.
    std::array<int, kHandles> fds_{};
    // Host directories of searches under way; the search record in the DTA names its slot.
    std::array<std::filesystem::path, 16> search_dirs_{};
    std::array<std::uint32_t, 16> search_serials_{};
    std::uint32_t search_serial_ = 0;
    std::uint16_t next_search_slot_ = 0;
};

}  // namespace dos

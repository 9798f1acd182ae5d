// A DOS over a fresh temporary directory as drive C:, with a console that records its output
// and hands out queued keys; the program loaded as the host layer loads it.
#pragma once
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/program_segment.h"
#include "pc/program_segment_layout.h"

namespace dos_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dos-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    void mkdir(const std::string& name) const { std::filesystem::create_directories(path_ / name); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

struct RecordingConsole : pc::ConsoleIo {
    std::string out;
    std::deque<std::uint8_t> keys;
    void write_char(std::uint8_t c) override { out.push_back(static_cast<char>(c)); }
    bool read_char_nowait(std::uint8_t& c) override {
        if (keys.empty()) return false;
        c = keys.front();
        keys.pop_front();
        return true;
    }
};

// Bytes of a recognisable pattern, different at every offset of a 64 KB stretch.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
    return s;
}

class DosMachine : public pc::SoftwareInterrupts {
public:
    explicit DosMachine(unsigned memory_kb = 640, std::vector<std::string> tail = {},
                        std::vector<std::string> env = {})
        : dos(mem, console, dos::DosOptions{memory_kb, drive_c.path()}) {
        dos::ProgramStart start;
        start.tail_args = std::move(tail);
        start.environment = std::move(env);
        program = dos::load_program(dos, mem, start);
    }

    void intr(std::uint8_t vector, pc::Regs& regs) override {
        if (vector == 0x21) dos.int21(regs);
    }

    // A NUL-terminated string at a far address (for names handed to DOS).
    pc::FarPtr put_string(pc::FarPtr at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) mem.write8(at.plus(static_cast<std::uint16_t>(i)), static_cast<std::uint8_t>(s[i]));
        mem.write8(at.plus(static_cast<std::uint16_t>(s.size())), 0);
        return at;
    }
    std::string bytes_at(std::uint32_t linear, std::size_t n) const {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(mem.read_linear(linear + static_cast<std::uint32_t>(i)));
        return s;
    }
    void put_bytes(std::uint32_t linear, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) mem.write_linear(linear + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(s[i]));
    }

    TempDir drive_c;
    pc::RealMemory mem;
    RecordingConsole console;
    dos::Dos dos;
    dos::ProgramSegments program;
};

// Passes requests on, counting them by function and failing those a test picks.
class InterceptingInts : public pc::SoftwareInterrupts {
public:
    explicit InterceptingInts(pc::SoftwareInterrupts& inner) : inner_(inner) {}

    void intr(std::uint8_t vector, pc::Regs& regs) override {
        const std::uint8_t function = regs.ah();
        ++calls[function];
        if (fail_function == function && fail_on_call == calls[function]) {
            regs.carry = true;
            regs.ax = fail_error;
            return;
        }
        const std::uint16_t asked = regs.cx;
        inner_.intr(vector, regs);
        if (function == short_write_function && !regs.carry && asked > short_write_to) {
            regs.ax = short_write_to;  // as a full disk answers
        }
    }

    std::map<std::uint8_t, int> calls;
    std::uint8_t fail_function = 0;
    int fail_on_call = 0;
    std::uint16_t fail_error = 0;
    std::uint8_t short_write_function = 0;
    std::uint16_t short_write_to = 0;

private:
    pc::SoftwareInterrupts& inner_;
};

}  // namespace dos_test

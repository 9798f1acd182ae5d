// Writes the demo tunes as standard MIDI files, and the patches their parts play as a folder of
// SBI files: ordinary General MIDI music that `tuneblk build --bank` turns into DEMO.BLK.
// Usage: make_demo OUTPUT_DIR (the tunes go there, the bank into OUTPUT_DIR/bank).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "examples/demo/song.h"

namespace {

bool write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "make_demo: %s: cannot write\n", path.c_str());
    return false;
}

// An SBI instrument file: signature, 32-byte name, the register bytes in pairs, five spare bytes.
std::vector<uint8_t> sbi(const demo::Patch& p) {
    std::vector<uint8_t> b = {'S', 'B', 'I', 0x1A};
    b.resize(36, 0);
    std::memcpy(b.data() + 4, p.name, std::min<size_t>(std::strlen(p.name), 31));
    const auto& m = p.fm.mod;
    const auto& c = p.fm.car;
    b.insert(b.end(), {m.r20, c.r20, m.r40, c.r40, m.r60, c.r60, m.r80, c.r80, m.rE0, c.rE0, p.fm.rC0, 0, 0, 0, 0, 0});
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir / "bank", ec);
    if (ec) {
        std::fprintf(stderr, "make_demo: %s: %s\n", (dir / "bank").c_str(), ec.message().c_str());
        return 1;
    }
    // A slip in a tune's notation or two patches on one program stop the build with its reason.
    std::vector<demo::Tune> tunes;
    std::map<int, demo::Patch> bank;
    try {
        tunes = demo::all_tunes();
        bank = demo::demo_patches(tunes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    for (const auto& t : tunes)
        if (!write_bytes(dir / t.file, midi::write_smf(t.song.file()))) return 1;
    for (const auto& [program, p] : bank) {
        char file[64];
        std::snprintf(file, sizeof file, "%03d-%s.sbi", program, p.name);
        for (char* c = file; *c; ++c)
            if (*c == ' ') *c = '-';
        if (!write_bytes(dir / "bank" / file, sbi(p))) return 1;
    }
    return 0;
}

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "midi/bank.h"

namespace formats {
namespace {

std::vector<uint8_t> slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BankError("cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder's SBI files are named by what they play: "NNN..." (program NNN, 0 to 127) or
// "dNN..." (drum note NN); the rest of the name is free, e.g. 000-piano.sbi, d36-kick.sbi.
Bank load_sbi_folder(const std::filesystem::path& dir) {
    Bank bank = builtin_bank();
    bank.name = dir.filename().string();
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string stem = entry.path().stem().string();
        std::string ext = entry.path().extension().string();
        for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!entry.is_regular_file() || ext != ".sbi" || stem.empty()) continue;
        bool drum = stem[0] == 'd' || stem[0] == 'D';
        size_t i = drum ? 1 : 0, end = i;
        while (end < stem.size() && std::isdigit(static_cast<unsigned char>(stem[end]))) ++end;
        if (end == i || end - i > 3) continue;
        int number = std::stoi(stem.substr(i, end - i));
        if (number > 127) continue;
        auto bytes = slurp(entry.path());
        Instrument ins;
        try {
            ins = parse_sbi(bytes.data(), bytes.size());
        } catch (const BankError& e) {
            throw BankError(entry.path().filename().string() + ": " + e.what());
        }
        if (drum) {
            ins.fixed_note = static_cast<uint8_t>(number);
            bank.drums[number] = ins;
        } else {
            bank.melodic[number] = ins;
        }
        ++loaded;
    }
    if (loaded == 0) throw BankError("a folder with no SBI files named by program (NNN.sbi) or drum note (dNN.sbi)");
    return bank;
}

}  // namespace

Bank load_bank(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return load_sbi_folder(path);
    auto bytes = slurp(path);
    if (bytes.size() >= 4 && (std::memcmp(bytes.data(), "IWAD", 4) == 0 || std::memcmp(bytes.data(), "PWAD", 4) == 0))
        return parse_wad_genmidi(bytes.data(), bytes.size());
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "#OPL_II#", 8) == 0) return parse_op2(bytes.data(), bytes.size());
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "SBI\x1A", 4) == 0)
        throw BankError("a single SBI instrument; give the folder that holds the bank's SBI files");
    throw BankError("not an instrument bank (GENMIDI .op2, WAD file or SBI folder)");
}

}  // namespace formats

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/file_signature.h"
#include "midi/bank.h"

namespace midi {
namespace {

// Limits on what is read: a GENMIDI .op2 is 11,908 bytes and an SBI file a few dozen, while a
// WAD that carries a GENMIDI lump is a whole game's data (the largest some 40 MB).
constexpr std::size_t kMaxBankBytes = 256 * 1024;
constexpr std::size_t kMaxWadBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxSbiBytes = 4096;

std::string system_reason(const char* what, int err) { return std::string(what) + " (" + std::strerror(err) + ")"; }

std::vector<uint8_t> slurp(const std::filesystem::path& path, std::size_t max_bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw BankFileError(system_reason("cannot open", errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (std::ferror(f)) {
            const int err = errno;
            std::fclose(f);
            throw BankFileError(system_reason("cannot be read", err));
        }
        if (bytes.size() + n > max_bytes) {
            std::fclose(f);
            throw BankFileError("is larger than any bank (" + std::to_string(max_bytes >> 10) + " KiB at most)");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A WAD may be larger than a plain bank; the first bytes say which it is.
        if (bytes.size() >= 4 && max_bytes < kMaxWadBytes &&
            (std::memcmp(bytes.data(), "IWAD", 4) == 0 || std::memcmp(bytes.data(), "PWAD", 4) == 0))
            max_bytes = kMaxWadBytes;
        if (n < sizeof chunk) break;
    }
    std::fclose(f);
    return bytes;
}

// A folder's SBI files are named by what they play: "NNN..." (program NNN, 0 to 127) or
// "dNN..." (drum note NN); the rest of the name is free, e.g. 000-piano.sbi, d36-kick.sbi.
Bank load_sbi_folder(const std::filesystem::path& dir) {
    Bank bank = builtin_bank();
    bank.name = dir.filename().string();
    int loaded = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) throw BankFileError("cannot be read (" + ec.message() + ")");
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw BankFileError("cannot be read (" + ec.message() + ")");
        const auto& entry = *it;
        std::string stem = entry.path().stem().string();
        const std::string ext = formats::lowercase_extension(entry.path());
        if (ext != ".sbi" || stem.empty()) continue;
        bool drum = stem[0] == 'd' || stem[0] == 'D';
        size_t i = drum ? 1 : 0, end = i;
        while (end < stem.size() && std::isdigit(static_cast<unsigned char>(stem[end]))) ++end;
        if (end == i || end - i > 3) continue;
        int number = std::stoi(stem.substr(i, end - i));
        if (number > 127) continue;
        // A loop of links named as an instrument is a fault of the bank; a broken link is skipped.
        const auto status = entry.status(ec);
        if (ec) throw BankFileError(entry.path().filename().string() + ": cannot be read (" + ec.message() + ")");
        if (!std::filesystem::is_regular_file(status)) continue;
        Instrument ins;
        try {
            auto bytes = slurp(entry.path(), kMaxSbiBytes);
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
    auto bytes = slurp(path, kMaxBankBytes);
    if (bytes.size() >= 4 && (std::memcmp(bytes.data(), "IWAD", 4) == 0 || std::memcmp(bytes.data(), "PWAD", 4) == 0))
        return parse_wad_genmidi(bytes.data(), bytes.size());
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "#OPL_II#", 8) == 0) return parse_op2(bytes.data(), bytes.size());
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "SBI\x1A", 4) == 0)
        throw BankError("a single SBI instrument; give the folder that holds the bank's SBI files");
    throw BankError("not an instrument bank (GENMIDI .op2, WAD file or SBI folder)");
}

}  // namespace midi

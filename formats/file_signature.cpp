#include "formats/file_signature.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "formats/block_check.h"

namespace formats {
namespace {

bool starts(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

}  // namespace

std::optional<OtherFile> recognise_other_file(std::span<const std::uint8_t> b) {
    const std::string build = "tuneblk build -o OUT.BLK FILE makes a tune block of it";
    if (starts(b, "MThd") || (starts(b, "RIFF") && starts(b, "RMID", 8)))
        return OtherFile{"a Standard MIDI File", build, true};
    if (starts(b, "RIFF") && starts(b, "WAVE", 8))
        return OtherFile{"a WAV audio file", "play it with any audio player"};
    if (starts(b, "fLaC")) return OtherFile{"a FLAC audio file", "play it with any audio player"};
    if (starts(b, "OggS")) return OtherFile{"an Ogg file", "play it with any audio player"};
    if (starts(b, "IWAD") || starts(b, "PWAD"))
        return OtherFile{"a WAD file", "tuneblk build --bank FILE takes its GENMIDI instruments", false, true};
    if (starts(b, "#OPL_II#"))
        return OtherFile{"a GENMIDI instrument bank", "tuneblk build --bank FILE takes it", false, true};
    if (starts(b, "Vgm "))
        return OtherFile{"a VGM chip log",
                         "play it with a VGM player (scripts/mame-render-vgm renders it with MAME)"};
    if (starts(b, "DBRAWOPL")) return OtherFile{"a DRO chip log", "play it with a DRO player"};
    if (starts(b, "\x89PNG")) return OtherFile{"a PNG picture", "open it with an image viewer"};
    if (starts(b, "<?xml") || starts(b, "<svg"))
        return OtherFile{"an XML or SVG file", "open it with an image viewer"};
    return std::nullopt;
}

const char* input_kind_name(InputKind kind) {
    switch (kind) {
    case InputKind::tune_block: return "a tune block";
    case InputKind::midi: return "a Standard MIDI File";
    case InputKind::bank: return "an instrument bank";
    case InputKind::chip_stream: return "a chip register stream (text lines SAMPLE RR VV)";
    }
    return "";
}

namespace {

// A block whose header and first tune read as the driver reads them: a few bytes by chance
// would rarely pass.
bool looks_like_tune_block(std::span<const std::uint8_t> b) {
    if (b.size() < 18 || b[0] == 0) return false;
    const BlockCheck check = check_block(b, b.size());
    return check.errors.empty() && !check.tunes.empty() && check.tunes[0].header_read && check.tunes[0].playable();
}

// Text lines have no NUL and few control bytes; a binary file has them early.
bool looks_binary(std::span<const std::uint8_t> b) {
    const std::size_t n = std::min<std::size_t>(b.size(), 4096);
    for (std::size_t k = 0; k < n; ++k)
        if (b[k] == 0 || (b[k] < 0x20 && b[k] != '\n' && b[k] != '\r' && b[k] != '\t')) return true;
    return false;
}

}  // namespace

std::optional<OtherFile> recognise_input(std::span<const std::uint8_t> bytes, InputKind wanted) {
    if (auto other = recognise_other_file(bytes)) {
        if ((wanted == InputKind::midi && other->midi) || (wanted == InputKind::bank && other->bank)) return std::nullopt;
        return other;
    }
    if (wanted != InputKind::tune_block && looks_like_tune_block(bytes))
        return OtherFile{"a tune block", "tuneblk unpack FILE gives its MIDI files, tuneblk info FILE what it holds"};
    if (wanted == InputKind::chip_stream && looks_binary(bytes))
        return OtherFile{"a binary file", "a chip stream is text: one write 'SAMPLE RR VV' a line, then 'SAMPLE end'"};
    return std::nullopt;
}

std::string other_kind_message(const OtherFile& other, InputKind wanted, const std::string& file) {
    const std::string advice = file == "-" ? other.instead : other_file_advice(other, file);
    return file + ": " + other.what + ", not " + input_kind_name(wanted) + "; " + advice;
}

std::string shell_word(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./-+,:=@%", c) != nullptr;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string other_file_advice(const OtherFile& other, const std::string& file) {
    std::string text = other.instead;
    // The block beside the file: the same name, its extension .BLK.
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    std::string block = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? file.substr(0, dot)
                                                                                                     : file;
    if (block.empty() || block.back() == '/') block += "OUT";
    if (const auto at = text.find("OUT.BLK"); at != std::string::npos) text.replace(at, 7, shell_word(block + ".BLK"));
    const std::string word = shell_word(file);
    for (auto at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + word.size()))
        text.replace(at, 4, word);
    return text;
}

std::string lowercase_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace formats

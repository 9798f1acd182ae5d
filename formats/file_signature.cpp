#include "formats/file_signature.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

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
        return OtherFile{"a WAD file", "tuneblk build --bank FILE takes its GENMIDI instruments"};
    if (starts(b, "#OPL_II#"))
        return OtherFile{"a GENMIDI instrument bank", "tuneblk build --bank FILE takes it"};
    if (starts(b, "Vgm "))
        return OtherFile{"a VGM chip log",
                         "play it with a VGM player (scripts/mame-render-vgm renders it with MAME)"};
    if (starts(b, "DBRAWOPL")) return OtherFile{"a DRO chip log", "play it with a DRO player"};
    if (starts(b, "\x89PNG")) return OtherFile{"a PNG picture", "open it with an image viewer"};
    if (starts(b, "<?xml") || starts(b, "<svg"))
        return OtherFile{"an XML or SVG file", "open it with an image viewer"};
    return std::nullopt;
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
    if (const auto at = text.find("FILE"); at != std::string::npos) text.replace(at, 4, shell_word(file));
    return text;
}

std::string lowercase_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace formats

#include "TESTFM/host_notes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "formats/file_signature.h"

namespace testfm {
namespace {

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The host file a DOS name on drive C: (the current folder) stands for; DOS ignores case.
std::optional<std::filesystem::path> host_file(std::string name) {
    if (name.size() >= 2 && name[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(name[0])) != 'C') return std::nullopt;
        name.erase(0, 2);
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path path = name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (same_name_ignoring_case(entry.path().filename().string(), path.filename().string()) &&
            entry.is_regular_file(ec))
            return entry.path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> host_tail_note(const std::vector<std::string>& tail) {
    // The first word that is not a switch (/Q) names the block; a slash further in is a Unix path.
    const auto named = std::find_if(tail.begin(), tail.end(), [](const std::string& w) {
        return !w.empty() && (w[0] != '/' || w.find('/', 1) != std::string::npos);
    });
    if (named == tail.end()) return std::nullopt;
    const std::string& word = *named;
    if (word.find('/') != std::string::npos)
        return "`/` begins a switch in the DOS command tail; run beside the file or use `--mount`";
    const auto path = host_file(word);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    std::vector<std::uint8_t> head(16);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto other = formats::recognise_other_file(head);
    if (!other) return std::nullopt;
    return word + " is " + other->what + "; " + formats::other_file_advice(*other, word);
}

}  // namespace testfm

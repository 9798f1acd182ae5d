#include "TESTFM/host_notes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "formats/file_signature.h"
#include "pc/dos_errors.h"

namespace testfm {
namespace {

namespace fs = std::filesystem;

const char* const kUsage = "testfm [HOST OPTIONS] [--] BLOCKFILE [SWITCHES...]";

// A host path as the user would type it: relative to the current folder when it lies below it.
std::string host_name(const fs::path& path) {
    std::error_code ec;
    const fs::path near = fs::proximate(path, ec);
    const std::string text = (ec || near.empty() ? path : near).generic_string();
    return text.rfind("../", 0) == 0 ? fs::absolute(path, ec).lexically_normal().generic_string() : text;
}

char drive_of(const std::string& dos_name, char current) {
    return dos_name.size() >= 2 && dos_name[1] == ':'
               ? static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0])))
               : current;
}

// The name's folders and file, as the tail separates them.
std::vector<std::string> pieces(const std::string& dos_name) {
    std::string rest = dos_name.size() >= 2 && dos_name[1] == ':' ? dos_name.substr(2) : dos_name;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = rest.find('\\', start);
        out.push_back(rest.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::optional<std::string> parent_folder_note(const std::string& word, const dos::DriveMap& drives) {
    const auto parts = pieces(word);
    if (std::find(parts.begin(), parts.end(), "..") == parts.end()) return std::nullopt;
    // The tail's names take no `..`; one that stays on the drive has a name without it.
    int depth = 0;
    bool above = false;
    std::vector<std::string> kept;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k] == "..") {
            above = above || --depth < 0;
            if (!kept.empty()) kept.pop_back();
        } else if (!parts[k].empty() && parts[k] != ".") {
            ++depth;
            kept.push_back(parts[k]);
        }
    }
    if (!above) {
        std::string plain = word.size() >= 2 && word[1] == ':' ? word.substr(0, 2) : "";
        for (const auto& p : kept) plain += p + "\\";
        return "the command tail takes no `..` in a name; name the file without it: testfm " +
               formats::shell_word(plain + parts.back());
    }
    const char drive = drive_of(word, drives.current_drive());
    const auto root = drives.root(drive);
    // The folder that holds the file, as the host names it: mounted, the tail can reach it.
    fs::path folder = root ? *root : fs::path(".");
    for (std::size_t k = 0; k + 1 < parts.size(); ++k)
        if (!parts[k].empty()) folder /= parts[k];
    return "`..` in " + word + " leaves drive " + std::string(1, drive) +
           ": (DOS cannot go above a drive's top folder); mount the file's folder: " + "testfm --mount " +
           formats::shell_word("D:" + host_name(folder.lexically_normal())) + " " +
           formats::shell_word("D:" + parts.back());
}

std::optional<formats::OtherFile> other_kind(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(16);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return formats::recognise_other_file(head);
}

}  // namespace

std::vector<std::string> host_tail_notes(const std::vector<std::string>& tail, const dos::DriveMap& drives) {
    std::vector<std::string> notes;
    // The first word that is not a switch (/Q) names the block; a slash further in is a Unix path.
    const auto named = std::find_if(tail.begin(), tail.end(), [](const std::string& w) {
        return !w.empty() && (w[0] != '/' || w.find('/', 1) != std::string::npos);
    });
    if (named == tail.end()) {
        notes.push_back(std::string("no block named; usage: ") + kUsage + " (testfm --help lists the host options)");
        return notes;
    }
    // Host options end at the block: one after it is a word of the DOS tail, unknown to the tester.
    for (auto w = named + 1; w != tail.end(); ++w) {
        if (w->rfind("--", 0) == 0 && w->size() > 2) {
            const std::string option = w->substr(0, w->find('='));
            notes.push_back("`" + option +
                            "` after the block goes into the DOS command tail; host options come before it: testfm " +
                            formats::shell_word(*w) + " " + formats::shell_word(*named));
        }
    }
    const std::string& word = *named;
    if (word.find('/') != std::string::npos) {
        notes.push_back("`/` begins a switch in the DOS command tail; run beside the file or use `--mount`");
        return notes;
    }
    if (const auto note = parent_folder_note(word, drives)) {
        notes.push_back(*note);
        return notes;
    }
    const char drive = drive_of(word, drives.current_drive());
    const auto root = drives.root(drive);
    if (!root) {
        notes.push_back(word + ": drive " + std::string(1, drive) + ": is not mounted (--mount " +
                        std::string(1, drive) + ":DIR makes a host folder that drive)");
        return notes;
    }
    const dos::HostPath found = drives.resolve(word);
    std::error_code ec;
    if (found.error == pc::dos_error::kAccessDenied) {
        notes.push_back(word + ": access denied; a link that leads out of drive " + std::string(1, drive) +
                        ":'s folder is not followed");
        return notes;
    }
    if (!found.ok() || !found.leaf_exists) {
        const std::string folder = host_name(*root);
        const std::string where = folder == "." ? "the current folder" : folder;
        notes.push_back(word + ": no such file on drive " + std::string(1, drive) + ": (" + where + ")");
        return notes;
    }
    if (fs::is_directory(found.path, ec)) notes.push_back(word + ": is a directory");
    if (!fs::is_regular_file(found.path, ec)) return notes;
    if (std::FILE* f = std::fopen(found.path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        notes.push_back(word + ": cannot be read (" + std::strerror(errno) + ")");
        return notes;
    }
    if (const auto other = other_kind(found.path))
        notes.push_back(word + " is " + other->what + ", not a tune block; " +
                        formats::other_file_advice(*other, host_name(found.path)));
    return notes;
}

}  // namespace testfm

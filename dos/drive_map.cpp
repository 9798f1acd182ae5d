#include "dos/drive_map.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "pc/dos_errors.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// Control characters and a colon past the drive have no place in a DOS name.
bool has_forbidden_byte(std::string_view name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ':'; });
}

// True when `path` (a symbolic link followed as far as it exists) stays inside `root`: a drive is
// a jail, and a link that leads out of its folder is not followed.
bool stays_inside(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return true;
    // Link by link, so a dangling one is judged by where it points (creating would go there).
    fs::path p = path;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        if (hops == 40) return false;  // a loop
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return false;
        p = target.is_absolute() ? target : p.parent_path() / target;
        p = fs::weakly_canonical(p.parent_path(), ec) / p.filename();
        if (ec) return false;
    }
    const fs::path real = fs::weakly_canonical(p, ec);
    if (ec) return false;
    return std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first == root.end();
}

struct Match {
    std::optional<fs::path> path;
    bool escapes = false;  // the name is a link that leads out of the drive
};

// The host entry of `dir` whose name equals `name` ignoring ASCII case: the exact spelling if
// there is one, else the first in name order, so the choice does not depend on the directory's
// own order.
Match match_entry(const fs::path& root, const fs::path& dir, std::string_view name, bool want_directory) {
    std::error_code ec;
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!same_name_ignoring_case(entry, name)) continue;
        std::error_code type_ec;
        if (want_directory && !it->is_directory(type_ec)) continue;
        if (entry == name) {
            best = entry;
            break;
        }
        if (!best || entry < *best) best = entry;
    }
    if (!best) return {};
    if (!stays_inside(root, dir / *best)) return {std::nullopt, true};
    return {dir / *best, false};
}

struct SplitName {
    char drive = 0;
    std::vector<std::string_view> parts;
    bool trailing_separator = false;
};

SplitName split(std::string_view dos_name, char current_drive) {
    SplitName out;
    out.drive = current_drive;
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
        out.drive = ascii_upper(dos_name[0]);
        dos_name.remove_prefix(2);
    }
    // Every drive's current directory is its root, so relative and absolute names agree.
    if (!dos_name.empty() && (dos_name.front() == '\\' || dos_name.front() == '/')) dos_name.remove_prefix(1);
    while (!dos_name.empty()) {
        const std::size_t cut = dos_name.find_first_of("\\/");
        out.parts.push_back(dos_name.substr(0, cut));
        if (cut == std::string_view::npos) break;
        dos_name.remove_prefix(cut + 1);
        if (dos_name.empty()) out.trailing_separator = true;
    }
    return out;
}

// Walks the directories of `parts` from the root, never above it nor out through a link.
std::uint16_t walk_directories(const fs::path& root, fs::path& dir, std::span<const std::string_view> parts) {
    std::size_t depth = 0;
    for (std::string_view part : parts) {
        if (part.empty() || has_wildcard(part) || has_forbidden_byte(part)) return pc::dos_error::kPathNotFound;
        if (part == ".") continue;
        if (part == "..") {
            if (depth == 0) return pc::dos_error::kPathNotFound;  // above the drive's root
            dir = dir.parent_path();
            --depth;
            continue;
        }
        const Match next = match_entry(root, dir, part, true);
        if (!next.path) return pc::dos_error::kPathNotFound;
        dir = *next.path;
        ++depth;
    }
    return 0;
}

}  // namespace

std::optional<MountSpec> parse_mount_spec(std::string_view text) {
    if (text.size() < 3 || text[1] != ':') return std::nullopt;
    const char drive = ascii_upper(text[0]);
    if (drive < 'A' || drive > 'Z') return std::nullopt;
    return MountSpec{drive, fs::path(std::string(text.substr(2)))};
}

DriveMap::DriveMap(fs::path drive_c) {
    std::error_code ec;
    fs::path root = fs::canonical(drive_c, ec);
    roots_['C' - 'A'] = ec ? drive_c : root;
}

bool DriveMap::mount(char drive, const fs::path& dir) {
    drive = ascii_upper(drive);
    if (drive < 'A' || drive > 'Z') return false;
    std::error_code ec;
    fs::path root = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(root, ec)) return false;
    roots_[drive - 'A'] = root;
    return true;
}

bool DriveMap::mounted(char drive) const { return root(drive).has_value(); }

std::optional<fs::path> DriveMap::root(char drive) const {
    drive = ascii_upper(drive);
    if (drive < 'A' || drive > 'Z') return std::nullopt;
    return roots_[drive - 'A'];
}

HostPath DriveMap::resolve(std::string_view dos_name) const {
    HostPath out;
    const SplitName name = split(dos_name, current_drive_);
    const auto drive_root = root(name.drive);
    if (!drive_root) {
        out.error = pc::dos_error::kPathNotFound;
        return out;
    }
    if (name.parts.empty() || name.trailing_separator) {
        out.error = pc::dos_error::kPathNotFound;
        return out;
    }
    fs::path dir = *drive_root;
    const std::span<const std::string_view> parts(name.parts);
    if (std::uint16_t e = walk_directories(*drive_root, dir, parts.first(parts.size() - 1))) {
        out.error = e;
        return out;
    }
    const std::string_view leaf = parts.back();
    if (has_forbidden_byte(leaf)) {
        out.error = pc::dos_error::kPathNotFound;
        return out;
    }
    if (has_wildcard(leaf)) {
        out.error = pc::dos_error::kFileNotFound;
        return out;
    }
    if (leaf == "." || leaf == "..") {
        // A directory, which no file service opens; the caller reports access denied.
        fs::path d = *drive_root;
        if (std::uint16_t e = walk_directories(*drive_root, d, parts)) {
            out.error = e;
            return out;
        }
        out.path = d;
        out.leaf_exists = true;
        return out;
    }
    const Match hit = match_entry(*drive_root, dir, leaf, false);
    if (hit.escapes) {
        // Neither opened nor created through: creating would follow the link out too.
        out.error = pc::dos_error::kAccessDenied;
        return out;
    }
    if (hit.path) {
        out.path = *hit.path;
        out.leaf_exists = true;
    } else {
        out.path = dir / std::string(leaf);
    }
    return out;
}

DriveMap::DirAndPattern DriveMap::resolve_directory_of(std::string_view dos_name) const {
    DirAndPattern out;
    const SplitName name = split(dos_name, current_drive_);
    const auto drive_root = root(name.drive);
    if (!drive_root) {
        out.error = pc::dos_error::kPathNotFound;
        return out;
    }
    out.dir = *drive_root;
    if (name.parts.empty()) return out;  // an empty pattern matches nothing
    const std::span<const std::string_view> parts(name.parts);
    const std::size_t dirs = name.trailing_separator ? parts.size() : parts.size() - 1;
    if (std::uint16_t e = walk_directories(*drive_root, out.dir, parts.first(dirs))) {
        out.error = e;
        return out;
    }
    if (!name.trailing_separator) out.pattern = std::string(parts.back());
    return out;
}

}  // namespace dos

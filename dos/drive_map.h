// DOS drives over host directories. Drive C: is the current directory at start; other letters
// can be mounted on host directories. A DOS path (drive, backslashes, names in any case) maps to
// a host path by matching each name against the host directory case-insensitively; a path never
// leaves its drive's root.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

struct HostPath {
    std::filesystem::path path;  // the host file or directory (it may not exist yet, see leaf_exists)
    bool leaf_exists = false;    // the last name matched an existing host entry
    std::uint16_t error = 0;     // DOS error code when the path cannot be mapped (2, 3, 15)
    bool ok() const { return error == 0; }
};

// A parsed `X:DIR` mount request.
struct MountSpec {
    char drive = 0;  // 'A'..'Z'
    std::filesystem::path dir;
};
// "X:DIR" -> the drive letter (upper case) and the directory; nothing when malformed.
std::optional<MountSpec> parse_mount_spec(std::string_view text);

class DriveMap {
public:
    // Drive C: on the given host directory (the current directory by default).
    explicit DriveMap(std::filesystem::path drive_c = std::filesystem::current_path());

    // Maps drive letter (either case) to an existing host directory. False if it is not one.
    bool mount(char drive, const std::filesystem::path& dir);
    bool mounted(char drive) const;
    std::optional<std::filesystem::path> root(char drive) const;
    char current_drive() const { return current_drive_; }

    // Maps a DOS name to a host path. Every directory on the way must exist (else error 3);
    // the last name is matched if it exists, and otherwise kept as written (for creation).
    // Wildcards are not resolved here: a name with '*' or '?' gives error 2 (3 on the way).
    HostPath resolve(std::string_view dos_name) const;

    // Splits off the last name: the host directory it lives in and the last name as written.
    // Used by directory searches, whose last name is a pattern.
    struct DirAndPattern {
        std::filesystem::path dir;
        std::string pattern;
        std::uint16_t error = 0;
    };
    DirAndPattern resolve_directory_of(std::string_view dos_name) const;

private:
    std::array<std::optional<std::filesystem::path>, 26> roots_;
    char current_drive_ = 'C';
};

}  // namespace dos

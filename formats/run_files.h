// The files one run reads and writes, checked together before anything is written: no output may
// be one of the inputs (however it is named: compared by device and inode) nor another output of
// the same run (the same file, or the same name of a file yet to be made). Every command of both
// programs declares its files here, so a new option cannot forget the check.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace formats {

class RunFiles {
public:
    // what: how the message names the file ("the block being read", "one of the MIDI files").
    void input(const std::filesystem::path& path, std::string what);
    // "-" (standard output) counts too: two outputs cannot share it.
    void output(const std::filesystem::path& path, std::string what);

    // The first clash, as "OUT: is WHAT; ADVICE", or nothing.
    std::optional<std::string> clash(const std::string& advice = "give another output") const;

private:
    struct File {
        std::filesystem::path path;
        std::string what;
    };
    std::vector<File> inputs_;
    std::vector<File> outputs_;
};

}  // namespace formats

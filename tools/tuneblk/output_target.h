// An output named on the command line: a file, or "-" for standard output, with -t/--type TYPE
// naming the format where the name has no extension (as sox does). Standard output gets the
// finished file: the command writes a temporary file, and deliver() copies it out.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tuneblk {

class OutputTarget {
public:
    // type: what -t gave ("" when absent). Throws std::invalid_argument with the message when
    // "-" comes without a type.
    OutputTarget(const std::string& requested, const std::string& type);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // The file the command writes to.
    const std::filesystem::path& path() const { return path_; }
    // The format: -t's TYPE, else the name's extension, lowercase and without the dot.
    const std::string& type() const { return type_; }
    bool to_stdout() const { return stdout_; }
    // "x.TYPE", for the functions that tell a format by a name's extension.
    std::filesystem::path typed_name() const { return "x." + type_; }
    // With "-": copies the written file to standard output. Throws std::runtime_error.
    void deliver() const;

private:
    std::filesystem::path path_;
    std::filesystem::path temp_dir_;
    int temp_dir_slot_ = -1;  // for a signal's clean-up (formats::remove_abandoned_outputs)
    int temp_file_slot_ = -1;
    std::string type_;
    bool stdout_ = false;
};

}  // namespace tuneblk

// Reading a whole input file with a ceiling on its size, so a huge file, a device that never
// ends (/dev/zero) or a pipe cannot take the memory: the limit is checked before and while
// reading, with the system's own words for every other failure.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/file_signature.h"

namespace tuneblk {

// what() is the fault without the file name ("is a directory", "cannot open (REASON)").
class InputFileError : public std::runtime_error {
public:
    InputFileError(const std::string& what, bool too_large_) : std::runtime_error(what), too_large(too_large_) {}
    bool too_large;  // the file was readable, only larger than the limit
};

// The file's bytes, at most max_bytes of them; "-" is standard input.
std::string read_input_file(const std::filesystem::path& path, std::uintmax_t max_bytes);
std::vector<std::uint8_t> read_input_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes);

// When a regular file is known to be of another kind than wanted (formats/file_signature.h), the
// message that names it; looked at before its size, so that a large WAV is called a WAV.
std::optional<std::string> other_kind_of_file(const std::filesystem::path& path, formats::InputKind wanted);

// Why --bank cannot take path before it is loaded: standard input, or a file of another kind.
std::optional<std::string> bank_input_fault(const std::filesystem::path& path);

// "4 MiB", "64 KiB", "65535 bytes" for messages.
std::string size_text(std::uintmax_t bytes);

}  // namespace tuneblk

// Writing a tool's output all or nothing: into a temporary file next to it, renamed at the end.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace tuneblk {

// Throws std::runtime_error (formats::OutputFileError) with "NAME: cannot write (REASON)" when the file
// cannot be written; then the old file, if any, is as it was.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tuneblk

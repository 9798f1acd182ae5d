// Writing a tool's output all or nothing: into a temporary file next to it, renamed at the end.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace tuneblk {

// Throws std::runtime_error with a one-line reason when the file cannot be written; then no file
// is left behind.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tuneblk

#include "tools/tuneblk/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tuneblk {

std::string size_text(std::uintmax_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string read_input_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const std::string name = path.string();
    auto reason = [](const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; };
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw InputFileError("is a directory", false);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::fopen(name.c_str(), "rb"), &std::fclose};
    if (!file) throw InputFileError(reason("cannot open"), false);
    const std::string too_large = "is larger than " + size_text(max_bytes) + ", more than this input can hold";
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) throw InputFileError(too_large, true);
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (std::ferror(file.get())) throw InputFileError(reason("cannot read"), false);
        if (bytes.size() + n > max_bytes) throw InputFileError(too_large, true);
        bytes.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    return bytes;
}

std::vector<std::uint8_t> read_input_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const std::string text = read_input_file(path, max_bytes);
    return {text.begin(), text.end()};
}

}  // namespace tuneblk

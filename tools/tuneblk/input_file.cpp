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
    const bool from_stdin = name == "-";
    if (!from_stdin && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw InputFileError("is a directory", false);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{from_stdin ? stdin : std::fopen(name.c_str(), "rb"),
                                                         from_stdin ? +[](std::FILE*) { return 0; } : &std::fclose};
    if (!file) throw InputFileError(reason("cannot open"), false);
    const std::string too_large = "is larger than " + size_text(max_bytes) + ", more than this input can hold";
    if (!from_stdin && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) throw InputFileError(too_large, true);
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

std::optional<std::string> other_kind_of_file(const std::filesystem::path& path, formats::InputKind wanted) {
    std::error_code ec;
    if (path == "-" || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::fopen(path.c_str(), "rb"), &std::fclose};
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> head(65'535);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    const auto other = formats::recognise_input(head, wanted);
    if (!other) return std::nullopt;
    return formats::other_kind_message(*other, wanted, path.string());
}

std::optional<std::string> bank_input_fault(const std::filesystem::path& path) {
    if (path == "-") return "--bank -: a bank is read from a file or a folder, not from standard input";
    return other_kind_of_file(path, formats::InputKind::bank);
}

std::vector<std::uint8_t> read_input_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const std::string text = read_input_file(path, max_bytes);
    return {text.begin(), text.end()};
}

}  // namespace tuneblk

#include "tools/tuneblk/output_target.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "formats/replacing_file.h"

namespace tuneblk {

OutputTarget::OutputTarget(const std::string& requested, const std::string& type) {
    type_ = type;
    std::string ext = std::filesystem::path(requested).extension().string();
    if (!ext.empty()) ext = ext.substr(1);
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // A name that says one format and a -t that says another: which was meant is not ours to guess.
    static const char* const kKnown[] = {"wav", "flac", "vgm", "dro", "png", "svg"};
    const bool ext_known = std::find(std::begin(kKnown), std::end(kKnown), lower(ext)) != std::end(kKnown);
    if (!type_.empty() && requested != "-" && ext_known && lower(ext) != lower(type_))
        throw std::invalid_argument(requested + ": the name says ." + lower(ext) + " but -t says " + lower(type_) +
                                    "; give one of them");
    if (type_.empty()) type_ = ext;
    type_ = lower(type_);
    if (requested != "-") {
        path_ = requested;
        return;
    }
    if (type_.empty()) throw std::invalid_argument("-o -: standard output needs the format: add -t TYPE");
    stdout_ = true;
    std::string pattern = (std::filesystem::temp_directory_path() / "tuneblk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder (" + std::string(std::strerror(errno)) + ")");
    temp_dir_ = pattern;
    path_ = temp_dir_ / ("out." + type_);
    temp_file_slot_ = formats::list_temporary(path_.string());
    temp_dir_slot_ = formats::list_temporary(temp_dir_.string());
}

OutputTarget::~OutputTarget() {
    if (temp_dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
    formats::forget_temporary(temp_file_slot_);
    formats::forget_temporary(temp_dir_slot_);
}

void OutputTarget::deliver() const {
    if (!stdout_) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw std::runtime_error("standard output: nothing was written");
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n && std::fwrite(buf.data(), 1, n, stdout) != n)
            throw std::runtime_error("standard output: cannot write (" + std::string(std::strerror(errno)) + ")");
    }
    if (std::fflush(stdout) != 0)
        throw std::runtime_error("standard output: cannot write (" + std::string(std::strerror(errno)) + ")");
}

}  // namespace tuneblk

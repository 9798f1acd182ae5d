#include "formats/run_files.h"

#include <system_error>

#include "formats/replacing_file.h"

namespace formats {
namespace {

namespace fs = std::filesystem;

// Where a file not yet made will be: its folder resolved (links and "..") and its own name.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : p;
}

bool same_output(const fs::path& a, const fs::path& b) {
    if (a == "-" || b == "-") return a == b;
    std::error_code ec;
    // Devices (/dev/null) and pipes may take several outputs; only a file can be lost.
    const auto sa = fs::status(a, ec);
    const auto sb = fs::status(b, ec);
    if ((fs::exists(sa) && !fs::is_regular_file(sa)) || (fs::exists(sb) && !fs::is_regular_file(sb))) return false;
    if (fs::exists(sa) && fs::exists(sb)) return same_file(a, b);
    return resolved(a) == resolved(b);
}

}  // namespace

void RunFiles::input(const fs::path& path, std::string what) { inputs_.push_back({path, std::move(what)}); }

void RunFiles::output(const fs::path& path, std::string what) { outputs_.push_back({path, std::move(what)}); }

std::optional<std::string> RunFiles::clash(const std::string& advice) const {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const File& out = outputs_[i];
        for (const File& in : inputs_)
            if (out.path != "-" && same_file(out.path, in.path))
                return out.path.string() + ": is " + in.what + "; " + advice;
        for (std::size_t j = 0; j < i; ++j)
            if (same_output(out.path, outputs_[j].path))
                return out.path.string() + ": is also " + outputs_[j].what + "; " + advice;
    }
    return std::nullopt;
}

}  // namespace formats

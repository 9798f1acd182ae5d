/*
 * Turns a tune's name into lowercase words joined by '-' and puts them between the tune number and
 * the extension of an output path.
 */
#include "report/tune_file_name.h"

#include "report/block_input.h"

namespace report {

std::string file_name_part(const std::string& tune_name) {
    constexpr std::size_t kLongest = 40;
    std::string part;
    bool gap = false;
    for (const char ch : tune_name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) {
            // A gap is only noted here and written before the next letter or digit, so no '-'
            // starts or ends the part.
            gap = !part.empty();
            continue;
        }
        // A waiting '-' counts too: at 39 characters a letter still fits, but not with a '-'
        // before it.
        if (part.size() + (gap ? 2 : 1) > kLongest) break;
        if (gap) part += '-';
        gap = false;
        part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return part;
}

std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune, const std::string& tune_name) {
    std::filesystem::path p = per_tune_path(out, tune);
    const std::string part = file_name_part(tune_name);
    if (!part.empty()) p.replace_filename(p.stem().string() + "-" + part + p.extension().string());
    return p;
}

}  // namespace report

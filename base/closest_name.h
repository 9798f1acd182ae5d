// The name a mistyped word was most likely meant to be, for "did you mean" in usage errors.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base {

inline std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

inline std::string strip_dashes(const std::string& s) {
    const auto at = s.find_first_not_of('-');
    return at == std::string::npos ? "" : s.substr(at);
}

// The name in names nearest to word (by edit distance, or the one name it begins), when one is
// near enough to be what was meant. Leading dashes do not count.
inline std::optional<std::string> closest_name(const std::string& word, const std::vector<std::string>& names) {
    const std::string bare = strip_dashes(word);
    if (bare.empty()) return std::nullopt;
    std::optional<std::string> prefix_of;
    int prefixes = 0;
    std::optional<std::string> best;
    std::size_t best_distance = SIZE_MAX;
    const std::size_t near_enough = std::max<std::size_t>(2, bare.size() / 3);
    for (const auto& name : names) {
        const std::string n = strip_dashes(name);
        if (n.size() > bare.size() && n.compare(0, bare.size(), bare) == 0) {
            prefix_of = name;
            ++prefixes;
        }
        // A shortened name (--secs for --seconds) shares its first three letters.
        const bool same_start = bare.size() >= 3 && n.compare(0, 3, bare, 0, 3) == 0;
        const std::size_t d = edit_distance(bare, n);
        if ((d <= near_enough || same_start) && d < best_distance) {
            best_distance = d;
            best = name;
        }
    }
    if (prefixes == 1) return prefix_of;
    return best;
}

}  // namespace base

// What a stream of a program's run must hold, in the tables of command lines: all of it
// (is), or a piece within it (has).
#pragma once
#include <string>
#include <utility>

namespace hardening_test {

struct Text {
    std::string text;
    bool whole = true;
};
inline Text is(std::string s) { return {std::move(s), true}; }
inline Text has(std::string s) { return {std::move(s), false}; }

inline bool matches(const Text& want, const std::string& got) {
    return want.whole ? got == want.text : got.find(want.text) != std::string::npos;
}

}  // namespace hardening_test

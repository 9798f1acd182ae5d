// The tests' own reading of the DRO 2.0 and IMF register logs, written from the formats'
// descriptions and not from the writers, and their timing as a player counts it: each wait on
// its own, rounded to whole output samples.
#pragma once
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

struct LogStep {
    bool write = false;  // else a wait
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    std::uint32_t wait = 0;  // in the log's units (milliseconds, IMF ticks)
};

struct ChipLog {
    double units_per_second = 0;
    std::vector<LogStep> steps;
    std::uint32_t header_ms = 0;     // DRO: the length its header states
    int imf_type = -1;               // IMF: 0 or 1
    std::vector<std::string> names;  // the tag's strings, in order
};

// Seconds from the start to the end, exactly.
inline double log_seconds(const ChipLog& log) {
    std::uint64_t units = 0;
    for (const LogStep& s : log.steps) units += s.wait;
    return static_cast<double>(units) / log.units_per_second;
}

// The same as a player counts it that makes each wait whole samples at rate: the nearest
// number of them, or (down) the whole samples the wait holds.
enum class SampleRounding { nearest, down };
inline double log_seconds_in_samples(const ChipLog& log, SampleRounding rounding, double rate = 49'716.0) {
    std::uint64_t samples = 0;
    for (const LogStep& s : log.steps) {
        const double exact = s.wait * rate / log.units_per_second;
        samples += static_cast<std::uint64_t>(rounding == SampleRounding::nearest ? std::round(exact) : std::floor(exact));
    }
    return static_cast<double>(samples) / rate;
}

inline std::vector<std::string> zero_ended_strings(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::vector<std::string> out;
    std::string s;
    for (; at < b.size(); ++at) {
        if (b[at]) {
            s += static_cast<char>(b[at]);
        } else {
            out.push_back(s);
            s.clear();
        }
    }
    return out;
}

inline ChipLog read_dro(const std::vector<std::uint8_t>& b) {
    auto le32 = [&b](std::size_t at) {
        return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
               std::uint32_t(b.at(at + 3)) << 24;
    };
    if (b.size() < 26 || std::string(b.begin(), b.begin() + 8) != "DBRAWOPL" || le32(8) != 2)
        throw std::runtime_error("not a DRO 2.0 file");
    ChipLog log;
    log.units_per_second = 1000;
    log.header_ms = le32(16);
    const std::uint32_t pairs = le32(12);
    const std::uint8_t short_code = b[23], long_code = b[24], map_size = b[25];
    const std::size_t data = 26u + map_size;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint8_t code = b.at(data + 2 * i), value = b.at(data + 2 * i + 1);
        if (code == short_code)
            log.steps.push_back({false, 0, 0, value + 1u});
        else if (code == long_code)
            log.steps.push_back({false, 0, 0, (value + 1u) * 256});
        else
            log.steps.push_back({true, b.at(26 + (code & 0x7F)), value, 0});
    }
    // The tag: FF FF 1A title, then 1B author and 1C description where present.
    std::size_t at = data + 2 * std::size_t{pairs};
    if (at + 3 <= b.size() && b[at] == 0xFF && b[at + 1] == 0xFF && b[at + 2] == 0x1A) {
        std::vector<std::uint8_t> text(b.begin() + static_cast<long>(at) + 3, b.end());
        for (auto& c : text)
            if (c == 0x1B || c == 0x1C) c = 0;  // the markers stand between zero-ended strings
        for (const auto& s : zero_ended_strings(text, 0))
            if (!s.empty()) log.names.push_back(s);
    }
    return log;
}

// Type 1 when the first word is not zero, as players tell them apart.
inline ChipLog read_imf(const std::vector<std::uint8_t>& b, double rate) {
    if (b.size() < 2) throw std::runtime_error("too short for an IMF file");
    ChipLog log;
    log.units_per_second = rate;
    const std::size_t length = b[0] | b[1] << 8;
    log.imf_type = length ? 1 : 0;
    const std::size_t begin = length ? 2 : 0, end = length ? 2 + length : b.size();
    if (end > b.size() || (end - begin) % 4) throw std::runtime_error("IMF entries do not fill the data");
    for (std::size_t i = begin; i < end; i += 4) {
        log.steps.push_back({true, b[i], b[i + 1], 0});
        const std::uint32_t wait = b[i + 2] | b[i + 3] << 8;
        if (wait) log.steps.push_back({false, 0, 0, wait});
    }
    if (length && end < b.size() && b[end] == 0x1A) log.names = zero_ended_strings(b, end + 1);
    return log;
}

}  // namespace test_support

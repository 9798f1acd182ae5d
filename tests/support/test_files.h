// Small helpers for tests that write files: a fresh folder per test and whole-file reads.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

inline std::filesystem::path temp_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               ("render-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// One register write of a VGM's command stream, with the 44.1 kHz sample at which it happens.
struct VgmCommand {
    std::uint64_t sample;
    std::uint8_t reg, value;
    std::size_t offset;
};

// The writes of a VGM's command stream (data at 0x80 up to the end mark 0x66). Waits other than
// 0x61, 0x62, 0x63 and 0x7n are a failure of the test.
inline std::vector<VgmCommand> vgm_commands(const std::vector<std::uint8_t>& b) {
    std::vector<VgmCommand> out;
    std::uint64_t samples = 0;
    for (std::size_t i = 0x80; i < b.size() && b[i] != 0x66;) {
        const std::uint8_t c = b[i];
        if (c == 0x5A) {
            out.push_back({samples, b[i + 1], b[i + 2], i});
            i += 3;
        } else if (c == 0x61) {
            samples += b[i + 1] | (b[i + 2] << 8);
            i += 3;
        } else if (c == 0x62 || c == 0x63) {
            samples += c == 0x62 ? 735 : 882;
            ++i;
        } else {
            EXPECT_EQ(c & 0xF0, 0x70) << "command at " << i;
            samples += (c & 15) + 1u;
            ++i;
        }
    }
    return out;
}

}  // namespace test_support

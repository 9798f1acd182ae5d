// Replays a fuzz target's seed corpus and its regression inputs (inputs that once made it fail)
// through the target's entry, one test per file. A check that fails aborts the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Test names are letters, digits and underscores.
std::string test_name(const fs::path& file) {
    std::string s = file.filename().string();
    std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return s;
}

class Replay : public ::testing::Test {
public:
    explicit Replay(fs::path file) : file_(std::move(file)) {}
    void TestBody() override {
        const std::vector<std::uint8_t> bytes = read_all(file_);
        ASSERT_TRUE(fs::file_size(file_) == bytes.size()) << file_;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }

private:
    fs::path file_;
};

bool register_folder(const char* folder, const char* kind) {
    const fs::path dir = fs::path(TUNEBLK_TEST_DATA_DIR) / folder / FUZZ_TARGET_NAME;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().filename().string().front() != '.') files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::string suite = std::string("FuzzReplay_") + FUZZ_TARGET_NAME + "_" + kind;
    for (const fs::path& f : files)
        ::testing::RegisterTest(suite.c_str(), test_name(f).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [f]() -> ::testing::Test* { return new Replay(f); });
    return true;
}

const bool registered = register_folder("fuzz-corpus", "corpus") && register_folder("fuzz-regressions", "regressions");

}  // namespace

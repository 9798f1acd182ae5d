// Replays a fuzz target's seed corpus and its regression inputs (inputs that once made it fail)
// through the target's entry: one test per folder, which reads the folder when it runs, so an
// input that scripts/fuzz has just kept is replayed without a rebuild. A check that fails aborts
// the test; the file's name is printed before each input for that case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

class Replay : public ::testing::Test {
public:
    explicit Replay(fs::path dir) : dir_(std::move(dir)) {}
    void TestBody() override {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_, ec))
            if (e.is_regular_file() && e.path().filename().string().front() != '.') files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::fprintf(stderr, "replaying %s\n", f.string().c_str());
            const std::vector<std::uint8_t> bytes = read_all(f);
            ASSERT_EQ(bytes.size(), fs::file_size(f)) << f;
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
    }

private:
    fs::path dir_;
};

bool register_folder(const char* folder, const char* test) {
    const fs::path dir = fs::path(TUNEBLK_TEST_DATA_DIR) / folder / FUZZ_TARGET_NAME;
    const std::string suite = std::string("FuzzReplay_") + FUZZ_TARGET_NAME;
    ::testing::RegisterTest(suite.c_str(), test, nullptr, nullptr, __FILE__, __LINE__,
                            [dir]() -> ::testing::Test* { return new Replay(dir); });
    return true;
}

const bool registered = register_folder("fuzz-corpus", "Corpus") && register_folder("fuzz-regressions", "Regressions");

}  // namespace

#include "formats/run_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

class RunFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("run-files-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "in.mid") << "x";
        fs::create_symlink(dir_ / "in.mid", dir_ / "link.mid");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::optional<std::string> clash_of(const fs::path& input, const fs::path& a, const fs::path& b) {
        formats::RunFiles files;
        files.input(input, "the input");
        files.output(a, "the first output");
        if (!b.empty()) files.output(b, "the second output");
        return files.clash();
    }
    fs::path dir_;
};

TEST_F(RunFilesTest, OutputsClashWithInputsAndEachOtherHoweverNamed) {
    const fs::path in = dir_ / "in.mid";
    struct Case {
        const char* name;
        fs::path a, b;
        std::optional<std::string> clash;
    };
    const Case cases[] = {
        {"an output through a link to the input",
         dir_ / "link.mid",
         {},
         (dir_ / "link.mid").string() + ": is the input; give another output"},
        {"a new file named twice, once through ..", dir_ / "new.json", dir_ / "sub" / ".." / "new.json",
         (dir_ / "sub" / ".." / "new.json").string() + ": is also the first output; give another output"},
        {"standard output twice", "-", "-", "-: is also the first output; give another output"},
        {"two different new files", dir_ / "a.blk", dir_ / "b.json", std::nullopt},
        {"a device may take two outputs", "/dev/null", "/dev/null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clash_of(in, c.a, c.b), c.clash);
    }
}

}  // namespace

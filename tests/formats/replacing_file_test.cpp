#include "formats/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("replacing-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        put(dir_ / "out.txt", "old");
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every name in the folder, so a temporary file left behind shows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

TEST_F(ReplacingFileTest, TheOldFileStaysUntilCommitAndKeepsItsMode) {
    ::chmod((dir_ / "out.txt").c_str(), 0640);
    formats::ReplacingFile f(dir_ / "out.txt");
    f.write("new", 3);
    EXPECT_EQ(get(dir_ / "out.txt"), "old");
    f.commit();
    EXPECT_EQ(get(dir_ / "out.txt"), "new");
    struct stat st{};
    ASSERT_EQ(::stat((dir_ / "out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(ReplacingFileTest, AnAbandonedFileLeavesNothing) {
    {
        formats::ReplacingFile f(dir_ / "out.txt");
        f.write("half", 4);
        formats::ReplacingFile g(dir_ / "fresh.txt");
        g.abandon();
        g.abandon();  // twice is harmless
    }
    EXPECT_EQ(get(dir_ / "out.txt"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(ReplacingFileTest, ASignalsCleanUpRemovesTheTemporaryFiles) {
    formats::ReplacingFile f(dir_ / "out.txt");
    f.write("half", 4);
    EXPECT_EQ(names().size(), 2u);
    formats::remove_abandoned_outputs();
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(get(dir_ / "out.txt"), "old");
}

TEST_F(ReplacingFileTest, ALinkIsFollowedAndKept) {
    fs::create_symlink("out.txt", dir_ / "link.txt");
    formats::ReplacingFile f(dir_ / "link.txt");
    f.write("via link", 8);
    f.commit();
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(get(dir_ / "out.txt"), "via link");
}

TEST_F(ReplacingFileTest, FailuresNameTheFileAndTheSystemsReason) {
    try {
        formats::ReplacingFile f("/dev/full");
        f.write("x", 1);
        f.commit();
        ADD_FAILURE() << "no error on /dev/full";
    } catch (const formats::OutputFileError& e) {
        EXPECT_STREQ(e.what(), "/dev/full: cannot write (No space left on device)");
    }
    try {
        formats::ReplacingFile f(dir_);
        ADD_FAILURE() << "a folder taken as a file";
    } catch (const formats::OutputFileError& e) {
        EXPECT_EQ(std::string(e.what()), dir_.string() + ": is a directory");
    }
    try {
        formats::ReplacingFile f(dir_ / "missing" / "x.txt");
        ADD_FAILURE() << "a missing folder";
    } catch (const formats::OutputFileError& e) {
        EXPECT_EQ(std::string(e.what()), (dir_ / "missing" / "x.txt").string() + ": cannot write (No such file or directory)");
    }
}

TEST_F(ReplacingFileTest, TheStreamReportsAFailedWriteAtCommit) {
    formats::ReplacingFile f("/dev/full");
    formats::ReplacingFileStream out(f);
    for (int i = 0; i < 10000; ++i) out << "a line of trace\n";
    out.flush();
    EXPECT_THROW(f.commit(), formats::OutputFileError);
}

TEST_F(ReplacingFileTest, SameFileIsByIdentityNotName) {
    fs::create_hard_link(dir_ / "out.txt", dir_ / "hard.txt");
    put(dir_ / "other.txt", "old");
    EXPECT_TRUE(formats::same_file(dir_ / "out.txt", dir_ / "hard.txt"));
    EXPECT_TRUE(formats::same_file(dir_ / "out.txt", dir_ / "." / "out.txt"));
    EXPECT_FALSE(formats::same_file(dir_ / "out.txt", dir_ / "other.txt"));
    EXPECT_FALSE(formats::same_file(dir_ / "out.txt", dir_ / "missing.txt"));
    EXPECT_FALSE(formats::same_file("/dev/null", "/dev/null")) << "writing to /dev/null harms no input";
}

}  // namespace

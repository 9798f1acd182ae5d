// Outputs, input limits and faults, through the real binaries: each row of the README's "Files,
// limits and faults" table with its exact message, exit status and what is left on disk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "expected_text.h"
#include "tests/support/run_program.h"
#include "tests/support/tune_block_builder.h"

// Rows leave out the fields they do not need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

using hardening_test::has;
using hardening_test::is;
using hardening_test::Text;

// What a file must be after the run: absent, holding exactly `text`, or beginning with it.
struct FileCheck {
    std::string path;
    enum { absent, equals, begins } kind;
    std::string text;
};
FileCheck absent(std::string path) { return {std::move(path), FileCheck::absent, {}}; }
FileCheck equals(std::string path, std::string text) { return {std::move(path), FileCheck::equals, std::move(text)}; }
FileCheck begins(std::string path, std::string text) { return {std::move(path), FileCheck::begins, std::move(text)}; }

struct Row {
    std::string name;
    const char* program;
    std::vector<std::string> args;
    Text err;
    int status;
    std::vector<FileCheck> files;
    Text out = has("");
    std::string lacks;  // a text neither standard output nor standard error may hold
};

const char* T = TESTFM_BINARY;
const char* B = TUNEBLK_BINARY;
const std::vector<std::string> kKeys{"--keys", "1:1 60:esc"};
const std::string kOld = "old contents\n";

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A tune whose only track has no end: its reads run off the end of the file.
Bytes runaway_block() {
    Bytes smf = test_support::one_note_tune(23);
    smf.resize(smf.size() - 4);  // drop the end-of-track event (delta 0, FF 2F 00)
    return test_support::tune_block({smf});
}

Bytes track_count_block(std::uint16_t tracks) {
    Bytes smf = test_support::one_note_tune(23);
    smf[10] = static_cast<std::uint8_t>(tracks >> 8);
    smf[11] = static_cast<std::uint8_t>(tracks);
    return test_support::tune_block({smf});
}

class FilesAndLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the leak checker, fontconfig's process-long cache (cairo's text) is not a leak.
        ::setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" TUNEBLK_TEST_DATA_DIR "/lsan.supp", 1);
        dir_ = fs::temp_directory_path() / ("files-limits-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder");
        good_ = test_support::tune_block({test_support::one_note_tune(23)});
        test_support::write_file(dir_ / "good.blk", good_);
        test_support::write_file(dir_ / "runaway.blk", runaway_block());
        test_support::write_file(dir_ / "tracks8000.blk", track_count_block(0x8000));
        test_support::write_file(dir_ / "one.mid", test_support::one_note_tune(23));
        Bytes huge = test_support::one_note_tune(23);
        huge.resize(5u << 20, 0);
        test_support::write_file(dir_ / "huge.mid", huge);
        test_support::write_file(dir_ / "S.wav", good_);  // a block with an audio file's name
        fs::create_directories(dir_ / "u");
        test_support::write_file(dir_ / "u" / "tune-00.mid", good_);
        fs::create_hard_link(dir_ / "good.blk", dir_ / "hard.vgm");
        write_text(dir_ / "s.txt", "0 20 01\n10 A0 44\n100 end\n");
        write_text(dir_ / "long.txt", "4294967296 end\n");
        for (const char* name : {"old.wav", "old.vgm", "old.png", "old.trc", "old.raw"}) write_text(dir_ / name, kOld);
        for (const char* name : {"full.wav", "full.flac", "full.vgm", "full.dro", "full.png"})
            fs::create_symlink("/dev/full", dir_ / name);
        fs::create_directories(dir_ / "loopbank");
        fs::create_symlink("d36.sbi", dir_ / "loopbank" / "d36.sbi");
        test_support::write_file(dir_ / "bad\xff.blk", good_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void run_rows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const auto run = test_support::run_program(row.program, row.args, {.cwd = dir_});
            if (row.err.whole) {
                EXPECT_EQ(run.err, row.err.text);
            } else {
                EXPECT_NE(run.err.find(row.err.text), std::string::npos) << "stderr:\n" << run.err;
            }
            if (!row.lacks.empty()) {
                EXPECT_EQ(run.out.find(row.lacks), std::string::npos) << run.out;
                EXPECT_EQ(run.err.find(row.lacks), std::string::npos) << run.err;
            }
            EXPECT_NE(run.out.find(row.out.text), std::string::npos) << "stdout:\n" << run.out;
            EXPECT_EQ(run.status, row.status);
            for (const FileCheck& f : row.files) {
                SCOPED_TRACE(f.path);
                const fs::path p = dir_ / f.path;
                if (f.kind == FileCheck::absent) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
                } else {
                    const std::string got = read_text(p);
                    const bool ok = f.kind == FileCheck::equals ? got == f.text : got.starts_with(f.text);
                    EXPECT_TRUE(ok) << "holds " << got.size() << " bytes: " << got.substr(0, 40);
                }
            }
            // No temporary file is ever left behind.
            for (const auto& e : fs::recursive_directory_iterator(dir_))
                EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        }
    }

    fs::path dir_;
    Bytes good_;
};

TEST_F(FilesAndLimits, OutputsAreReplacedOnlyWhenComplete) {
    run_rows({
        {"render refused before output", B, {"render", "good.blk", "--tune", "5", "-o", "old.wav"},
         is("tuneblk: render: good.blk: tune 5: out of range (the block holds 1 tune)\n"), 2,
         {equals("old.wav", kOld)}},
        {"export of a runaway tune", B, {"export", "runaway.blk", "--tune", "0", "-o", "old.vgm"},
         is("tuneblk: export: runaway.blk: tune 0: reads past the end of the file (34 bytes); stopped there\n"), 2,
         {equals("old.vgm", kOld)}},
        {"chip render of a bad stream", B, {"chip", "render", "long.txt", "-o", "old.raw"},
         is("tuneblk: chip: long.txt: line 1: the stream is 4294967296 samples long; at most 178977600 (one hour) are "
            "rendered\n"),
         2, {equals("old.raw", kOld)}},
        {"testfm --wav without a block", T, cat(kKeys, {"--wav", "old.wav"}), has("testfm: no block named"), 0, {equals("old.wav", kOld)},
         has("There has been a command tail error.")},
        {"testfm --trace on a missing block", T, cat(kKeys, {"--trace", "old.trc", "missing.blk"}),
         is("testfm: missing.blk: no such file on drive C: (the current folder)\n"), 0,
         {equals("old.trc", kOld)}, has("Error reading file.")},
        {"testfm --trace replaces", T, cat(kKeys, {"--trace", "old.trc", "good.blk"}), is(""), 0,
         {begins("old.trc", "0 ")}},
        {"render replaces", B, {"render", "good.blk", "--tune", "0", "-o", "old.wav"}, is(""), 0,
         {begins("old.wav", "RIFF")}},
    });
}

TEST_F(FilesAndLimits, WriteErrorsNameTheFileAndTheReason) {
    const std::string full = "No space left on device";
    run_rows({
        {"testfm --trace", T, cat(kKeys, {"--trace", "/dev/full", "good.blk"}),
         is("testfm: /dev/full: cannot write (No space left on device)\n"), 1, {}},
        {"testfm --wav", T, cat(kKeys, {"--wav", "full.wav", "good.blk"}), has(full), 1, {}},
        {"render wav", B, {"render", "good.blk", "--tune", "0", "-o", "full.wav"}, has(full), 1, {}},
        {"render flac", B, {"render", "good.blk", "--tune", "0", "-o", "full.flac"}, has(full), 1, {}},
        {"export vgm", B, {"export", "good.blk", "--tune", "0", "-o", "full.vgm"},
         is("tuneblk: export: full.vgm: write failed: No space left on device\n"), 1, {}},
        {"export dro", B, {"export", "good.blk", "--tune", "0", "-o", "full.dro"},
         is("tuneblk: export: full.dro: cannot write (No space left on device)\n"), 1, {}},
        {"plot", B, {"plot", "good.blk", "--tune", "0", "-o", "full.png"},
         is("tuneblk: plot: full.png: cannot write (No space left on device)\n"), 1, {}},
        {"build", B, {"build", "-q", "-o", "/dev/full", "one.mid"},
         is("tuneblk: build: /dev/full: cannot write (No space left on device)\n"), 1, {}},
        {"chip render", B, {"chip", "render", "s.txt", "-o", "/dev/full"},
         is("tuneblk: chip: /dev/full: cannot write (No space left on device)\n"), 1, {}},
        {"play --wav", B, {"play", "good.blk", "--tune", "0", "--audio", "none", "--wav", "full.wav"}, has(full), 1,
         {}},
        {"info to a full standard output", "/bin/sh", {"-c", std::string(B) + " info good.blk >/dev/full"},
         is("tuneblk: info: -: cannot write (No space left on device)\n"), 1, {}},
        {"trace to a full standard output", "/bin/sh", {"-c", std::string(B) + " trace good.blk --steps 2000 >/dev/full"},
         is("tuneblk: trace: -: cannot write (No space left on device)\n"), 1, {}},
        {"chip compare to a full standard output", "/bin/sh",
         {"-c", std::string(B) + " chip render s.txt -o s.raw && " + B + " chip compare s.txt s.raw >/dev/full"},
         is("tuneblk: -: cannot write (No space left on device)\n"), 1, {}},
    });
}

TEST_F(FilesAndLimits, NoCommandWritesOverItsOwnInput) {
    const std::string mid = read_text(dir_ / "one.mid");
    const std::string blk(good_.begin(), good_.end());
    run_rows({
        {"build over its MIDI file", B, {"build", "-o", "./one.mid", "one.mid"},
         is("tuneblk: build: ./one.mid: is one of the MIDI files; give another output\n"), 2, {equals("one.mid", mid)}},
        {"render over its block", B, {"render", "S.wav", "--tune", "0", "-o", "S.wav"},
         is("tuneblk: render: S.wav: is the block being read; give another output\n"), 2, {equals("S.wav", blk)}},
        {"export over a hard link to its block", B, {"export", "good.blk", "--tune", "0", "-o", "hard.vgm"},
         is("tuneblk: export: hard.vgm: is the block being read; give another output\n"), 2,
         {equals("good.blk", blk)}},
        {"unpack over its block", B, {"unpack", "u/tune-00.mid", "-o", "u"},
         is("tuneblk: unpack: u/tune-00.mid: is the block being read; give another folder\n"), 2,
         {equals("u/tune-00.mid", blk)}},
        {"testfm --trace over its block, named the DOS way", T, cat(kKeys, {"--trace", "good.blk", "C:\\GOOD.BLK"}),
         is("testfm: good.blk: is the block being read; give another output\n"), 2, {equals("good.blk", blk)}},
        {"chip render over its stream", B, {"chip", "render", "s.txt", "-o", "s.txt"},
         is("tuneblk: chip: s.txt: is the input stream; give another output\n"), 2,
         {equals("s.txt", "0 20 01\n10 A0 44\n100 end\n")}},
    });
}

TEST_F(FilesAndLimits, EveryInputHasASizeLimit) {
    run_rows({
        {"build /dev/zero", B, {"build", "-o", "x.blk", "/dev/zero"},
         is("tuneblk: build: /dev/zero: is larger than 4 MiB, more than this input can hold\n"), 1, {absent("x.blk")}},
        {"build a 5 MiB MIDI file", B, {"build", "-o", "x.blk", "huge.mid"},
         is("tuneblk: build: huge.mid: is larger than 4 MiB, more than this input can hold\n"), 1, {absent("x.blk")}},
        {"build --bank /dev/zero", B, {"build", "--bank", "/dev/zero", "-o", "x.blk", "one.mid"},
         is("tuneblk: build: /dev/zero: is larger than any bank (256 KiB at most)\n"), 1, {absent("x.blk")}},
        {"unpack /dev/zero", B, {"unpack", "/dev/zero", "-o", "zero"}, is("tuneblk: unpack: /dev/zero: holds no tunes (its count is 0)\n"), 2,
         {}},
        {"chip stream past an hour", B, {"chip", "compare", "long.txt", "s.txt"}, has("(one hour)"), 2, {}},
    });
}

TEST_F(FilesAndLimits, ToolsStopATuneThatReadsPastTheFile) {
    const std::string past = "runaway.blk: tune 0: reads past the end of the file (34 bytes); stopped there\n";
    run_rows({
        {"info", B, {"info", "runaway.blk"}, is(""), 2, {}, has("  tune 0: error: reads past the end of the file (34 bytes)")},
        {"render", B, {"render", "runaway.blk", "--tune", "0", "-o", "r.wav"}, is("tuneblk: render: " + past), 2,
         {absent("r.wav")}},
        {"plot", B, {"plot", "runaway.blk", "--tune", "0", "-o", "r.png"}, is("tuneblk: plot: " + past), 2,
         {absent("r.png")}},
        {"play", B, {"play", "runaway.blk", "--tune", "0", "--audio", "none"}, is("tuneblk: play: " + past), 2, {}},
    });
}

TEST_F(FilesAndLimits, TheToolsOwnWordsForEveryFailure) {
    run_rows({
        {"a directory as a MIDI file", B, {"build", "-o", "x.blk", "folder"},
         is("tuneblk: build: folder: is a directory\n"), 1, {absent("x.blk")}},
        {"a loop of links in an SBI folder", B, {"build", "--bank", "loopbank", "-o", "x.blk", "one.mid"},
         is("tuneblk: build: loopbank: d36.sbi: cannot be read (Too many levels of symbolic links)\n"), 1,
         {absent("x.blk")}},
        {"a name that is not UTF-8 in JSON", B, {"info", "--json", "bad\xff.blk"}, is(""), 0, {},
         has("\"file\": \"bad\xEF\xBF\xBD.blk\"")},
        {"chip: missing stream", B, {"chip", "render", "missing.txt", "-o", "x.raw"},
         is("tuneblk: chip: missing.txt: cannot open (No such file or directory)\n"), 1, {absent("x.raw")}},
        {"chip: a directory as the expected output", B, {"chip", "compare", "s.txt", "folder"},
         is("tuneblk: chip: folder: is a directory\n"), 1, {}},
    });
}

TEST_F(FilesAndLimits, TuneNumbersAreDecimalUnlessHex) {
    const std::string range = " (the block holds 1 tune)\n";
    run_rows({
        {"010", B, {"render", "good.blk", "--tune", "010", "-o", "a.wav"},
         is("tuneblk: render: good.blk: tune 10: out of range" + range), 2, {absent("a.wav")}},
        {"08", B, {"render", "good.blk", "--tune", "08", "-o", "a.wav"},
         is("tuneblk: render: good.blk: tune 8: out of range" + range), 2, {}},
        {"0x0A", B, {"render", "good.blk", "--tune", "0x0A", "-o", "a.wav"},
         is("tuneblk: render: good.blk: tune 10: out of range" + range), 2, {}},
        {"0x alone", B, {"render", "good.blk", "--tune", "0x", "-o", "a.wav"},
         is("tuneblk: render: --tune 0x: not a tune number (0 to 127), start byte (128 to 255: tune + 128, repeating) or 'all'\n"), 2, {}},
    });
}

TEST_F(FilesAndLimits, WarningsSayOneThingEach) {
    std::vector<std::string> many{"build", "-o", "many.blk"};
    for (int i = 0; i < 129; ++i) many.push_back("one.mid");
    run_rows({
        {"a track count of 0x8000", B, {"info", "tracks8000.blk"}, is(""), 0, {},
         has("  tune 0: warning: header gives 32768 tracks; the first chunk is played as the only track\n"),
         "only the first 16 are played"},
        {"build past tune 127", B, many,
         has("warning: tunes 128 to 128 can never be started (a start request takes tune numbers 0 to 127)\n"), 0,
         {}},
        {"play --wav x.mp3", B, {"play", "good.blk", "--tune", "0", "--wav", "x.mp3"},
         is("tuneblk: play: option --wav writes .wav, .flac, .rf64 or .w64 files, not 'x.mp3'\n"), 2, {absent("x.mp3")}},
        {"testfm --wav x.mp3", T, {"--wav", "x.mp3", "good.blk"},
         is("testfm: option --wav writes .wav, .flac, .rf64 or .w64 files, not 'x.mp3'\n"), 2, {absent("x.mp3")}},
    });
}

// A full disk on a small tmpfs of its own: the old file stays, nothing half written is left.
TEST_F(FilesAndLimits, AFullDiskLeavesTheOldFile) {
    const fs::path small = dir_ / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{small};
    for (const char* name : {"small/old.wav", "small/old.trc", "small/old.vgm"}) write_text(dir_ / name, kOld);
    test_support::write_file(small / "good.blk", good_);
    run_rows({
        {"render", B, {"render", "good.blk", "--tune", "0", "-o", "small/old.wav"},
         is("tuneblk: render: small/old.wav: write failed: No space left on device\n"), 1,
         {equals("small/old.wav", kOld)}},
        {"testfm --wav and --trace", T, cat(kKeys, {"--wav", "small/old.wav", "--trace", "small/old.trc", "good.blk"}),
         is("testfm: small/old.wav: write failed: No space left on device\n"), 1,
         {equals("small/old.wav", kOld), equals("small/old.trc", kOld)}},
    });
}

}  // namespace

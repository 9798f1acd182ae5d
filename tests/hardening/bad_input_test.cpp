// Both programs on bad input, through their real binaries: the rows of the README's "Bad input"
// table, each with the exact output and exit status that it gets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "tests/support/run_program.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

using hardening_test::has;
using hardening_test::is;
using hardening_test::matches;
using hardening_test::Text;

struct Row {
    const char* name;
    const char* program;  // TESTFM_BINARY or TUNEBLK_BINARY
    std::vector<std::string> args;
    Text out;
    Text err;
    int status;
    int sigterm_after_ms = 0;   // the run does not end by itself: SIGTERM it this long after sigterm_after
    const char* audio_driver = nullptr;  // SDL_AUDIODRIVER for the run
    const char* sigterm_after = "Tune started.";
};

const std::string kBanner = "Tune block tester v1.1\r\n";
const std::string kPlayed = kBanner + "Press ESC to quit.\r\nTune started.\r\nTune stopped.\r\nDone.\r\n";

Bytes tune_with_tracks(int tracks) {
    // The one-note tune's single track, repeated under a format 1 header.
    const Bytes one = test_support::one_note_tune(23);
    const Bytes track(one.begin() + 14, one.end());
    Bytes smf(one.begin(), one.begin() + 14);
    smf[9] = 1;  // format 1
    smf[10] = static_cast<std::uint8_t>(tracks >> 8);
    smf[11] = static_cast<std::uint8_t>(tracks);
    for (int i = 0; i < tracks; ++i) smf.insert(smf.end(), track.begin(), track.end());
    return smf;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("bad-input-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder.blk");
        const Bytes good = test_support::tune_block({test_support::one_note_tune(23)});
        test_support::write_file(dir_ / "good.blk", good);
        test_support::write_file(dir_ / "empty.blk", {});
        Bytes big = good;
        big.resize(70'000, 0);
        test_support::write_file(dir_ / "big.blk", big);
        // Tune 0's offset points past the end of the file, into the zeros of the 64 KB block.
        Bytes outside{1, 0, 0x00, 0x80};
        const Bytes tune = test_support::one_note_tune(23);
        outside.insert(outside.end(), tune.begin(), tune.end());
        test_support::write_file(dir_ / "outside.blk", outside);
        // A tune whose bytes are text, not a MIDI file.
        const std::string text = "This is not a tune, only a line of text.\n";
        Bytes garbage{1, 0, 4, 0};
        garbage.insert(garbage.end(), text.begin(), text.end());
        test_support::write_file(dir_ / "garbage.blk", garbage);
        test_support::write_file(dir_ / "tracks17.blk", test_support::tune_block({tune_with_tracks(17)}));
        ::mkfifo((dir_ / "fifo.blk").c_str(), 0600);
        // A MIDI file where a block is expected, and a block in a subfolder.
        test_support::write_file(dir_ / "song.mid", test_support::one_note_tune(23));
        fs::create_directories(dir_ / "sub");
        test_support::write_file(dir_ / "sub" / "good.blk", good);

        // Unreadable even to root: a write-only kernel setting; else a file without permissions.
        test_support::write_file(dir_ / "unreadable.blk", good);
        ::chmod((dir_ / "unreadable.blk").c_str(), 0);
        if (::access((dir_ / "unreadable.blk").c_str(), R_OK) == 0) {
            fs::remove(dir_ / "unreadable.blk");
            fs::create_symlink("/proc/sys/vm/compact_memory", dir_ / "unreadable.blk");
        }
        unreadable_ = ::access((dir_ / "unreadable.blk").c_str(), R_OK) != 0 &&
                      fs::exists(fs::symlink_status(dir_ / "unreadable.blk"));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    bool unreadable_ = false;
};

bool testfm_has_audio_option() {
    const auto run = test_support::run_program(TESTFM_BINARY, {"--help"}, {});
    return run.out.find("--audio") != std::string::npos;
}

TEST_F(BadInput, EachGetsItsMessageAndStatus) {
    const char* T = TESTFM_BINARY;
    const char* B = TUNEBLK_BINARY;
    const std::vector<std::string> keys{"--keys", "1:1 60:esc"};
    auto with_keys = [&](std::vector<std::string> rest) {
        std::vector<std::string> a = keys;
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    };
    std::vector<Row> rows = {
        {"testfm missing file", T, with_keys({"missing.blk"}), is(kBanner + "Error reading file.\r\n"),
         is("testfm: missing.blk: no such file on drive C: (the current folder)\n"), 0},
        {"testfm directory", T, with_keys({"folder.blk"}), is(kBanner + "Error reading file.\r\n"),
         is("testfm: folder.blk: is a directory\n"), 0},
        // Permission denied, or (as root) a link out of drive C: that is not followed.
        {"testfm unreadable", T, with_keys({"unreadable.blk"}), is(kBanner + "Error reading file.\r\n"),
         has("testfm: unreadable.blk: "), 0},
        {"testfm empty file", T, with_keys({"empty.blk"}), is(kBanner + "File is 0 length.\r\n"), is(""), 0},
        {"testfm over 65535 bytes", T, with_keys({"big.blk"}), is(kPlayed), is(""), 0},
        // The driver plays the zeros as events without end, and the update outlasts the tick:
        // the keyboard loop is starved (ESC is never read), a signal still ends the run.
        {"testfm offset outside", T, with_keys({"outside.blk"}),
         is(kBanner + "Press ESC to quit.\r\nTune started.\r\n"), is(""), 143, 500},
        {"testfm garbage tune", T, with_keys({"garbage.blk"}),
         is(kBanner + "Press ESC to quit.\r\nTune started.\r\n"), is(""), 143, 500},
        {"testfm 17 tracks", T, with_keys({"tracks17.blk"}), is(kPlayed), is(""), 0},
        {"testfm MIDI file", T, with_keys({"song.mid"}), has(kBanner),
         is("testfm: song.mid is a Standard MIDI File, not a tune block; tuneblk build -o song.BLK song.mid makes a "
            "tune block of it\n"),
         0},
        {"testfm Unix path", T, with_keys({"sub/good.blk"}), is("There has been a command tail error.\r\n"),
         is("testfm: `/` begins a switch in the DOS command tail; run beside the file or use `--mount`\n"), 0},
        {"testfm no file name", T, keys, is("There has been a command tail error.\r\n"),
         has("testfm: no block named; usage: testfm [HOST OPTIONS]"), 0},
        {"testfm unknown host option", T, {"--bogus", "good.blk"}, is(""), has("testfm: "), 2},
        {"testfm no chip", T, {"--no-board", "--keys", "1:1 60:esc", "good.blk"},
         is(kBanner + "No FM board installed.\r\n"), is(""), 0},
        // Opening a FIFO waits for its writer; a signal still ends the wait.
        {"testfm FIFO nobody writes", T, with_keys({"fifo.blk"}), is(kBanner), is(""), 143, 200, nullptr,
         "Tune block tester"},
        {"testfm key past a day", T, {"--keys", "4320001:esc", "good.blk"}, is(""),
         is("testfm: bad key script item '4320001:esc': tick out of range (0 to 4320000, a day of timer ticks)\n"), 2},
        {"testfm standard input ends", T, {"--audio=none", "good.blk"}, is(kBanner + "Press ESC to quit.\r\nDone.\r\n"),
         is("testfm: standard input has ended; quitting as ESC does\n"), 0},

        {"tuneblk missing file", B, {"info", "missing.blk"}, is(""),
         is("tuneblk: info: missing.blk: cannot open (No such file or directory)\n"), 1},
        {"tuneblk directory", B, {"info", "folder.blk"}, is(""), is("tuneblk: info: folder.blk: is a directory\n"), 1},
        {"tuneblk unreadable", B, {"info", "unreadable.blk"}, is(""),
         is("tuneblk: info: unreadable.blk: cannot open (Permission denied)\n"), 1},
        {"tuneblk empty file", B, {"info", "empty.blk"}, is(""), is("tuneblk: info: empty.blk: file is empty\n"), 1},
        {"tuneblk over 65535 bytes", B, {"info", "big.blk"},
         has("  warning: file is 70000 bytes; only the first 65535 are loaded\n"), is(""), 0},
        {"tuneblk offset outside", B, {"info", "outside.blk"},
         has("  tune 0: error: offset 0x8000 lies past the end of the block (38 bytes)\n"), is(""), 2},
        {"tuneblk garbage tune", B, {"info", "garbage.blk"}, has("  tune 0: error: "), is(""), 2},
        {"tuneblk 17 tracks", B, {"info", "tracks17.blk"},
         has("  tune 0: warning: header gives 17 tracks; only the first 16 are played\n"), is(""), 0},
        {"tuneblk MIDI file", B, {"info", "song.mid"}, is(""),
         is("tuneblk: info: song.mid: a Standard MIDI File, not a tune block; tuneblk build -o song.BLK song.mid makes "
            "a tune block of it\n"),
         2},
        {"tuneblk no block named", B, {"info"}, is(""), is("tuneblk: info: block is required\ntuneblk: try 'tuneblk info --help' for more information\n"),
         2},
        {"tuneblk no chip", B, {"trace", "--no-board", "good.blk", "--steps", "2", "--script", "0:start=0"},
         has("0 = init 0x0 -> fail\n0 = start 0x0,0x0 -> ok\n"), is(""), 0},
        {"tuneblk FIFO nobody writes", B, {"info", "fifo.blk"}, is(""), is(""), 143, 300, nullptr, ""},
        {"tuneblk no audio device", B, {"play", "good.blk", "--tune", "0"}, is(""),
         has("not available; running without sound\n"), 0, 0, "nonexistent"},
    };
    if (testfm_has_audio_option())
        rows.push_back({"testfm no audio device", T, {"--audio=sdl", "--keys", "1:1 60:esc", "good.blk"}, is(kPlayed),
                        has("running without sound\n"), 0, 0, "nonexistent"});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name).find("unreadable") != std::string::npos && !unreadable_) continue;
        if (row.audio_driver) ::setenv("SDL_AUDIODRIVER", row.audio_driver, 1);
        test_support::RunOptions options{.cwd = dir_};
        if (row.sigterm_after_ms) {
            options.signal = SIGTERM;
            options.signal_after_output = row.sigterm_after;
            options.signal_after_ms = row.sigterm_after_ms;
        }
        const auto run = test_support::run_program(row.program, row.args, options);
        if (row.audio_driver) ::unsetenv("SDL_AUDIODRIVER");
        EXPECT_TRUE(matches(row.out, run.out)) << "stdout:\n" << run.out;
        EXPECT_TRUE(matches(row.err, run.err)) << "stderr:\n" << run.err;
        EXPECT_EQ(run.status, row.status);
    }
}

}  // namespace

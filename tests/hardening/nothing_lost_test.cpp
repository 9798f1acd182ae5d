// Nothing lost and bounded work, through the real binaries: no output replaces an input or
// another output of its run, a WAV never wraps, read-only outputs stay, a signal leaves no
// temporary file, and every small hostile input ends at once with its message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expected_text.h"
#include "tests/support/run_program.h"
#include "tests/support/tune_block_builder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using hardening_test::has;
using hardening_test::is;
using hardening_test::Text;
using test_support::Bytes;

// Runs both programs on command lines and files that could cost a user a file or keep a run going
// without end, and checks messages, exit status and what is left on disk. Each test gets a fresh
// folder from SetUp, while the rows of one test share it. run_rows does the common work: it notes
// the contents of files that must not change, runs the program under a time limit, compares, and
// looks for leftover temporary files. The functions before the fixture build the odd MIDI files,
// blocks and WAD byte by byte, as an ordinary writer would not make them.
const char* T = TESTFM_BINARY;
const char* B = TUNEBLK_BINARY;
// Put into an output file before a run; reading the same text back afterwards shows that the run
// did not replace it.
const std::string kOld = "old contents\n";

// Filled by position, so a row that sets out must give absent and unchanged first, as {} when they
// are empty.
struct Row {
    std::string name;
    const char* program;
    std::vector<std::string> args;
    Text err;
    int status;
    std::vector<std::string> absent{};     // files the run must not leave
    std::vector<std::string> unchanged{};  // files that must hold what they held before
    // An empty piece is found in any string, so by default stdout may hold anything. run_rows
    // searches for this text as a piece, whether it was made with has or is.
    Text out = has("");
};

// A file that cannot be opened reads as an empty string, so a file with contents that a run
// deleted shows up as a difference.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const Bytes& b) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any program reads it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Writes a MIDI variable-length number: seven bits to a byte, highest group first, with the top
// bit set on all but the last byte. The groups come out lowest first, so they are collected in rev
// and copied backwards: 200 gives 48, then 81, and is written as 81 48. Zero still gives one byte.
// MIDI allows four bytes, so v should not pass 0x0FFFFFFF.
void put_vlq(Bytes& out, std::uint32_t v) {
    Bytes rev{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) rev.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    out.insert(out.end(), rev.rbegin(), rev.rend());
}

// Wraps the events in a format 0 file with one track and 96 ticks to the quarter note. The length
// is taken from track, high byte first; the end-of-track event is not added, so the caller must
// have put it in.
Bytes smf_of_track(const Bytes& track) {
    Bytes smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<std::uint32_t>(track.size());
    for (int shift : {24, 16, 8, 0}) smf.push_back(static_cast<std::uint8_t>(n >> shift));
    smf.insert(smf.end(), track.begin(), track.end());
    return smf;
}

// 20 notes 0x0FFFFFFF ticks apart: the tune's times pass 2^32 ticks.
Bytes huge_deltas_midi() {
    Bytes track;
    // 16 * 0x0FFFFFFF is 4,294,967,280, just under 2^32, so the 17th note is the first one past
    // it. Twenty make 5,368,709,100 ticks in a track of only 144 bytes.
    for (int i = 0; i < 20; ++i) {
        put_vlq(track, 0x0FFFFFFF);
        track.insert(track.end(), {0x90, 60, 100});
    }
    track.insert(track.end(), {0, 0xFF, 0x2F, 0});
    return smf_of_track(track);
}

// 65,535 bytes, one tune at 0xFFF0 whose track would run on past 0xFFFF into the block's start.
Bytes wrapping_block() {
    // The last valid index is 0xFFFE. The 14 header bytes fill 0xFFF0 to 0xFFFD and the M, the
    // first letter of a track chunk, takes 0xFFFE. The next byte would be at 0xFFFF, outside the
    // block, and a 16-bit position counted on from there would come round to 0.
    Bytes b(0xFFFF, 0);
    b[0] = 1;
    b[2] = 0xF0;
    b[3] = 0xFF;
    const Bytes header{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    std::copy(header.begin(), header.end(), b.begin() + 0xFFF0);
    b[0xFFFE] = 'M';
    return b;
}

// 128 entries, every one at the same tune.
Bytes same_tune_block() {
    const Bytes tune = test_support::one_note_tune(23);
    Bytes b{128, 0};
    b.resize(2 + 2 * 128);
    // Taken before the tune is added, while the size is still that of the table: 2 + 2 * 128 =
    // 258, stored as 02 01 in each entry.
    const auto at = static_cast<std::uint16_t>(b.size());
    for (int i = 0; i < 128; ++i) {
        b[2 + 2 * i] = static_cast<std::uint8_t>(at);
        b[3 + 2 * i] = static_cast<std::uint8_t>(at >> 8);
    }
    b.insert(b.end(), tune.begin(), tune.end());
    return b;
}

// A WAD of 4,000,000 directory entries, every one a GENMIDI lump (64 MB, the most a WAD may be).
void write_huge_wad(const fs::path& p) {
    // A GENMIDI lump: 8 bytes of signature, 175 instruments of 36 bytes and 175 names of 32, which
    // makes 11,908 bytes. All but the signature stays zero.
    Bytes op2(8 + 175 * 36 + 175 * 32, 0);
    std::memcpy(op2.data(), "#OPL_II#", 8);
    constexpr std::uint32_t kEntries = 4'000'000;
    // The lump follows the 12-byte WAD header, so the directory starts at 12 + 11,908 = 11,920.
    const auto dir = static_cast<std::uint32_t>(12 + op2.size());
    Bytes head{'P', 'W', 'A', 'D'};
    for (std::uint32_t v : {kEntries, dir})
        for (int shift : {0, 8, 16, 24}) head.push_back(static_cast<std::uint8_t>(v >> shift));
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 12);
    out.write(reinterpret_cast<const char*>(op2.data()), static_cast<std::streamsize>(op2.size()));
    // A directory entry: the lump's offset (12) and size, both low byte first, then a name of
    // eight bytes. All entries point at the one lump, which keeps the file near 64 MB; reading the
    // lump again for each entry would mean about 47.6 GB.
    std::uint8_t entry[16] = {12, 0, 0, 0, 0, 0, 0, 0, 'G', 'E', 'N', 'M', 'I', 'D', 'I', 0};
    const auto size = static_cast<std::uint32_t>(op2.size());
    for (int k = 0; k < 4; ++k) entry[4 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    std::vector<std::uint8_t> all(std::size_t{kEntries} * 16);
    for (std::uint32_t i = 0; i < kEntries; ++i) std::memcpy(all.data() + 16 * std::size_t{i}, entry, 16);
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
}

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("nothing-lost-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_bytes(dir_ / "good.blk", test_support::tune_block({test_support::one_note_tune(23)}));
        write_bytes(dir_ / "one.mid", test_support::one_note_tune(23));
        // A tune block under a .wav name, so that play can be told to record over the very block
        // it reads.
        write_bytes(dir_ / "S.wav", test_support::tune_block({test_support::one_note_tune(23)}));
        write_bytes(dir_ / "deltas.mid", huge_deltas_midi());
        write_bytes(dir_ / "wrap.blk", wrapping_block());
        write_bytes(dir_ / "same.blk", same_tune_block());
        std::ofstream(dir_ / "s.txt") << "0 20 01\n100 end\n";
        // 178,977,600 samples at 49,716 Hz are 3600 seconds, long enough for a signal to arrive
        // while the stream is still being rendered.
        std::ofstream(dir_ / "hour.txt") << "178977600 end\n";
        std::ofstream(dir_ / "old.wav") << kOld;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void run_rows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Read ahead of the run, since afterwards there would be nothing left to compare with.
            std::vector<std::string> before;
            for (const auto& f : row.unchanged) before.push_back(read_text(dir_ / f));
            // A run that never ends is stopped and fails its row rather than the whole suite.
            const auto run = test_support::run_program(row.program, row.args,
                                                       {.cwd = dir_, .signal = SIGKILL, .signal_after_ms = 60'000});
            if (row.err.whole)
                EXPECT_EQ(run.err, row.err.text);
            else
                EXPECT_NE(run.err.find(row.err.text), std::string::npos) << "stderr:\n" << run.err;
            EXPECT_NE(run.out.find(row.out.text), std::string::npos) << "stdout:\n" << run.out;
            EXPECT_EQ(run.status, row.status);
            for (const auto& f : row.absent) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
            for (std::size_t i = 0; i < row.unchanged.size(); ++i)
                EXPECT_EQ(read_text(dir_ / row.unchanged[i]), before[i]) << row.unchanged[i];
            no_temporary_left();
        }
    }
    // Takes any name that begins with a dot, in subfolders too, for a temporary file left behind,
    // so a test must not create such a name itself.
    void no_temporary_left() {
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }

    fs::path dir_;
};

TEST_F(NothingLost, NoOutputReplacesAnInputOrAnotherOutput) {
    // The refusal has to come before anything is written, as the absent and unchanged lists show.
    // In the second row x.blk does not exist yet and is spelled in two ways, so neither comparing
    // the names as text nor looking for an existing file would find the clash.
    run_rows({
        {"build --report-json over its MIDI file",
         B,
         {"build", "-o", "x.blk", "--report-json", "one.mid", "one.mid"},
         is("tuneblk: build: one.mid: is one of the MIDI files; give another output\n"),
         2,
         {"x.blk"},
         {"one.mid"}},
        {"build --report-json over its block",
         B,
         {"build", "-o", "x.blk", "--report-json", "./x.blk", "one.mid"},
         is("tuneblk: build: ./x.blk: is also the block (-o); give another output\n"),
         2,
         {"x.blk"}},
        {"build over its bank",
         B,
         {"build", "-o", "good.blk", "--bank", "good.blk", "one.mid"},
         is("tuneblk: build: good.blk: is the bank; give another output\n"),
         2,
         {},
         {"good.blk"}},
        {"play --wav over its block",
         B,
         {"play", "S.wav", "--tune", "0", "--audio", "none", "--wav", "S.wav"},
         is("tuneblk: play: S.wav: is the block being read; give another output\n"),
         2,
         {},
         {"S.wav"}},
        {"testfm --wav and --trace to one file",
         T,
         {"--keys", "1:esc", "--wav", "x.wav", "--trace", "x.wav", "good.blk"},
         is("testfm: x.wav: is also the recording (--wav); give another output\n"),
         2,
         {"x.wav"}},
    });
}

TEST_F(NothingLost, AWavNeverWrapsAndSecondsAreBounded) {
    // The shared end of two messages; the value in front of it is repeated as typed, inf or 1e308.
    const std::string bound =
        "is not above 0 and at most 86400\ntuneblk: try 'tuneblk render --help' for more information\n";
    // 45,000 seconds are 12.5 hours. The 12.00 hours in the message fit two bytes a sample: 45,000
    // * 49,716 * 2 is 4,474,440,000 bytes, above the 4,294,967,296 of 4 GiB. Tune 0x80 is tune 0
    // repeating, so that the one note does not end the render early.
    run_rows({
        {"12.5 hours to a WAV",
         B,
         {"render", "good.blk", "--tune", "0x80", "--seconds", "45000", "-o", "old.wav"},
         is("tuneblk: render: old.wav: 12.50 hours at 49716 Hz are more than a WAV holds (4 GiB, 12.00 hours); write "
            ".rf64, .w64 or .flac\n"),
         2,
         {},
         {"old.wav"}},
        {"--seconds inf",
         B,
         {"render", "good.blk", "--tune", "0", "--seconds", "inf", "-o", "x.wav"},
         is("tuneblk: render: --seconds: inf " + bound),
         2,
         {"x.wav"}},
        {"--seconds 1e308",
         B,
         {"render", "good.blk", "--tune", "0", "--seconds", "1e308", "-o", "x.wav"},
         is("tuneblk: render: --seconds: 1e308 " + bound),
         2,
         {"x.wav"}},
    });
    // Both formats hold 64-bit sizes. The first four bytes show that the ending of the name chose
    // the container; a W64 file begins with riff in small letters.
    for (const auto& [name, magic] : {std::pair{"x.rf64", "RF64"}, {"x.w64", "riff"}}) {
        run_rows({{name, B, {"render", "good.blk", "--tune", "0", "-o", name}, is(""), 0}});
        EXPECT_TRUE(read_text(dir_ / name).starts_with(magic)) << name;
    }
}

// As the shell's ">" does: a file made read-only stays, though its folder would let it be renamed over.
TEST_F(NothingLost, ReadOnlyOutputsAreRefused) {
    fs::create_directories(dir_ / "open");
    // Whoever runs the program may create and rename files in these folders, so the mode of the
    // file itself is the one thing that can lead to the refusal.
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(dir_ / "open", fs::perms::all);
    for (const char* name : {"ro.wav", "ro.trc"}) {
        std::ofstream(dir_ / "open" / name) << kOld;
        fs::permissions(dir_ / "open" / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Root may write anything, as in the shell; the refusal is a user's.
    auto as_user = [](std::vector<std::string> args) {
        if (::geteuid() == 0) args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        return args;
    };
    // Null for an ordinary user, who runs the program directly. Root goes through setpriv, which
    // drops to user and group 65534 before starting it.
    const char* runner = ::geteuid() == 0 ? "/usr/bin/setpriv" : nullptr;
    if (runner && !fs::exists(runner)) GTEST_SKIP() << "setpriv is needed to run as a user";
    auto row = [&](std::string name, const char* program, std::vector<std::string> args, std::string err) {
        // The program goes in front of its own arguments first and as_user then puts the setpriv
        // options before it, which gives the order setpriv needs: options, program, arguments.
        if (runner) args.insert(args.begin(), program);
        return Row{std::move(name), runner ? runner : program, as_user(std::move(args)), is(std::move(err)), 1, {}, {}};
    };
    run_rows({
        row("render", B, {"render", "good.blk", "--tune", "0", "-o", "open/ro.wav"},
            "tuneblk: render: open/ro.wav: cannot write (Permission denied)\n"),
        row("testfm --trace", T, {"--keys", "1:esc", "--trace", "open/ro.trc", "good.blk"},
            "testfm: open/ro.trc: cannot write (Permission denied)\n"),
    });
    // Checked by hand, because row leaves the unchanged list empty.
    EXPECT_EQ(read_text(dir_ / "open" / "ro.wav"), kOld);
    EXPECT_EQ(read_text(dir_ / "open" / "ro.trc"), kOld);
}

TEST_F(NothingLost, ASignalLeavesNoTemporaryFile) {
    struct Case {
        std::vector<std::string> args;
        std::vector<int> signals;
    };
    // The work must still be going on when the signal comes after 300 ms, hence 3000 seconds of a
    // repeating tune and the hour-long stream. Each of these signals ends a process by default, so
    // the programs have to clear up after themselves before they go.
    const std::vector<Case> cases{
        {{"render", "good.blk", "--tune", "0x80", "--seconds", "3000", "-o", "old.wav"},
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}},
        {{"chip", "render", "hour.txt", "-o", "old.wav"}, {SIGTERM, SIGINT}},
    };
    for (const Case& c : cases) {
        for (int signo : c.signals) {
            SCOPED_TRACE(c.args[0] + " " + strsignal(signo));
            const auto run =
                test_support::run_program(B, c.args, {.cwd = dir_, .signal = signo, .signal_after_ms = 300});
            // The shell's way of giving a death by signal: SIGTERM is 15, so 143.
            EXPECT_EQ(run.status, 128 + signo);
            EXPECT_EQ(read_text(dir_ / "old.wav"), kOld);
            no_temporary_left();
        }
    }
}

TEST_F(NothingLost, EveryHostileInputEndsAtOnceWithItsMessage) {
    // Made here rather than in SetUp, which would write its 64 MB for each test.
    write_huge_wad(dir_ / "huge.wad");
    // Endless work shows as a failed row through the time limit in run_rows. The step count is
    // 2^32 - 1, which fits 32 bits and so is refused for its range alone. /dev/zero has no end, so
    // the comparison must stop once it holds more than the 100 samples of s.txt. For the block
    // that wraps, info reports the error on stdout while render and export use stderr, and neither
    // leaves an output file.
    run_rows({
        {"build: deltas past 2^32 ticks", B, {"build", "-q", "-o", "d.blk", "deltas.mid"}, is(""), 0},
        {"build --bank: a WAD of 4 million GENMIDI entries",
         B,
         {"build", "-q", "--bank", "huge.wad", "-o", "h.blk", "one.mid"},
         is(""),
         0},
        {"info: a tune that wraps past 0xFFFF",
         B,
         {"info", "wrap.blk"},
         is(""),
         2,
         {},
         {},
         has("  tune 0: error: reads past the end of the file (65535 bytes); stopped there\n")},
        {"render: a tune that wraps past 0xFFFF",
         B,
         {"render", "wrap.blk", "--tune", "0", "-o", "w.wav"},
         is("tuneblk: render: wrap.blk: tune 0: reads past the end of the file (65535 bytes); stopped there\n"),
         2,
         {"w.wav"}},
        {"export: a tune that wraps past 0xFFFF",
         B,
         {"export", "wrap.blk", "--tune", "0", "-o", "w.vgm"},
         has("reads past the end of the file (65535 bytes)"),
         2,
         {"w.vgm"}},
        {"render --tune all: 128 entries at one tune",
         B,
         {"render", "same.blk", "--tune", "all", "-o", "all.wav"},
         is("tuneblk: render: same.blk: 127 tunes (1-127) start at the offset of an earlier tune and play the same; "
            "not rendered again\n"),
         0,
         {"all-01.wav", "all-127.wav"}},
        {"trace --steps 4294967295",
         B,
         {"trace", "good.blk", "--steps", "4294967295"},
         is("tuneblk: trace: --steps: 4294967295 is not in 0 to 4320000\ntuneblk: try 'tuneblk trace --help' for more "
            "information\n"),
         2},
        {"chip compare against /dev/zero",
         B,
         {"chip", "compare", "s.txt", "/dev/zero"},
         is(""),
         1,
         {},
         {},
         has("/dev/zero holds more than the 100 samples the stream makes\n")},
    });
}

}  // namespace

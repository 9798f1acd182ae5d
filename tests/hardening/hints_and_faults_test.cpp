// What a new user meets: the hints both programs give (commands that can be typed into a shell
// as they stand, a file named for what it is, the closest name for a mistyped value, no
// library's own words), and the one rule for a bad tune in a command that handles several.
// Every input is small and made here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "tests/support/run_program.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;
using hardening_test::has;
using hardening_test::is;
using hardening_test::matches;
using hardening_test::Text;
using test_support::Bytes;

// Runs both programs on small files, sound and faulty, and compares stderr, the exit status and
// the files left behind with tables of expected results. The suite builds its files once in a
// folder of its own, and each test hands a table of Case rows to run_cases, which runs them in
// order with that folder as the working folder. Nothing is cleared between rows or tests, so a
// name expected to be absent must be one that no other row writes. The helpers before the fixture
// build MIDI files and tune blocks byte by byte, so that a count or an offset can be wrong on
// purpose.
const char* const T = TESTFM_BINARY;
const char* const B = TUNEBLK_BINARY;

// Rows fill this by position, so the field order matters: a row may stop after status and take the
// defaults, but one that gives stdin_data must write out both file lists first, with {} for an
// empty one. Standard output is not compared, so is("") says only that stderr stays empty.
struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Text err;
    int status;
    std::vector<std::string> written = {};  // files the run leaves
    std::vector<std::string> absent = {};   // files it must not
    std::string stdin_data = "";
};

// Big-endian, as MIDI chunk lengths are: 12 gives 00 00 00 0C.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A MIDI file whose header gives header_tracks while it holds one track chunk per entry of notes.
Bytes midi_with_tracks(std::uint16_t header_tracks, const std::vector<std::uint8_t>& notes) {
    // Format 1 with 96 ticks to the quarter note. header_tracks goes in as given, high byte first,
    // and is not compared with notes, because a mismatch is what the callers want.
    Bytes smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, static_cast<std::uint8_t>(header_tracks >> 8),
              static_cast<std::uint8_t>(header_tracks), 0, 96};
    for (std::uint8_t note : notes) {
        // Twelve bytes: note on at tick 0 with velocity 100, note off 0x60 (96) ticks later, which
        // is one quarter note, then the end-of-track event. A note must be below 128, since a byte
        // with its top bit set is not a data byte in MIDI.
        const Bytes events{0, 0x90, note, 100, 0x60, 0x80, note, 0, 0, 0xFF, 0x2F, 0};
        const Bytes length = be32(static_cast<std::uint32_t>(events.size()));
        smf.insert(smf.end(), {'M', 'T', 'r', 'k'});
        smf.insert(smf.end(), length.begin(), length.end());
        smf.insert(smf.end(), events.begin(), events.end());
    }
    return smf;
}

// count offsets, each at `offsets[k]`, ahead of the bytes of body (placed right after the table).
Bytes block_of(std::uint8_t count, const std::vector<std::uint16_t>& offsets, const Bytes& body) {
    // Byte 0 is the count and byte 1 is zero; each offset follows low byte first, so 262 is stored
    // as 06 01. The body begins at 2 + 2 * the number of offsets, which a caller has to work out
    // for itself: 6 for two entries. Neither the count nor the offsets are checked here, so a
    // fault can be put in either.
    Bytes b{count, 0};
    for (std::uint16_t o : offsets) b.insert(b.end(), {static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(o >> 8)});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class HintsAndFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process number keeps test runs at the same time apart, and remove_all clears what an
        // earlier process with the same number may have left.
        dir_ = fs::temp_directory_path() / ("hints-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "songs");
        fs::create_directories(dir_ / "my dir");
        fs::create_directories(dir_ / "music");
        // The same bytes serve twice, as a tune inside the blocks and as a MIDI file on disk,
        // since a block holds a tune in the form of a plain MIDI file.
        const Bytes tune = test_support::one_note_tune(23);
        const Bytes song = test_support::one_note_tune(23);
        using test_support::write_file;
        write_file(dir_ / "good.blk", test_support::tune_block({tune}));
        write_file(dir_ / "song.mid", song);
        write_file(dir_ / "songs/tune.mid", song);
        // The space and the apostrophe are there for the row about shell quoting.
        write_file(dir_ / "my dir/it's.mid", song);
        write_file(dir_ / "music/SONG.MID", song);
        // Tune 0 whole, tune 1 at offset 0 (the table itself, no MIDI header).
        write_file(dir_ / "second-broken.blk", block_of(2, {6, 0}, tune));
        // A count of 0 with bytes after it: the file is not empty, yet the block holds no tune.
        write_file(dir_ / "no-tunes.blk", {0, 0, 1, 2, 3, 4});
        // The last track chunk says it is longer than what the block holds.
        Bytes cut = tune;
        // Only the bytes go, not the length field that counts them. Offset 4 below is the first
        // byte after a table of one entry (2 + 2).
        cut.resize(cut.size() - 3);
        write_file(dir_ / "cut.blk", block_of(1, {4}, cut));
        // 130 entries, all the one tune: 128 and 129 can never be started.
        write_file(dir_ / "many.blk", block_of(130, std::vector<std::uint16_t>(130, 2 + 260), tune));
        // Both headers count fewer tracks than the file holds: 0 against 1 here, 1 against 2 in
        // the next.
        write_file(dir_ / "zero-tracks.mid", midi_with_tracks(0, {60}));
        write_file(dir_ / "one-of-two.mid", midi_with_tracks(1, {60, 64}));
        // Just these 16 bytes look like a WAV; resize fills the rest with zeros. The expected
        // messages name the kind of file and not its size, so the kind has to be told from the
        // first bytes before a size limit ends the run.
        Bytes wav{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        wav.resize(5u << 20);  // past the MIDI and bank limits
        write_file(dir_ / "big.wav", wav);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void run_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Names in args are relative to dir_, so messages can be compared word for word
            // although the folder's own name differs from run to run.
            const auto run = test_support::run_program(c.program, c.args, {.cwd = dir_, .stdin_data = c.stdin_data});
            // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
            EXPECT_TRUE(matches(c.err, run.err)) << "stderr:\n" << run.err;
            EXPECT_EQ(run.status, c.status);
            for (const auto& f : c.written) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
            for (const auto& f : c.absent) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
        }
    }

    static fs::path dir_;
};
fs::path HintsAndFaults::dir_;

const std::vector<std::string> kKeys{"--keys", "1:esc"};
// Puts the --keys pair first, because words after the block's name go into the DOS command tail:
// keys({"good.blk", "--stats"}) gives --keys 1:esc good.blk --stats, which leaves only --stats in
// the tail.
std::vector<std::string> keys(std::vector<std::string> rest) {
    std::vector<std::string> a = kKeys;
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST_F(HintsAndFaults, TesterNotesNameTheFaultAndAShellCommand) {
    // The messages repeat the DOS name as typed, while the suggested command needs the host's
    // path: backslashes become slashes, and D: becomes the mounted folder, so D:SONG.MID turns
    // into music/SONG.MID. In the quoted row the single quotes are closed, an escaped apostrophe
    // is added and they are opened again; the C++ literals double each backslash. A block that is
    // missing or of the wrong kind gives a note and status 0, but a --mount value that cannot be
    // used gives 2.
    run_cases({
        {"a MIDI file in a folder: forward slashes", T, keys({"songs\\tune.mid"}),
         is("testfm: songs\\tune.mid is a Standard MIDI File, not a tune block; tuneblk build -o songs/tune.BLK "
            "songs/tune.mid makes a tune block of it\n"),
         0},
        {"a name the shell must quote", T, keys({"my dir\\it's.mid"}),
         has("tuneblk build -o 'my dir/it'\\''s.BLK' 'my dir/it'\\''s.mid' makes"), 0},
        {"a MIDI file on a mounted drive", T, {"--keys", "1:esc", "--mount", "D:music", "D:SONG.MID"},
         is("testfm: D:SONG.MID is a Standard MIDI File, not a tune block; tuneblk build -o music/SONG.BLK "
            "music/SONG.MID makes a tune block of it\n"),
         0},
        {"a missing file", T, keys({"none.blk"}), is("testfm: none.blk: no such file on drive C: (the current folder)\n"), 0},
        {"a host option after the block", T, keys({"good.blk", "--stats"}),
         is("testfm: `--stats` after the block goes into the DOS command tail; host options come before it: testfm "
            "--stats good.blk\n"),
         0},
        {"no arguments at all", T, {"--keys", "1:esc"}, has("testfm: no block named; usage: testfm [HOST OPTIONS]"), 0},
        {"`..` leaves drive C:", T, keys({"..\\MIX.BLK"}),
         has("leaves drive C: (DOS cannot go above a drive's top folder); mount the file's folder: testfm --mount "),
         0},
        {"-h is help", T, {"-h"}, is(""), 0},
        {"a drive the tail cannot name", T, {"--mount", "F:music", "good.blk"},
         is("testfm: option --mount wants X:DIR with X from A to E (the drives the command tail can name), not "
            "'F:music'\n"),
         2},
    });
}

TEST_F(HintsAndFaults, ToolsNameValuesFileKindsAndTuneNumbersPlainly) {
    // Status 2 goes with a wrong command line or input file, 1 with an output that cannot be
    // written: /dev/full can be opened, but writes to it fail for lack of space. Tune 200 is taken
    // as 72 + 128, so the error after the hint speaks of tune 72. The longest name is 251 + 4 =
    // 255 bytes, the usual limit for one name on Linux, so a temporary name made by adding to it
    // would be too long.
    run_cases({
        {"--mode misspelt", B, {"build", "-o", "x.blk", "--mode", "percusive", "song.mid"},
         has("tuneblk: build: --mode: 'percusive' is not one of melodic, percussive, auto (did you mean "
             "'percussive'?)\n"),
         2, {}, {"x.blk"}},
        {"--fit misspelt", B, {"build", "-o", "x.blk", "--fit", "merge-drum", "song.mid"}, has("(did you mean 'merge-drums'?)"),
         2},
        {"a script request misspelt", B, {"trace", "good.blk", "--script", "1:strat=0", "--steps", "2"},
         has("unknown request \"strat\" (did you mean \"start\"?)"), 2},
        {"a negative count", B, {"trace", "good.blk", "--steps", "-1"},
         has("tuneblk: trace: --steps: -1 is not in 0 to 4320000\n"), 2},
        {"a fractional rate", B, {"render", "good.blk", "--tune", "0", "--rate", "44100.5", "-o", "x.wav"},
         has("--rate: '44100.5' is not a whole number (8000 to 384000)\n"), 2},
        {"a decimal start byte", B, {"render", "good.blk", "--tune", "200", "-o", "x.wav"},
         is("tuneblk: render: --tune 200 is tune 72 repeating; 128 and up are a start byte: the tune number + 128, "
            "repeating\ntuneblk: render: good.blk: tune 72: out of range (the block holds 1 tune); 128 and up are a "
            "start byte: the tune number + 128, repeating\n"),
         2},
        {"a block given to build", B, {"build", "-o", "x.blk", "good.blk"},
         is("tuneblk: build: good.blk: a tune block, not a Standard MIDI File; tuneblk unpack good.blk gives its MIDI "
            "files, tuneblk info good.blk what it holds\n"),
         2},
        {"a block given to chip", B, {"chip", "render", "good.blk", "-o", "x.raw"},
         has("good.blk: a tune block, not a chip register stream"), 2},
        {"a large WAV is a WAV", B, {"build", "-o", "x.blk", "big.wav"},
         is("tuneblk: build: big.wav: a WAV audio file, not a Standard MIDI File; play it with any audio player\n"), 2},
        {"a WAV as the bank", B, {"build", "--bank", "big.wav", "-o", "x.blk", "song.mid"},
         has("big.wav: a WAV audio file, not an instrument bank"), 2},
        {"--bank -", B, {"build", "--bank", "-", "-o", "x.blk", "song.mid"},
         has("--bank -: a bank is read from a file or a folder, not from standard input"), 2},
        {"chip reads standard input", B, {"chip", "render", "-", "-o", "x.raw"}, is(""), 0, {"x.raw"}, {}, "0 01 20\n5 end\n"},
        {"a full disk in plain words", B, {"render", "good.blk", "--tune", "0", "-o", "/dev/full", "-t", "wav"},
         is("tuneblk: render: /dev/full: cannot write (No space left on device)\n"), 1},
        {"-t against the name", B, {"render", "good.blk", "--tune", "0", "-o", "t.wav", "-t", "flac"},
         is("tuneblk: render: t.wav: the name says .wav but -t says flac; give one of them\n"), 2, {}, {"t.wav"}},
        {"play --wav -", B, {"play", "good.blk", "--tune", "0", "--audio", "none", "--wav", "-"},
         has("--wav -: a recording goes to a file, not standard output"), 2},
        {"one tune in the singular", B, {"build", "-o", "one.blk", "song.mid"}, has("one.blk: 1 tune, "), 0, {"one.blk"}},
        {"a header that counts 0 tracks", B, {"build", "-o", "z.blk", "zero-tracks.mid"},
         has("warning: the header gives 0 tracks, the file holds 1; it is played\n  1 voice (melodic mode), 1 note,"), 0},
        {"a header that counts 1 of 2", B, {"build", "-o", "z.blk", "one-of-two.mid"},
         has("warning: the header gives 1 track, the file holds 2; all 2 are played\n  2 voices (melodic mode), 2 notes,"),
         0},
        {"a name as long as a folder takes", B,
         {"render", "good.blk", "--tune", "0", "-o", std::string(251, 'n') + ".wav"}, is(""), 0,
         {std::string(251, 'n') + ".wav"}},
    });
}

// The rule: a command that handles several tunes writes or lists each whole one, names each bad
// one and leaves it out, and ends with status 2 when it left one out; a tune asked for by number
// depends on that tune alone; warnings are said once and leave the status alone.
TEST_F(HintsAndFaults, OneRuleForABadTuneAmongSeveral) {
    // Rows that check files write to names of their own (u1 to u5, r, m), because an output left
    // by an earlier row would upset those checks. second-broken.blk shows both sides of the rule:
    // unpacked whole it ends with 2 though tune 0 is written, asked for tune 0 alone it ends with
    // 0. The 130 entries of many.blk split three ways: tune 0 is rendered, 1 to 127 repeat its
    // offset and are skipped, and 128 and 129 are too high for a start byte, where 128 and up mean
    // repeating.
    run_cases({
        {"info: a bad tune", B, {"info", "second-broken.blk"}, is(""), 2},
        {"unpack: the whole tune written, the bad one named", B, {"unpack", "second-broken.blk", "-o", "u1"},
         is("tuneblk: unpack: second-broken.blk: tune 1: does not begin with a MIDI header (MThd); not written\n"
            "tuneblk: unpack: second-broken.blk: 1 tune written to u1\n"),
         2, {"u1/tune-00.mid"}, {"u1/tune-01.mid"}},
        {"unpack --tune 0: only tune 0 counts", B, {"unpack", "second-broken.blk", "--tune", "0", "-o", "u2"},
         is("tuneblk: unpack: second-broken.blk: 1 tune written to u2\n"), 0, {"u2/tune-00.mid"}},
        {"unpack --tune 1: the same words as info", B, {"unpack", "second-broken.blk", "--tune", "1", "-o", "u3"},
         is("tuneblk: unpack: second-broken.blk: tune 1: does not begin with a MIDI header (MThd)\n"), 2, {},
         {"u3/tune-01.mid"}},
        {"render --tune all: the same rule", B, {"render", "second-broken.blk", "--tune", "all", "-o", "r.wav"},
         has("second-broken.blk: tune 1: does not begin with a MIDI header (MThd)\n"), 2, {"r-00.wav"}, {"r-01.wav"}},
        {"unpack: no tunes, as info", B, {"unpack", "no-tunes.blk", "-o", "u4"},
         is("tuneblk: unpack: no-tunes.blk: holds no tunes (its count is 0)\n"), 2},
        {"info: no tunes (said in its table)", B, {"info", "no-tunes.blk"}, is(""), 2},
        {"unpack: a chunk past the end warns, as info does", B, {"unpack", "cut.blk", "-o", "u5"},
         has("cut.blk: tune 0: warning: its last chunk runs past the end of the block; written up to that end\n"), 0,
         {"u5/tune-00.mid"}},
        {"render --tune all: tunes above 127 in one warning", B, {"render", "many.blk", "--tune", "all", "--seconds", "0.1",
                                                                  "-o", "m.wav"},
         // Every entry shares tune 0's offset, so tune 0 alone is rendered.
         is("tuneblk: render: many.blk: warning: tunes 128 to 129 can never be started; not rendered\n"
            "tuneblk: render: many.blk: 127 tunes (1-127) start at the offset of an earlier tune and play the same; "
            "not rendered again\n"),
         0, {"m-00.wav"}, {"m-128.wav"}},
        {"info: the same warning, status 0", B, {"info", "many.blk"}, is(""), 0},
    });
}

}  // namespace

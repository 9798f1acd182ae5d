// What a newcomer types and what comes back: a table of command lines, each with its exit code
// and the message on standard error (every line of which begins "tuneblk:").
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

#include "audio/loudness_meter.h"
#include "run_tuneblk.h"

namespace {

using namespace tuneblk_test;
using namespace test_support;
using namespace test_support;
using ::testing::HasSubstr;

// One row of the table below. The args and message fields may both hold the placeholders BLK and
// DIR, because the real paths are known only once the test has made its folder.
struct Case {
    const char* args;  // BLK is a one-tune block, DIR the test's folder
    int code;
    const char* message;  // a part of standard error ("" when it must be empty)
};

// Fills in the placeholders by searching again from the front after each replacement, so repeated
// ones all go. For that to end, neither path may itself contain BLK or DIR. BLK goes first:
// "render BLK -o DIR/a.wav" becomes the block's path, then the folder's.
std::string expand(std::string text, const std::string& blk, const std::string& dir) {
    for (auto at = text.find("BLK"); at != std::string::npos; at = text.find("BLK")) text.replace(at, 3, blk);
    for (auto at = text.find("DIR"); at != std::string::npos; at = text.find("DIR")) text.replace(at, 3, dir);
    return text;
}

// Makes one folder with a real block and a few sample files, then runs the rows in order against
// it. Rows share that folder, so a file written by an early row is still there for a later one.
TEST(CommandLine, EachLineGetsItsMessageAndExitCode) {
    // The codes follow one pattern: 0 for a run that succeeds and says nothing on standard error,
    // 1 for a named file that cannot be opened, 2 for a command line that is refused, which
    // includes a file of the wrong kind. A new row should keep to it.
    const Case cases[] = {
        {"inf BLK", 2, "tuneblk: unknown command 'inf' (did you mean 'info'?)"},
        {"", 2, "tuneblk: no command given"},
        {"--vers", 2, "tuneblk: unknown option '--vers' (did you mean '--version'?)"},
        {"chip comprae a b", 2, "tuneblk: chip: unknown command 'comprae' (did you mean 'compare'?)"},
        {"info --jsn BLK", 2, "tuneblk: info: unknown option '--jsn' (did you mean '--json'?)"},
        {"render BLK --tune 0 -o DIR/a.wav --secs 4", 2, "tuneblk: render: unknown option '--secs' (did you mean '--seconds'?)"},
        // A mistyped option is named even where a required one is missing.
        {"render BLK --secs 4", 2, "tuneblk: render: unknown option '--secs' (did you mean '--seconds'?)"},
        {"render BLK --tune 0 --gain -3 --seconds 0.1 -o DIR/a.wav", 0, ""},
        {"render BLK --tune 0 --seconds 0.1 -oDIR/a.wav", 0, ""},
        {"render BLK --tune 0 --seconds 0.1 -xDIR/a.wav", 2, "tuneblk: render: unknown option '-x'"},
        // A command under chip is named, and its help pointed to, by its whole name.
        {"chip compare DIR/a.txt", 2, "tuneblk: chip compare: EXPECTED is required\ntuneblk: try 'tuneblk chip compare --help'"},
        {"chip render DIR/a.txt -o DIR/b.out --bogus", 2, "tuneblk: chip render: unknown option '--bogus'"},
        {"chip bogus", 2, "tuneblk: try 'tuneblk chip --help'"},
        {"render BLK --tune 0 -o DIR/a.wav --seconds -1", 2, "tuneblk: render: --seconds: -1 is not above 0"},
        {"render BLK --tune 0 -o DIR/a.wav --rate 5", 2, "tuneblk: render: --rate: 5 is not in 8000 to 384000"},
        {"render BLK --tune 0 -o DIR/a.wav --tail 70", 2, "tuneblk: render: --tail: 70 is not in 0 to 60"},
        {"info", 2, "tuneblk: try 'tuneblk info --help' for more information"},
        {"info DIR/missing.blk", 1, "tuneblk: info: DIR/missing.blk: cannot open (No such file or directory)"},
        {"info BLK", 0, ""},
        {"info DIR/a.wav", 2, "DIR/a.wav: a WAV audio file, not a tune block"},
        {"render DIR/a.vgm --tune 0 -o DIR/b.wav", 2, "DIR/a.vgm: a VGM chip log, not a tune block"},
        {"plot DIR/a.dro --tune 0 -o DIR/b.png", 2, "DIR/a.dro: a DRO chip log, not a tune block"},
        {"export DIR/a.wad --tune 0 -o DIR/b.vgm", 2, "DIR/a.wad: a WAD file, not a tune block; tuneblk build --bank"},
        {"trace DIR/a.mid --steps 2", 2, "DIR/a.mid: a Standard MIDI File, not a tune block; tuneblk build -o DIR/a."},
        {"unpack DIR/a.mid", 2, "a Standard MIDI File"},
        {"build -o DIR/x.blk DIR/a.wav", 2, "tuneblk: build: DIR/a.wav: a WAV audio file, not a Standard MIDI File"},
        {"build -o DIR/x.blk DIR/nothere.mid", 1, "tuneblk: build: DIR/nothere.mid: cannot open (No such file or directory)"},
        {"render BLK --tune 0 -o -", 2, "tuneblk: render: -o -: standard output needs the format: add -t TYPE"},
        {"render BLK --tune all -o - -t wav", 2, "--tune all writes one file per tune"},
        {"export BLK --tune 0 -o DIR/x.mp3", 2, "unknown log file type (use .vgm, .dro or .imf, or -t vgm|dro|imf)"},
        {"export BLK --tune 0 -o DIR/a.imf --imf-rate 700", 0, ""},
        {"export BLK --tune 0 -o DIR/a.imf --imf-rate 600", 2, "tuneblk: export: --imf-rate: 600 not in {560,700}"},
        {"export BLK --tune 0 -o DIR/a.imf --imf-type 2", 2, "tuneblk: export: --imf-type: 2 not in {auto,0,1}"},
        {"export BLK --tune all -o - -t imf", 2, "--tune all writes one file per tune"},
        {"chip compare DIR/nothere.txt DIR/nothere.out", 1,
         "tuneblk: chip: DIR/nothere.txt: cannot open (No such file or directory)"},
        {"build -o DIR/x.blk --bank DIR/nothere.op2 DIR/a.mid", 1,
         "tuneblk: build: DIR/nothere.op2: cannot open (No such file or directory)"},
        {"unpack BLK -o -", 2, "tuneblk: unpack: -o -: standard output takes one tune: add --tune N"},
        {"info - < DIR/a.mid", 2, "tuneblk: info: standard input: a Standard MIDI File"},
    };
    const auto dir = temp_dir();
    // A valid block is needed even by rows that expect a refusal, so that the option under test is
    // the thing complained of and not the block.
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    // Files of other kinds, by their signatures alone.
    auto signed_file = [&](const char* name, const std::string& head) {
        // The signature is padded with zeros to 64 bytes, so the file is longer than its signature
        // but holds no usable content. A row that names it can pass only if the kind is told from
        // the first bytes.
        Bytes b(head.begin(), head.end());
        b.resize(64, 0);
        write(dir, name, b);
    };
    // The length 16 is given because the literal holds zero bytes; without it the string would
    // stop after the fifth byte and lose "WAVEfmt ". The successful render rows later write their
    // own WAV over this file, which begins with the same signature.
    signed_file("a.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    signed_file("a.vgm", "Vgm ");
    signed_file("a.dro", "DBRAWOPL");
    signed_file("a.wad", "IWAD");
    // This one is a complete MIDI file and not just a head, since the row with the missing --bank
    // file must fail on the bank and not on its input.
    write(dir, "a.mid", midi({one_note_track()}));
    for (const Case& c : cases) {
        // Adds the unexpanded command line to each failure, which tells the rows apart.
        SCOPED_TRACE(c.args);
        const Result r = tuneblk(expand(c.args, blk, dir.string()), dir);
        EXPECT_EQ(r.code, c.code) << r.err;
        // The message is expanded just as the arguments were, so a row can expect the full path
        // the program was given.
        const std::string message = expand(c.message, blk, dir.string());
        // An empty message needs its own exact comparison, because every string contains the empty
        // one and HasSubstr would accept any output.
        if (message.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_THAT(r.err, HasSubstr(message));
        // Checks the prefix on each line, including those the row's message does not mention. With
        // nothing on standard error the loop body does not run. Calling rfind with position 0 can
        // match only at the start, so it is a starts-with test.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("tuneblk: ", 0), 0u) << line;
    }
}

// Pins the range and default as help prints them. The default rate of 49716 matters further down,
// where a meter is set to it for a file rendered without --rate.
TEST(CommandLine, HelpShowsEveryDefault) {
    const auto dir = temp_dir();
    const Result r = tuneblk("render --help", dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("--rate UINT (8000 to 384000; default 49716)"));
    EXPECT_THAT(r.out, HasSubstr("--tail FLOAT (0 to 60; default 2)"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("179769")));
}

}  // namespace

namespace {

TEST(InfoCommand, OneTuneReadsOneTuneAndHelpExplainsTheColumns) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    // The comma is part of the check: "1 tunes, " would not match, so the singular form is pinned
    // too.
    EXPECT_THAT(tuneblk("info " + blk, dir).out, HasSubstr(": 1 tune, "));
    const Result help = tuneblk("info --help", dir);
    EXPECT_THAT(help.out, HasSubstr("ticks    length in driver ticks (50 a second)"));
    EXPECT_THAT(help.out, HasSubstr("notes    count of note-on events"));
}

}  // namespace

namespace {

// Read as players read it: the header holds the file's names (a LIST chunk) before the data.
double wav_seconds(const std::filesystem::path& wav) {
    // Zeroed because libsndfile wants the format field to be 0 when it opens an ordinary file for
    // reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return 0.0;
    sf_close(f);
    return static_cast<double>(info.frames) / info.samplerate;
}

// Covers the ways a render's length is set: by --seconds for a repeating tune, by --loops alone,
// and by both together. Tune 0x80 is tune 0 in its repeating form.
TEST(RenderCommand, ARepeatingTuneFillsSecondsAndLoopsCountPlays) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));  // one play: 0.64 s
    // Three seconds is more than four plays of 0.64 s, so the file can reach that length only if
    // the tune really repeats.
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0x80 --seconds 3 -o " + (dir / "s.wav").string(), dir).code, 0);
    EXPECT_NEAR(wav_seconds(dir / "s.wav"), 3.0, 0.001);
    // With --tail 0 nothing is added after the last play, so the length is exactly the plays: 3 *
    // 0.64 = 1.92 s.
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0 --loops 3 --tail 0 -o " + (dir / "l.wav").string(), dir).code, 0);
    EXPECT_NEAR(wav_seconds(dir / "l.wav"), 3 * 0.64, 0.001);
    // --loops wins over --seconds when the plays end first.
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0x80 --loops 2 --tail 0 --seconds 30 -o " + (dir / "b.wav").string(), dir)
                  .code,
              0);
    EXPECT_NEAR(wav_seconds(dir / "b.wav"), 2 * 0.64, 0.001);
}

}  // namespace


namespace {

// Reads a whole file as 16-bit samples. The buffer has one value per frame, so the file must have
// one channel. A file that cannot be opened gives an empty vector.
std::vector<std::int16_t> wav_samples(const std::filesystem::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<std::int16_t> s(static_cast<std::size_t>(info.frames));
    // The second resize cuts the vector to the count really read, so a short read leaves no zeros
    // at the end that look like silence.
    s.resize(static_cast<std::size_t>(sf_read_short(f, s.data(), info.frames)));
    sf_close(f);
    return s;
}

TEST(Loudness, MeterReadsASineAndTheGainKeepsThePeakBelowTheCeiling) {
    // A 1 kHz sine at half scale in one channel: -6.02 dBFS, -9.03 LUFS.
    audio::LoudnessMeter meter(48'000);
    std::vector<std::int16_t> sine(48'000 * 3);
    // 16384 is half of 32768, and 20 * log10(0.5) is -6.02 dB for the peak. A sine's mean power is
    // half its peak's square, 3.01 dB lower, which gives the -9.03.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 48'000.0));
    meter.add(sine.data(), sine.size());
    EXPECT_NEAR(meter.integrated_lufs(), -9.03, 0.1);
    EXPECT_NEAR(meter.true_peak_dbtp(), -6.02, 0.1);
    // The arguments are loudness, peak and target. Going from -30 to -16 takes 14 dB, and the peak
    // then lands at -20 + 14 = -6, well under the ceiling, so nothing is held back.
    const audio::NormalizingGain free = audio::normalizing_gain(-30, -20, -16);  // loudness decides
    EXPECT_DOUBLE_EQ(free.gain_db, 14);
    EXPECT_DOUBLE_EQ(free.held_back_db, 0);
    // The same 14 dB would lift a peak of -10 to +4. Only about 9 dB fit below the -1 ceiling, and
    // the other 5 are reported as held back.
    const audio::NormalizingGain held = audio::normalizing_gain(-30, -10, -16);  // the peak holds it back
    EXPECT_NEAR(held.gain_db, 9, 0.2);  // below the ceiling by a margin for other meters
    // Whatever margin is kept, the gain given and the gain held back must add up to what loudness
    // asked for.
    EXPECT_NEAR(held.held_back_db + held.gain_db, 14, 1e-9);
    // Silence measures as minus infinity, and the plain difference to the target would be an
    // infinite gain. Zero is expected instead.
    EXPECT_DOUBLE_EQ(audio::normalizing_gain(-HUGE_VAL, -HUGE_VAL, -16).gain_db, 0);  // silence
}

TEST(RenderCommand, GainAndNormalizeSetTheLevel) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    const std::string base = "render " + blk + " --tune 0 -o ";
    ASSERT_EQ(tuneblk(base + (dir / "plain.wav").string(), dir).code, 0);
    // 6.0206 dB is a factor of 2, since 10^(6.0206 / 20) is 2.000, so samples can be compared by
    // simple doubling.
    ASSERT_EQ(tuneblk(base + (dir / "up.wav").string() + " --gain 6.0206", dir).code, 0);
    const auto plain = wav_samples(dir / "plain.wav"), up = wav_samples(dir / "up.wav");
    // Must stop the test when it fails, because the loop below indexes both vectors by the size of
    // the first.
    ASSERT_EQ(plain.size(), up.size());
    // Every 97th sample is enough and keeps the run short. The tolerance of 1 is for rounding: a
    // true 100.4 is stored as 100, while its double 200.8 is stored as 201. The note must stay
    // under half scale, or the doubled one would not fit 16 bits.
    for (std::size_t i = 0; i < plain.size(); i += 97) EXPECT_NEAR(up[i], 2 * plain[i], 1) << i;

    const Result n = tuneblk(base + (dir / "n.wav").string() + " --normalize", dir);
    ASSERT_EQ(n.code, 0) << n.err;
    EXPECT_THAT(n.err, HasSubstr("LUFS, true peak"));
    const auto loud = wav_samples(dir / "n.wav");
    // The render above gave no --rate, so the meter takes the default one; another rate would
    // shift its filters and its time blocks.
    audio::LoudnessMeter meter(49'716);
    meter.add(loud.data(), loud.size());
    // -16 LUFS unless the peak ceiling (-1 dBTP) holds it back.
    EXPECT_LE(meter.true_peak_dbtp(), -0.9);
    // The loudness target is checked only when the peak has clear room below the ceiling. Nearer
    // to it the gain may have been cut short, and the tune may rightly be quieter than -16.
    if (meter.true_peak_dbtp() < -1.1) {
        EXPECT_NEAR(meter.integrated_lufs(), -16.0, 0.2);
    }

    // Both options set the level, so giving them together is refused as a usage error.
    EXPECT_EQ(tuneblk(base + (dir / "x.wav").string() + " --normalize --gain 3", dir).code, 2);
}

}  // namespace

namespace {

TEST(TraceCommand, DecodeAddsWordsAfterTheRawForm) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    // Both runs share these arguments, so --decode is the one difference between their outputs.
    const std::string args = "trace " + blk + " --steps 14 --script 1:start=0";
    const Result raw = tuneblk(args, dir);
    const Result words = tuneblk(args + " --decode", dir);
    ASSERT_EQ(words.code, 0) << words.err;
    EXPECT_EQ(raw.out.find("key-on"), std::string::npos);
    // A value whose first hex digit is 2 or 3 has bit 0x20 set, the OPL key-on bit of register b0.
    // The note must be named C4 with a frequency of 26x Hz, which ties the decoded words to the
    // note the tune was made from.
    EXPECT_TRUE(::testing::Value(words.out, ::testing::ContainsRegex("\n[0-9]+ b0 [23][0-9a-f]  ch0 key-on block [0-7] F-num 0x[0-9a-f]{3} \\(C4, 26[0-9.]+ Hz\\)\n")));
    // Every raw line is still there, at the start of its decoded line.
    std::istringstream a(raw.out), b(words.out);
    for (std::string x, y; std::getline(a, x) && std::getline(b, y);) EXPECT_EQ(y.rfind(x, 0), 0u) << y;
}

}  // namespace

namespace {

TEST(Stdio, DashIsStandardInputForTheBlockAndStandardOutputForTheFile) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    // The head is what the output must begin with, which shows that -t chose the format and that
    // no message got into the stream.
    const struct {
        const char* args;
        std::string head;
    } cases[] = {
        {"render - --tune 0 -o - -t wav", "RIFF"},
        {"render - --tune 0 -o - --type flac", "fLaC"},
        {"export - --tune 0 -o - -t vgm", "Vgm "},
        {"export - --tune 0 -o - -t dro", "DBRAWOPL"},
        {"plot - --tune 0 -o - -t png", "\x89PNG"},
        {"plot - --tune 0 -o - -t svg", "<?xml"},
        {"unpack - --tune 0 -o -", "MThd"},
    };
    for (const auto& c : cases) {
        const Result r = tuneblk(std::string(c.args) + " < " + blk, dir);
        EXPECT_EQ(r.code, 0) << c.args << ": " << r.err;
        // Only the head is compared; substr keeps the check valid when the output is shorter,
        // which then just differs.
        EXPECT_EQ(r.out.substr(0, c.head.size()), c.head) << c.args;
    }
    // A block built to standard output reads back from standard input.
    write(dir, "a.mid", midi({one_note_track()}));
    const Result block_out = tuneblk("build -q -o - " + (dir / "a.mid").string(), dir);
    // The third argument is handed over as standard input, so the block goes from one run to the
    // next without touching a file.
    const Result built = tuneblk("info -", dir, block_out.out);
    EXPECT_EQ(built.code, 0) << built.err;
    EXPECT_THAT(built.out, HasSubstr("standard input: 1 tune, "));
    // The file on standard output is the same as the one written to a name.
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0 -o " + (dir / "t.wav").string(), dir).code, 0);
    const Bytes file = read_all(dir / "t.wav");
    EXPECT_EQ(tuneblk("render " + blk + " --tune 0 -o - -t wav", dir).out, std::string(file.begin(), file.end()));
    // -t names the format of a name without an extension.
    ASSERT_EQ(tuneblk("plot " + blk + " --tune 0 -o " + (dir / "roll").string() + " -t png", dir).code, 0);
    // The second byte of a PNG signature is 'P'. The name read back has no extension, so none may
    // be added to it. With an empty file, at() throws and the test fails.
    EXPECT_EQ(read_all(dir / "roll").at(1), 'P');
}

}  // namespace

namespace {

TEST(UnpackCommand, WithoutOutputWritesIntoTheCurrentFolder) {
    const auto dir = temp_dir();
    write(dir, "two.blk", block({midi({one_note_track()}), midi({one_note_track()})}));
    test_support::RunOptions in_dir;
    // The block is named without a folder and no -o is given, so both the input and the outputs
    // depend on this working folder.
    in_dir.cwd = dir;
    const test_support::ProgramRun unpack = test_support::run_program(TUNEBLK_EXE, {"unpack", "two.blk"}, in_dir);
    ASSERT_EQ(unpack.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "tune-00.mid"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tune-01.mid"));
    EXPECT_EQ(unpack.err, "tuneblk: unpack: two.blk: 2 tunes written to .\n");
}

}  // namespace

namespace {

TEST(PlayCommand, GainRaisesWhatIsPlayedAndRecorded) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "one.blk", block({midi({one_note_track()})}));
    // With --audio none no sound device is needed, and --wav records what is played.
    const std::string base = "play " + blk + " --tune 0 --seconds 1 --audio none --wav ";
    ASSERT_EQ(tuneblk(base + (dir / "plain.wav").string(), dir).code, 0);
    ASSERT_EQ(tuneblk(base + (dir / "up.wav").string() + " --gain 6.0206", dir).code, 0);
    // Where the note falls in a live recording is real time's, so compare the peaks.
    auto peak = [](const std::vector<std::int16_t>& s) {
        // Samples are widened to int before abs, so -32768 gives 32768, which 16 bits could not
        // hold.
        int p = 0;
        for (auto v : s) p = std::max(p, std::abs(int{v}));
        return p;
    };
    const int plain = peak(wav_samples(dir / "plain.wav")), up = peak(wav_samples(dir / "up.wav"));
    // Without this floor, two silent recordings would pass, as twice 0 is 0.
    ASSERT_GT(plain, 100);
    // The tolerance is 2 percent of the doubled peak: a plain peak of 5000 allows 10000 give or
    // take 200.
    EXPECT_NEAR(up, 2 * plain, 2 * plain / 50);
}

}  // namespace

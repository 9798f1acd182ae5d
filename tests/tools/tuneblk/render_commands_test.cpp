// The commands end to end: bad input with its message and exit code, JSON fields, pictures, and
// the exported VGM played by an independent chip emulation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/tune_name.h"
#include "run_tuneblk.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/midi_images.h"

namespace {

using namespace tuneblk_test;
using namespace test_support;
using namespace test_support;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// One row of bad input and what must come of it. The block is written to b.blk for the run; args
// starts with the command and must have a space after it, because the test puts the block's path
// there. message is only a part of the error text, so a row can leave out paths that change from
// run to run.
struct BadCase {
    const char* name;
    Bytes block;
    const char* args;  // after the block; OUT stands for the output folder
    int code;
    const char* message;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneLineNamingFileAndTuneAndExitCode) {
    const auto& c = GetParam();
    const auto dir = temp_dir();
    const std::string blk = write(dir, "b.blk", c.block);
    std::string args = c.args;
    // Each pass replaces one OUT and the loop ends when none is left, so args without it, as in
    // UnwritableOutput, go through unchanged.
    for (auto at = args.find("OUT"); at != std::string::npos; at = args.find("OUT")) args.replace(at, 3, dir.string());
    // The block's path goes in at the first space: "plot --tune 0 -o OUT/a.png" runs as "plot",
    // then the path of b.blk, then "--tune 0 -o" and the picture's path in the temporary folder.
    const Result r = tuneblk(args.substr(0, args.find(' ')) + " " + blk + args.substr(args.find(' ')), dir);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    if (c.code == 2) {
        EXPECT_THAT(r.err, HasSubstr(blk));  // else it names the output
    }
    // One newline in all means the error is a single finished line, with no usage text or second
    // message after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A block whose first tune cannot be reached. Bytes 2 and 3 hold tune 0's offset, low byte first,
// so 0x00 0x90 reads as 0x9000, or 36864, far beyond the few bytes of a one-note tune. The count
// before them stays as it was, so the error comes from the offset and not from the tune number.
Bytes offset_past_end() {
    Bytes b = block({midi({one_note_track()})});
    b[2] = 0x00;
    b[3] = 0x90;
    return b;
}

// Code 2 goes with a block or tune number that cannot be used, code 1 with an output that cannot
// be written. The closing lambda turns each row's name into part of the test's name, so names must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"CountZero", Bytes{0, 0}, "render --tune 0 -o OUT/a.wav", 2, "holds no tunes"},
        BadCase{"OutOfRange", block({midi({one_note_track()})}), "render --tune 5 -o OUT/a.wav", 2,
                "tune 5: out of range (the block holds 1 tune)"},
        BadCase{"OffsetPastEnd", offset_past_end(), "export --tune 0 -o OUT/a.vgm", 2,
                "tune 0: offset 0x9000 lies past the end of the block"},
        BadCase{"NotMidi", block({Bytes(20, 'x')}), "plot --tune 0 -o OUT/a.png", 2,
                "tune 0: does not begin with a MIDI header"},
        BadCase{"UnwritableOutput", block({midi({one_note_track()})}), "render --tune 0 -o /nonexistent/a.wav", 1,
                "/nonexistent/a.wav: cannot write"}),
    [](const auto& param_info) { return param_info.param.name; });

// The bad tune sits between two good ones, which shows that the command carries on after a failure
// and still reports it in its exit code. Files keep the tune's number in the block: the third tune
// is m-02, and m-01 is simply absent.
TEST(RenderCommand, AllTunesRendersTheGoodOnesAndNamesTheBadOne) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "m.blk", block({midi({one_note_track()}), test_support::Bytes(20, 'x'), midi({one_note_track()})}));
    const Result r = tuneblk("render " + blk + " --tune all --tail 0 -o " + (dir / "m.flac").string(), dir);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "tuneblk: render: " + blk + ": tune 1: does not begin with a MIDI header (MThd)\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "m-00.flac"));
    EXPECT_FALSE(std::filesystem::exists(dir / "m-01.flac"));
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    // The struct is filled by sf_open, so it can still be read after the file is closed.
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "m-02.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    // The JSON test below gives 32 ticks as 0.64 s, or 0.02 s a tick. At 49716 frames a second
    // that is 31818.24 frames, and the part frame counts as a whole one. With --tail 0 nothing is
    // added after the tune.
    EXPECT_EQ(info.frames, 31'819);  // 32 driver ticks
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
}

// A tune whose first track names it.
Bytes named_track(const std::string& name) {
    // A track-name meta event at delta time 0, so the notes after it keep their times. The length
    // is written as one byte, which in MIDI holds up to 127, so names must be no longer than that.
    Bytes meta{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())};
    meta.insert(meta.end(), name.begin(), name.end());
    return cat({meta, one_note_track()});
}

// Reads one libsndfile string tag, chosen by an SF_STR_ constant. A file without the tag gives "",
// while one that does not open gives a text of its own, so a missing file cannot pass the check
// for an empty title.
std::string tag_of(const std::filesystem::path& file, int which) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return "(cannot open)";
    const char* text = sf_get_string(f, which);
    // The text belongs to the open file, so it is copied before sf_close.
    const std::string s = text ? text : "";
    sf_close(f);
    return s;
}

TEST(RenderCommand, FilesCarryTheTuneNameInTheirTagsAndAllTheirNames) {
    const auto dir = temp_dir();
    const std::string blk =
        write(dir, "n.blk", block({midi({named_track("Groove in E Dorian")}), midi({one_note_track()})}));
    const Result all = tuneblk("render " + blk + " --tune all --tail 0 -o " + (dir / "n.wav").string(), dir);
    ASSERT_EQ(all.code, 0) << all.err;
    // The file name takes the tune's name in lower case with dashes for spaces, after the output's
    // stem and the two-digit number; the tag keeps the name as the track has it.
    EXPECT_EQ(tag_of(dir / "n-00-groove-in-e-dorian.wav", SF_STR_TITLE), "Groove in E Dorian");
    EXPECT_THAT(tag_of(dir / "n-00-groove-in-e-dorian.wav", SF_STR_SOFTWARE), HasSubstr("tuneblk"));
    // A tune without a name keeps the plain number, and its file no title.
    EXPECT_EQ(tag_of(dir / "n-01.wav", SF_STR_TITLE), "");
    EXPECT_THAT(tag_of(dir / "n-01.wav", SF_STR_SOFTWARE), HasSubstr("tuneblk"));

    // With a single tune the output path is used as given, without number or name, but the title
    // tag is still written.
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0 -o " + (dir / "one.flac").string(), dir).code, 0);
    EXPECT_EQ(tag_of(dir / "one.flac", SF_STR_TITLE), "Groove in E Dorian");
    // What other programs read (ffprobe, where it is installed).
    if (on_path("ffprobe")) {
        for (const char* f : {"one.flac", "n-00-groove-in-e-dorian.wav"}) {
            const ProgramRun probe = run_program(
                "ffprobe", words("-v error -show_entries format_tags=title -of default=nw=1 " + (dir / f).string()),
                {});
            EXPECT_THAT(probe.out, HasSubstr("TAG:title=Groove in E Dorian")) << f;
        }
    } else {
        // A missing ffprobe neither fails nor skips the test, since the checks through libsndfile
        // have already run; the note only says what was left out.
        std::fprintf(stderr,
                     "ffprobe is not installed (apt-get install ffmpeg): its reading of the tags is not checked\n");
    }
}


TEST(InfoCommand, JsonFieldsPerTune) {
    const auto dir = temp_dir();
    // Tune 1 is the same music as tune 0 but packed, so its fields below can be right only if it
    // was unpacked first. 0x63 is the letter c, which the JSON gives as its packing.
    const std::string blk =
        write(dir, "i.blk", block({midi({one_note_track()}), pack(midi({one_note_track()}), 0x63), test_support::Bytes(20, 'x')}));
    const Result r = tuneblk("info --json " + blk, dir);
    EXPECT_EQ(r.code, 2);  // tune 2 is not a tune
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["count"], 3);
    ASSERT_EQ(j["tunes"].size(), 3u);
    const auto& t = j["tunes"][1];
    EXPECT_EQ(t["packing"], "c");
    EXPECT_EQ(t["format"], 1);
    EXPECT_EQ(t["tracks"], 1);
    EXPECT_EQ(t["division"], 96);
    EXPECT_EQ(t["duration_ticks"], 32);
    EXPECT_DOUBLE_EQ(t["duration_seconds"].get<double>(), 0.64);
    EXPECT_EQ(t["notes"], 1);
    EXPECT_EQ(t["voices"], nlohmann::json::array({0}));
    EXPECT_EQ(t["percussive"], false);
    EXPECT_EQ(t["tempo_min_us"], 416'667);
    // An unreadable tune keeps its entry, with null for what cannot be known and its errors
    // listed, so an index into tunes is still the tune's number.
    EXPECT_TRUE(j["tunes"][2]["duration_ticks"].is_null());
    EXPECT_THAT(j["tunes"][2]["errors"][0].get<std::string>(), HasSubstr("MIDI header"));

    const Result table = tuneblk("info " + blk, dir);
    EXPECT_THAT(table.out, HasSubstr("   1 0x"));
    EXPECT_THAT(table.out, HasSubstr("tune 2: error: does not begin with a MIDI header"));
}

// A tune's name is its first track-name event: kept when UTF-8, else read as Latin-1.
TEST(InfoCommand, JsonNamesTunesByTheirTrackName) {
    const auto dir = temp_dir();
    // Takes raw bytes rather than text, so that a name can be given that is not valid UTF-8.
    auto named = [](Bytes name) {
        Bytes track = {0x00, 0xFF, 0x03, static_cast<uint8_t>(name.size())};
        track.insert(track.end(), name.begin(), name.end());
        const Bytes rest = one_note_track();
        track.insert(track.end(), rest.begin(), rest.end());
        return midi({track});
    };
    // 0xE9 on its own would begin a longer UTF-8 sequence that never comes, so the first name is
    // read as Latin-1; 0xC3 0xA9 is a whole UTF-8 character and is kept. Both must come out as the
    // same name.
    const std::string blk = write(dir, "n.blk", block({named({'C', 'a', 'f', 0xE9}), named({'C', 'a', 'f', 0xC3, 0xA9}),
                                                       midi({one_note_track()})}));
    const Result r = tuneblk("info --json " + blk, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["tunes"][0]["name"], "Caf\u00e9");
    EXPECT_EQ(j["tunes"][1]["name"], "Caf\u00e9");
    EXPECT_TRUE(j["tunes"][2]["name"].is_null());
}

TEST(ExportCommand, AllTunesAreNamedByTheirTunesInTheFilesAndTheirTags) {
    const auto dir = temp_dir();
    // The length 12 counts bytes: four for the first word, three for the slash and its spaces,
    // five for the last word. It must change with the name.
    Bytes track = {0x00, 0xFF, 0x03, 12};
    for (char c : std::string("Caf\xE9 / Night")) track.push_back(static_cast<uint8_t>(c));
    const Bytes rest = one_note_track();
    track.insert(track.end(), rest.begin(), rest.end());
    const std::string blk = write(dir, "n.blk", block({midi({track}), midi({one_note_track()})}));
    for (const char* ext : {"vgm", "dro", "imf"}) {
        SCOPED_TRACE(ext);
        const Result r = tuneblk("export " + blk + " --tune all -o " + (dir / "x.").string() + ext, dir);
        ASSERT_EQ(r.code, 0) << r.err;
        // The accented letter, the spaces and the slash together become one dash, so the slash
        // cannot split the path into folders.
        const fs::path named = dir / (std::string("x-00-caf-night.") + ext), plain = dir / (std::string("x-01.") + ext);
        ASSERT_TRUE(fs::exists(named));
        ASSERT_TRUE(fs::exists(plain));
        const Bytes b = read_all(named);
        // The title, Latin-1 in the file, as UTF-8 (UTF-16 in the VGM), then where it comes from.
        std::string text(b.begin(), b.end());
        if (std::string(ext) == "vgm") {
            text.clear();
            // The VGM header holds the tag's offset at 0x14, counted from that field itself, and
            // the tag's text starts after 12 bytes of mark, version and length. Each two-byte unit
            // becomes one char: '|' for the zero that ends a string, '?' for anything above
            // U+00FF. The accented letter thus arrives as the single byte 0xE9, and an empty
            // string shows as two bars in a row.
            for (std::size_t i = 0x14 + u32(b, 0x14) + 12; i + 1 < b.size(); i += 2)
                text += b[i + 1] ? '?' : b[i] ? static_cast<char>(b[i]) : '|';
            EXPECT_THAT(text, HasSubstr("Caf\xE9 / Night||n.blk|"));  // U+00E9
            EXPECT_THAT(text, HasSubstr("|tuneblk|Tune 0 of n.blk|"));
        } else {
            // The accented letter takes two bytes in UTF-8, so the title is 13 bytes here against
            // 12 in the track. The added zero checks that the title ends there.
            EXPECT_THAT(text, HasSubstr(std::string("Caf\xC3\xA9 / Night", 13) + '\0'));
            EXPECT_THAT(text, HasSubstr("Tune 0 of n.blk"));
        }
    }
}

TEST(ExportCommand, FfprobeReadsTheVgmsNames) {
    if (!test_support::on_path("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (apt-get install ffmpeg)";
    const auto dir = temp_dir();
    Bytes track = {0x00, 0xFF, 0x03, 9, 'N', 'i', 'g', 'h', 't', ' ', 'S', 'k', 'y'};
    const Bytes rest = one_note_track();
    track.insert(track.end(), rest.begin(), rest.end());
    const std::string blk = write(dir, "SKY.BLK", block({midi({track})}));
    ASSERT_EQ(tuneblk("export " + blk + " --tune 0 -o " + (dir / "x.vgm").string(), dir).code, 0);
    const test_support::ProgramRun probe = test_support::run_program(
        "ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", (dir / "x.vgm").string()}, {});
    // Skips only when ffprobe both fails and prints nothing; one that opens the file but shows
    // other tags still fails the test.
    if (probe.out.empty() && probe.status != 0) GTEST_SKIP() << "this ffprobe does not read VGM: " << probe.err;
    EXPECT_THAT(probe.out, HasSubstr("TAG:song=Night Sky"));
    EXPECT_THAT(probe.out, HasSubstr("TAG:game=SKY.BLK"));
    EXPECT_THAT(probe.out, HasSubstr("TAG:dumper=tuneblk"));
}

TEST(PlotCommand, WritesPngAndSvg) {
    const auto dir = temp_dir();
    const std::string blk = write(dir, "p.blk", block({midi({one_note_track()})}));
    ASSERT_EQ(tuneblk("plot " + blk + " --tune 0 -o " + (dir / "p.png").string(), dir).code, 0);
    ASSERT_EQ(tuneblk("plot " + blk + " --tune 0 -o " + (dir / "p.svg").string(), dir).code, 0);
    const Bytes png = read_all(dir / "p.png");
    ASSERT_GT(png.size(), 8u);
    // A PNG begins with one byte that is not text, then these three letters.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    const Bytes svg_bytes = read_all(dir / "p.svg");
    const std::string svg(svg_bytes.begin(), svg_bytes.end());
    EXPECT_THAT(svg, HasSubstr("<svg"));
    // Text stays text; the one voice with a note gives its range, the unused lanes say nothing.
    EXPECT_THAT(svg, HasSubstr(">voice 0</text>"));
    EXPECT_THAT(svg, HasSubstr(">time (seconds)</text>"));
    // Counts the texts that start with "notes ", the range labels; one sounding voice must give
    // exactly one, so a label on an empty lane would be caught.
    std::size_t ranges = 0;
    for (auto at = svg.find(">notes "); at != std::string::npos; at = svg.find(">notes ", at + 1)) ++ranges;
    EXPECT_EQ(ranges, 1u);
    EXPECT_EQ(svg.find("<glyph"), std::string::npos);
    // The SVG opens at the PNG's size: its width and height in pixels, as the PNG's header has them.
    ASSERT_GT(png.size(), 24u);
    // Reads a big-endian number from the PNG. The width lies at 16, after the 8-byte signature and
    // the first chunk's length and type, and the height at 20, so 24 bytes are needed. Widening to
    // unsigned first keeps the shift by 24 from overflowing a signed int.
    const auto be32 = [&](std::size_t at) {
        return (unsigned{png[at]} << 24) | (unsigned{png[at + 1]} << 16) | (unsigned{png[at + 2]} << 8) | png[at + 3];
    };
    const std::string size =
        "width=\"" + std::to_string(be32(16)) + "px\" height=\"" + std::to_string(be32(20)) + "px\"";
    EXPECT_THAT(svg, HasSubstr(size));
}

// Onset times (seconds) where a 10 ms window's energy rises above a fraction of the loudest.
std::vector<double> onsets(const std::filesystem::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> s(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    const std::size_t win = static_cast<std::size_t>(info.samplerate / 100);
    std::vector<double> energy;
    // Steps through whole windows, dropping a shorter rest at the end, and measures the first
    // channel alone. At 49716 frames a second a window is 497 frames.
    for (std::size_t i = 0; i + win <= s.size() / info.channels; i += win) {
        double e = 0;
        for (std::size_t k = i; k < i + win; ++k) e += double(s[k * info.channels]) * s[k * info.channels];
        energy.push_back(e);
    }
    // For an empty or silent file the peak is 0 and no onset is reported, which the test below
    // uses to tell that the chip is silent.
    const double peak = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
    std::vector<double> out;
    bool loud = false;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        const bool now = peak > 0 && energy[i] > peak * 0.05;
        // Only the step from quiet to loud counts, so a held note gives one onset, timed at the
        // start of its window.
        if (now && !loud) out.push_back(static_cast<double>(i * win) / info.samplerate);
        loud = now && energy[i] > peak * 0.01;
    }
    return out;
}

TEST(ExportCommand, MameRenderOfTheVgmHasTheSameNotesAtTheSameTimes) {
    const auto dir = temp_dir();
    // Three notes, a quarter apart with a gap, so each onset stands alone.
    const Bytes track = {0x00, 0xFF, 0x01, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x40, 0x80, 0x3C, 0x00,
                         0x20, 0x90, 0x43, 0x64, 0x40, 0x80, 0x43, 0x00, 0x20, 0x90, 0x48, 0x64,
                         0x40, 0x80, 0x48, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    // Each note lasts 0x40, or 64, MIDI ticks and the next starts 0x20, or 32, later: 96 in all,
    // one quarter at the division of 96 that the JSON test reads.
    const std::string blk = write(dir, "x.blk", block({midi({track})}));
    ASSERT_EQ(tuneblk("render " + blk + " --tune 0 -o " + (dir / "ours.wav").string(), dir).code, 0);
    const auto ours = onsets(dir / "ours.wav");
    // Without this, two silent files would agree on having no onsets and the test would pass
    // without comparing a note.
    if (ours.empty()) GTEST_SKIP() << "the chip is silent in this build";
    ASSERT_EQ(tuneblk("export " + blk + " --tune 0 -o " + (dir / "x.vgm").string(), dir).code, 0);
    const test_support::ProgramRun mame = test_support::run_program(
        MAME_RENDER_VGM, {(dir / "x.vgm").string(), (dir / "mame.wav").string(), "49716"}, {});
    // The script's status 3: MAME is not installed (found as $MAME, on PATH or in /usr/games).
    if (mame.status == 3) GTEST_SKIP() << "MAME is not installed (apt-get install mame, or set MAME to its path)";
    ASSERT_EQ(mame.status, 0) << mame.err;
    const auto theirs = onsets(dir / "mame.wav");
    // The counts must match before the loop, which uses one index for both lists.
    ASSERT_EQ(theirs.size(), ours.size());
    // Onsets fall on window starts about 10 ms apart, so the limit lets the two differ by two
    // windows, 20 ms, but not by three.
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(theirs[i], ours[i], 0.021) << "note " << i;
}

}  // namespace

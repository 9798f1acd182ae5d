// tuneblk play as a player: its keys pressed in a real terminal (a tmux pane) with SDL's dummy
// audio device, the screen read back, the terminal the same after the run as before; and the
// silent replay behind every seek, against the render's own run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "opl/sample_sink.h"
#include "tools/tuneblk/level_hold.h"
#include "tools/tuneblk/live_player.h"
#include "tools/tuneblk/player_view.h"
#include "player/player.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;

using test_support::slurp;

// Reads the stored block for the seek test. If the file is missing the stream yields nothing and
// the result is empty.
std::vector<std::uint8_t> slurp_bytes() {
    std::ifstream in(fs::path(TUNEBLK_TEST_DATA_DIR) / "trace-repeat.blk", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three long notes (C4, G4, E4): tunes 0 to 2.
test_support::Bytes three_tunes() {
    // The notes differ so that the name beside voice 0 shows which tune is really playing, apart
    // from the title. They must also last well past 10 s, since the tests seek that far.
    return test_support::tune_block({test_support::one_note_tune(3500, 0, 60), test_support::one_note_tune(3500, 0, 67),
                                    test_support::one_note_tune(3500, 0, 64)});
}

// Runs tuneblk play in a tmux pane: start opens the session, keys presses, and shows and
// elapsed_becomes poll the screen until it agrees. Tests wait on the screen instead of sleeping
// for a guessed time, so a slow machine only makes them longer.
class PlayerInTerminal : public ::testing::Test, protected test_support::TmuxPane {
protected:
    void SetUp() override {
        // Skipping here leaves dir_ empty, which TearDown relies on because it runs after a
        // skipped SetUp as well.
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
        // The process id keeps test processes running side by side out of each other's folder and
        // tmux socket.
        dir_ = fs::temp_directory_path() / ("player-tty-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        test_support::write_file(dir_ / "tunes.blk", three_tunes());
        socket_ = "player-tty-" + std::to_string(::getpid());
    }
    void TearDown() override {
        // The session ends first because its shell works in this folder and may still be writing
        // its text files there.
        end_tmux();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void start(const std::string& args, const std::string& driver = "dummy",
               const std::string& block = "tunes.blk") const {
        // Order matters in this script. The terminal settings are saved before and after the run,
        // and the status is echoed directly after the program, while $? is still its own. Standard
        // error goes to a file so that it can be checked apart from the view. The last sleep keeps
        // the pane open for its final screen to be read.
        const std::string script = "stty -a > before.txt; SDL_AUDIODRIVER=" + driver + " " TUNEBLK_BINARY " play " +
                                   block + " " + args +
                                   " 2>err.txt; echo status=$?; stty -a > after.txt; echo finished; sleep 60";
        open_session(dir_, script);
    }
    // Waits until the pane shows text (or a few seconds have gone).
    bool shows(const std::string& text) const {
        // 250 rounds of 20 ms make about 5 s, plus the time spent reading the screen.
        for (int i = 0; i < 250; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The elapsed time the view shows, in seconds (-1 when none is shown).
    double elapsed() const {
        std::smatch m;
        const std::string s = screen();
        // The slash after the tenths picks the elapsed time and not the total that follows it.
        // "1:02.3 / " is read as 1 * 60 + 2 + 0.3 = 62.3.
        if (!std::regex_search(s, m, std::regex(R"((\d+):(\d\d)\.(\d) / )"))) return -1;
        return std::stoi(m[1]) * 60 + std::stoi(m[2]) + std::stoi(m[3]) / 10.0;
    }
    // Waits until the elapsed time satisfies pred.
    template <typename Pred>
    bool elapsed_becomes(Pred pred) const {
        // The predicate is also called with -1 while no time is on the screen, so one that looks
        // for a small value must ask for e >= 0 too.
        for (int i = 0; i < 250; ++i) {
            if (pred(elapsed())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The folder the session runs in. It stays empty until SetUp has found tmux.
    fs::path dir_;
};

TEST_F(PlayerInTerminal, KeysPauseSeekChangeTunesAndQuitWithTheTerminalRestored) {
    start("--tune 0 --audio sdl");
    ASSERT_TRUE(shows("tune 0 (1 of 3)")) << screen();
    ASSERT_TRUE(shows("voice 0  C4")) << screen();
    EXPECT_NE(screen().find("voice 8  -"), std::string::npos) << screen();

    keys("Space");
    ASSERT_TRUE(shows("paused")) << screen();
    const double held = elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Both values come from the same printed tenths, so exact equality is fair. A running clock
    // would have moved by about five tenths in the wait.
    EXPECT_EQ(elapsed(), held) << "time stands still while paused";
    keys("Space");
    ASSERT_TRUE(shows("playing")) << screen();
    ASSERT_TRUE(elapsed_becomes([&](double e) { return e > held; })) << screen();

    keys("Right");
    // The tune has only just begun, and the wait lasts about 5 s, so playing on alone would not be
    // expected to reach 10 s: the key has to jump.
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 10.0; })) << screen();
    keys("Left");
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 0 && e < 5.0; })) << screen();
    // Moves away from the start again, so that the fall below 5 s after the next key can only come
    // from that key.
    keys("Right");
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 10.0; })) << screen();
    keys("r");
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 0 && e < 5.0; })) << screen();

    keys("n");
    ASSERT_TRUE(shows("tune 1 (2 of 3)")) << screen();
    ASSERT_TRUE(shows("voice 0  G4")) << screen();
    // From tune 1 the first press goes to tune 0 and the second wraps round to tune 2.
    keys("p");
    keys("p");
    ASSERT_TRUE(shows("tune 2 (3 of 3)")) << screen() << "previous from the first is the last";
    ASSERT_TRUE(shows("voice 0  E4")) << screen();

    keys("q");
    ASSERT_TRUE(shows("status=0\nfinished")) << screen();
    EXPECT_EQ(slurp(dir_ / "after.txt"), slurp(dir_ / "before.txt"));
    // Two empty files would compare equal, so this makes sure stty really wrote its settings.
    EXPECT_FALSE(slurp(dir_ / "before.txt").empty());
    EXPECT_EQ(slurp(dir_ / "err.txt"), "");
}

// No key is sent here: the run must move on and end by itself. Each tune lasts half a second, and
// the 20 ms polling is quick enough to see its title go by.
TEST_F(PlayerInTerminal, TheListGoesOnToTheNextTuneAndEndsAfterTheLast) {
    start("--list --tune 1 --seconds 0.5 --audio sdl");
    ASSERT_TRUE(shows("tune 1 (2 of 3)")) << screen();
    ASSERT_TRUE(shows("tune 2 (3 of 3)")) << screen();
    ASSERT_TRUE(shows("status=0\nfinished")) << screen();
    EXPECT_EQ(slurp(dir_ / "after.txt"), slurp(dir_ / "before.txt"));
}

// Arrow keys reach a program as sequences that begin with the escape byte, so a lone Escape has to
// be told apart from the start of one.
TEST_F(PlayerInTerminal, EscapeQuits) {
    start("--tune 0 --audio sdl");
    ASSERT_TRUE(shows("tune 0 (1 of 3)")) << screen();
    keys("Escape");
    ASSERT_TRUE(shows("status=0\nfinished")) << screen();
    EXPECT_EQ(slurp(dir_ / "after.txt"), slurp(dir_ / "before.txt"));
}

TEST_F(PlayerInTerminal, NoDeviceIsSaidInTheViewAndNothingIsPrintedOverIt) {
    // No --audio is given, so the player itself must go on without sound when the driver cannot be
    // opened.
    start("--tune 0", "no-such-driver");
    ASSERT_TRUE(shows("sound: none, no audio")) << screen();
    ASSERT_TRUE(shows("'no-such-driver' not available")) << screen();
    // The clock has to run even though no device is taking samples.
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 0.5; })) << screen();
    // The title stays the first line: no message pushed the view down and left a copy behind.
    const std::string s = screen();
    EXPECT_EQ(s.rfind("tunes.blk  tune 0 (1 of 3)", 0), 0u) << s;
    EXPECT_EQ(s.find("tuneblk:"), std::string::npos) << s;
    keys("q");
    ASSERT_TRUE(shows("status=0\nfinished")) << screen();
    EXPECT_EQ(slurp(dir_ / "err.txt"), "");
}

// A closed hi-hat every 0.6 s: it dies away within a few hundredths, yet its bar shows in nearly
// every frame of the view, which holds each hit's peak for a few frames.
TEST_F(PlayerInTerminal, ADrumHitStaysInItsLevelBar) {
    test_support::Bytes body;
    // 40 hits 0.6 s apart last 24 s, well beyond the 100 looks at the screen taken below.
    for (int hit = 0; hit < 40; ++hit) {
        // 60 ticks from hit to hit: on, off 4 ticks later, the next on 56 after that.
        const std::uint8_t delta = hit == 0 ? 0 : 56;
        // Each hit is 8 bytes: a delta time, note-on for channel 10 with key 42 at velocity 110,
        // then 4 ticks later the note-off.
        body.insert(body.end(), {delta, 0x99, 42, 110, 4, 0x89, 42, 0});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    // The chunk length is big-endian and its upper two bytes are fixed at 0, so the body must stay
    // under 65536 bytes. Here it is 40 * 8 + 4 = 324, stored as 1 and 68.
    test_support::Bytes track{
        'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    track.insert(track.end(), body.begin(), body.end());
    // Header of 6 bytes: format 0, one track, and the division with a high byte of 0.
    test_support::Bytes midi{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, test_support::kDivision};
    midi.insert(midi.end(), track.begin(), track.end());
    test_support::write_file(dir_ / "hats.mid", midi);
    // Percussive mode is asked for by name, since the test looks for the hi-hat on voice 10, which
    // melodic mode does not have.
    const auto built = test_support::run_program(
        TUNEBLK_BINARY,
        {"build", "--mode", "percussive", "-o", (dir_ / "hats.blk").string(), (dir_ / "hats.mid").string()}, {});
    ASSERT_EQ(built.status, 0) << built.err;

    start("--tune 0 --audio sdl", "dummy", "hats.blk");
    ASSERT_TRUE(shows("hi-hat")) << screen();
    // Hits fall at 0 and 0.6 s, so by now at least one has sounded and the count does not begin on
    // an empty bar.
    ASSERT_TRUE(elapsed_becomes([](double e) { return e >= 1.0; })) << screen();
    // Groups: a bar cell is several bytes of UTF-8.
    const std::regex hat_lit("voice 10 \\S+ +(\u2588)+(\u00b7)*  hi-hat");
    int frames = 0, lit = 0;
    for (; frames < 100; ++frames) {
        if (std::regex_search(screen(), hat_lit)) ++lit;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Three quarters, 75 of 100, leaves room for screens caught between a fade and the next hit,
    // yet is far above what a hit of a few hundredths in every 0.6 s would give without holding.
    EXPECT_GE(lit, frames * 3 / 4) << screen();
    EXPECT_NE(screen().find("voice 6  -    "), std::string::npos) << "the drums are voices 6 to 10\n" << screen();
    keys("q");
    ASSERT_TRUE(shows("status=0\nfinished")) << screen();
}

// Appends whatever the chip produces, so an index into all counts samples from the moment the sink
// was attached.
class Collect final : public opl::SampleSink {
public:
    void consume(const std::int16_t* samples, std::size_t count) override { all.insert(all.end(), samples, samples + count); }
    std::vector<std::int16_t> all;
};

// A seek lands where the render is: the replayed machine then sounds exactly as the render does
// from that tick on.
TEST(PlayerSeek, ReplayedMachineSoundsAsTheRenderFromThere) {
    const auto block = slurp_bytes();
    // In driver ticks, 50 a second: the seek goes to 2.74 s, and the render runs 60 ticks further.
    constexpr std::uint64_t kTarget = 137, kMore = 60;
    player::Rig render;
    render.load_block_bytes(block);
    Collect rendered;
    render.chip().set_sink(&rendered);
    // The plays are set far higher than needed so that the limit of 197 ticks ends the run, not
    // the tune.
    player::play_tune(render, player::PlayRequest{.tune = 0, .repeat = true, .plays = 1000, .limit = player::tick_time(kTarget + kMore)},
                       [&](pc::PitTime t, bool) { render.chip().advance_to(t); });

    pc::PitTime start = 0;
    // Tune 0x80 asks for the repeating form, matching tune 0 with repeat in the render. If the two
    // differed, the sound could part after the first play.
    auto replayed = tuneblk::replay_to(block, 0x80, 0, kTarget, start);
    ASSERT_EQ(replayed->ticks(), kTarget);
    // The render was collected from its first sample, so the count made during the replay is the
    // index where the two should meet. It has to be read before the machine goes any further.
    const std::uint64_t from = replayed->chip().samples_produced();
    Collect after;
    replayed->chip().set_sink(&after);
    while (replayed->ticks() < kTarget + kMore - 1) replayed->tick();
    // Ticking does not by itself bring the sound up to date, so the chip is advanced to the time
    // of the last tick run, one period before the next one.
    replayed->chip().advance_to(replayed->next_tick_time() - pc::kPitPeriodsPerDriverTick);
    ASSERT_GT(after.all.size(), 10'000u);
    // Keeps the comparison below inside the rendered samples.
    ASSERT_LE(from + after.all.size(), rendered.all.size());
    EXPECT_TRUE(std::equal(after.all.begin(), after.all.end(), rendered.all.begin() + static_cast<std::ptrdiff_t>(from)));
    // Two stretches of silence would also be equal, so some sample must be non-zero.
    EXPECT_TRUE(std::any_of(after.all.begin(), after.all.end(), [](std::int16_t v) { return v != 0; }));
}

TEST(PlayerView, NotesLevelsAndTimes) {
    // An OPL frequency is F-number * 49716 / 2^(20 - block). 0x244 is 580, and 580 * 49716 / 65536
    // is 440.0 Hz; one block lower halves it to 220 Hz, which is A3.
    EXPECT_EQ(tuneblk::note_name(0x244, 4), "A4");  // 440 Hz
    EXPECT_EQ(tuneblk::note_name(0x224, 4), "G#4");
    EXPECT_EQ(tuneblk::note_name(0x244, 3), "A3");
    EXPECT_EQ(tuneblk::clock_text(62.34), "1:02.3");
    EXPECT_EQ(tuneblk::clock_text(0), "0:00.0");
    tuneblk::PlayerScreen s;
    s.block = "X.BLK";
    // Taken before any voice or mode is set, so these lines are the melodic view that the
    // percussive one is compared with.
    const auto lines = tuneblk::screen_lines(s);
    s.voices[0] = {.keyed = true, .note = "C4", .level = tuneblk::kLevelBarWidth};
    s.percussive = true;
    // At 207 characters the notice is longer than the view is wide, which forces the cut.
    s.sound = "sound: " + std::string(200, 'x');
    const auto drums = tuneblk::screen_lines(s);
    EXPECT_EQ(drums.size(), lines.size()) << "the view keeps its height";
    auto has = [](const std::vector<std::string>& ls, const std::string& text) {
        return std::any_of(ls.begin(), ls.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has(drums, "voice 0  C4")) << "voices count from 0, as in info, plot and build";
    EXPECT_TRUE(has(drums, "voice 6  -")) << "the bass drum";
    EXPECT_TRUE(has(drums, "hi-hat")) << "voice 10";
    EXPECT_TRUE(has(lines, "voice 8  -"));
    EXPECT_FALSE(has(lines, "voice 9")) << "melodic mode has nine voices";
    EXPECT_FALSE(has(lines, "bass drum"));
    for (const std::string& line : drums) EXPECT_LE(line.size(), 80u * 3) << line;  // bars are 3-byte cells
    EXPECT_TRUE(has(drums, "xxx...")) << "a long sound notice is cut to the width";
    EXPECT_EQ(std::string(tuneblk::drum_name(6)), "bass drum");
    EXPECT_EQ(std::string(tuneblk::drum_name(9)), "cymbal");
}

// A peak between two frames shows in the next one and stays for kHoldFrames more before the
// bar may fall; a louder one takes its place at once.
TEST(PlayerView, LevelBarsHoldTheirPeak) {
    using tuneblk::LevelHold;
    std::array<tuneblk::VoiceView, tuneblk::kViewVoices> now{};
    LevelHold hold;
    // Draws one frame with voice 10 at the given level and returns what the bar would show.
    // LevelHold changes the copy in place, so now stays at zero for the next call.
    auto frame_with = [&](unsigned level) {
        auto v = now;
        v[10].level = level;
        hold.frame(v);
        return v[10].level;
    };
    auto hit = now;
    hit[10].level = 30;
    // sample takes in levels between frames without drawing. The next frame brings level 0 and
    // must still show 30.
    hold.sample(hit);  // the hit came and went between two frames
    EXPECT_EQ(frame_with(0), 30u);
    for (unsigned f = 0; f < LevelHold::kHoldFrames; ++f) EXPECT_EQ(frame_with(2), 30u) << f;
    EXPECT_EQ(frame_with(2), 2u) << "held long enough: the bar shows the level again";
    // After the hold has run out a new peak of 20 starts another. 25 replaces it without waiting,
    // and the following 0 still shows 25, so the hold belongs to the louder peak.
    EXPECT_EQ(frame_with(20), 20u);
    EXPECT_EQ(frame_with(25), 25u) << "a louder peak at once";
    EXPECT_EQ(frame_with(0), 25u);
    // Called while 25 is still being held, so the 0 in the next frame can only come from the
    // reset.
    hold.reset();
    EXPECT_EQ(frame_with(0), 0u) << "a jump lets go of what was held";
}

}  // namespace

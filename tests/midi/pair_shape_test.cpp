// Images shaped for the pair dictionary: stored packed where their own pairs are too many, and
// played by the driver exactly as the image the builder wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "formats/block.h"
#include "formats/pair_shape.h"
#include "midi/builder.h"
#include "midi/builder_clock.h"
#include "midi/builder_fit.h"
#include "pc/register_recorder.h"
#include "player/player.h"
#include "tests/midi/fixtures.h"
#include "tests/midi/test_support.h"

using namespace formats;
using namespace midi;

namespace {

std::vector<pc::RegisterWrite> play(const std::vector<uint8_t>& tune, int ticks) {
    return midi_test::played_writes(write_block({tune}), ticks);
}

// Every note on and off as (time, channel, note, velocity), a note off with velocity 0.
std::vector<std::array<uint32_t, 4>> notes_of(const std::vector<uint8_t>& image) {
    std::vector<std::array<uint32_t, 4>> out;
    for (const auto& t : read_smf(image).tracks)
        for (const auto& e : t.events)
            if (e.kind() == 0x80 || e.kind() == 0x90)
                out.push_back({e.time, e.channel(), e.data[0], e.kind() == 0x80 ? 0u : e.data[1]});
    return out;
}

// Four parts with their own sounds, note lengths that vary, and as many notes and loudness
// levels as given: far more than 256 different pairs as written, few different events.
midi_test::Midi busy_tune(uint32_t keys, uint32_t levels) {
    midi_test::Midi m(120);
    for (int ch = 0; ch < 4; ++ch) m.program(0, ch, ch * 9);
    for (uint32_t i = 0; i < 600; ++i)
        m.note(i * 30, 25 + i % 7 * 10, static_cast<int>(i % 4), 40 + static_cast<int>(i * 5 % keys),
               60 + static_cast<int>(i % levels) * 12);
    return m;
}

TEST(PairShape, ShapedTunePlaysExactlyAsThePlainImage) {
    // The builder's image (timbre events, note offs as note ons of velocity 0; sixteen notes, so
    // that only with note offs free to end any note do its pairs fit), and a MIDI file as it is
    // (note offs 0x8n, program changes): both tunes the driver plays.
    for (const auto& image : {build_tune(read_smf(busy_tune(16, 5).bytes()), {}).image, busy_tune(48, 5).bytes()}) {
        const auto plain = play(image, 4000);  // the whole tune, 75 seconds
        ASSERT_GT(plain.size(), 3000u);
        int shaped = 0;
        for (TunePacking p : {TunePacking::C, TunePacking::c}) {
            SCOPED_TRACE(tune_packing_name(p));
            if (pack_tune(image, p)) continue;  // only where its pairs as written do not fit
            auto packed = pack_or_shape(image, p, largest_image(p));
            if (!packed) continue;
            ++shaped;
            EXPECT_NE(packed->image, image);
            EXPECT_EQ(block_tune_image(write_block({packed->data}), 0), packed->image);
            EXPECT_LT(packed->data.size(), image.size());
            // Still a standard MIDI file, and the same tune to the driver, write for write.
            EXPECT_NO_THROW(read_smf(packed->image));
            EXPECT_TRUE(play(packed->data, 4000) == plain);
        }
        EXPECT_GE(shaped, 1);
    }
}

TEST(PairShape, ASteadyBeatKeepsFewDeltaTimesWhereTheDriversClockDrifts) {
    // Four minutes of eighths and sixteenths at a division whose tick factor is far from whole:
    // the driver's clock drifts from the beat by ticks, and landing each note on its tick must
    // not spread the delta times over every time a tick allows.
    constexpr uint32_t kDivision = 1024, kTempo = 500000, kSixteenth = kDivision / 4;
    midi_test::Midi m(kDivision);
    m.tempo(0, kTempo);
    std::vector<uint32_t> ons;
    for (uint32_t i = 0, t = 0; t < 4 * 60 * 2 * kDivision; ++i, t += i % 3 ? kSixteenth : 2 * kSixteenth) {
        m.note(t, kSixteenth, static_cast<int>(i % 2), 60 + static_cast<int>(i % 5));
        ons.push_back(t);
    }
    const auto built = build_tune(read_smf(m.bytes()), {});
    std::set<uint32_t> deltas;
    std::vector<int64_t> on_ticks, want;
    const auto played = builder::dispatch_ticks(built.file);
    for (size_t t = 0; t < built.file.tracks.size(); ++t) {
        uint32_t prev = 0;
        for (size_t i = 0; i < built.file.tracks[t].events.size(); ++i) {
            const auto& e = built.file.tracks[t].events[i];
            deltas.insert(e.time - prev);
            prev = e.time;
            if (e.kind() == 0x90 && e.data[1]) on_ticks.push_back(played.ticks[t][i]);
        }
    }
    EXPECT_LE(deltas.size(), 8u);
    // Every note still on the driver tick nearest its time.
    for (uint32_t t : ons) want.push_back(builder::driver_tick_at_us(double(t) * kTempo / kDivision));
    std::sort(on_ticks.begin(), on_ticks.end());
    EXPECT_EQ(on_ticks, want);
}

TEST(PairShape, AutoStoresTheTuneShapedWhenThatIsSmaller) {
    const TunePacking all[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    const auto input = read_smf(busy_tune(12, 5).bytes());
    auto fitted = build_to_fit(input, {}, all, {});
    EXPECT_NE(fitted.packed.packing, TunePacking::plain);
    EXPECT_LT(fitted.packed.data.size(), fitted.built.image.size());
    EXPECT_EQ(block_tune_image(write_block({fitted.packed.data}), 0), fitted.packed.image);
    // The builder's own image stays what it built; only the stored one is shaped.
    EXPECT_EQ(fitted.built.image, build_tune(input, {}).image);
    EXPECT_NE(fitted.packed.image, fitted.built.image);
    // This tune needs no note off changed: read as a MIDI file, the stored image has the same
    // notes (a note off as a note on of velocity 0) at the same times.
    EXPECT_EQ(notes_of(fitted.packed.image), notes_of(fitted.built.image));
}

TEST(PairShape, LeavesAloneWhatItCannotRewriteOrBringUnder256Pairs) {
    // Header (one track, division 96), then a track of the given bytes.
    auto tune = [](std::vector<uint8_t> track) {
        std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                 static_cast<uint8_t>(track.size())};
        const size_t header = out.size();
        out.resize(header + track.size());
        std::copy(track.begin(), track.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
        return out;
    };
    const std::vector<uint8_t> fine{0, 0x90, 60, 100, 10, 60, 0, 0, 0xFF, 0x2F, 0};
    EXPECT_TRUE(shape_for_pairs(tune(fine), TunePacking::C, 0x10000));
    const struct {
        const char* what;
        std::vector<uint8_t> track;
    } refused[] = {
        {"no end of track", {0, 0x90, 60, 100, 10, 60, 0}},
        {"a tempo whose length is not 3", {0, 0xFF, 0x51, 4, 7, 0xA1, 0x20, 0, 0, 0xFF, 0x2F, 0}},
        {"a system message", {0, 0xF2, 0, 0, 0xFF, 0x2F, 0}},
        {"a data byte with no status before it", {0, 60, 100, 0, 0xFF, 0x2F, 0}},
    };
    for (const auto& r : refused) EXPECT_FALSE(shape_for_pairs(tune(r.track), TunePacking::C, 0x10000)) << r.what;
    EXPECT_FALSE(shape_for_pairs(tune(fine), TunePacking::plain, 0x10000));
    EXPECT_FALSE(shape_for_pairs(tune(fine), TunePacking::C, 20)) << "longer than allowed";
    // Every note a different key and loudness, each held a different time: no layout gets there.
    midi_test::Midi wide(480);
    for (uint32_t i = 0; i < 2000; ++i) wide.note(i * 37 + i * i % 101, 1 + i * 7 % 300, 0, 24 + static_cast<int>(i * 11 % 80), 1 + static_cast<int>(i * 29 % 126));
    auto image = build_tune(read_smf(wide.bytes()), {}).image;
    EXPECT_FALSE(shape_for_pairs(image, TunePacking::C, 0x10000));
}

// A real tune where the dictionary is the limit, when freedink-data is installed.
TEST(PairShape, RealTuneShapedPlaysAsPlain) {
    const std::filesystem::path file = "/usr/share/games/dink/dink/Sound/104.mid";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto image = build_tune(read_smf(bytes), {}).image;
    const TunePacking all[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    const auto packed = choose_packing(image, all);
    ASSERT_NE(packed.packing, TunePacking::plain);
    ASSERT_NE(packed.image, image);
    // Its five minutes whole, at 50 ticks a second.
    EXPECT_TRUE(play(packed.data, 15000) == play(image, 15000));
}

}  // namespace

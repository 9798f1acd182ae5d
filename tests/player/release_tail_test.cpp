// The tail rule: after the tune's end the output runs on until every operator it hears has
// released to full attenuation (at most the tail's length), and render and export end alike.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "formats/vgm_writer.h"
#include "player/player.h"
#include "tests/support/test_files.h"
#include "tests/support/midi_images.h"

namespace {

using namespace player;
using namespace test_support;
using namespace test_support;

// Voice 0's timbre: both operators attack at once and hold while keyed; the modulator (under
// TL 63) releases at once, the carrier at release rate `carrier_release`.
Bytes timbre_event(std::uint8_t carrier_release) {
    Bytes e = {0x00, 0xFF, 0x7F, 0x22, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x00};
    // KSL MULTI FB AR SL EG DR RR TL AM VIB KSR FM
    const Bytes modulator = {0, 1, 0, 15, 0, 1, 0, 15, 63, 0, 0, 0, 0};
    const Bytes carrier = {0, 1, 0, 15, 0, 1, 0, carrier_release, 0, 0, 0, 0, 0};
    e.insert(e.end(), modulator.begin(), modulator.end());
    e.insert(e.end(), carrier.begin(), carrier.end());
    e.insert(e.end(), {0, 0});  // waves
    return e;
}

// The one note of one_note_track() with that timbre, the end `rest` (a delta time) after it.
Bytes release_tune(std::uint8_t carrier_release, Bytes rest = {0x00}) {
    Bytes t = timbre_event(carrier_release);
    t.insert(t.end(), {0x30, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00});
    t.insert(t.end(), rest.begin(), rest.end());
    t.insert(t.end(), {0xFF, 0x2F, 0x00});
    return block({midi({t})});
}

RenderReport render(const Bytes& b, const RenderSettings& s) {
    Rig rig;
    rig.load_block_bytes(b);
    return play_with_tail(rig, s, {});
}

ExportReport export_log(const Bytes& b, const PlayRequest& play, ChipLogKind kind, const std::filesystem::path& path) {
    Rig rig;
    rig.load_block_bytes(b);
    ExportSettings s;
    s.play = play;
    return export_tune(rig, s, path, kind);
}

// The same tune with the chip synthesizing, run on sample by sample after its end: the first
// sample at which the chip is silent.
std::uint64_t first_silent_sample(const Bytes& b) {
    Rig rig;
    rig.load_block_bytes(b);
    opl::Ym3812& chip = rig.chip();
    const PlayOutcome o = play_tune(rig, PlayRequest{}, [&](pc::PitTime t, bool) { chip.advance_to(t); });
    chip.advance_to(o.end_time);
    pc::PitTime t = o.end_time;
    while (!chip.synth().silent()) chip.advance_to(t += pc::kPitPeriodsPerChipSample);
    return chip.samples_produced();
}

TEST(ReleaseTail, ALongReleaseEndsWhereItsEnvelopeReachesFullAttenuation) {
    const Bytes b = release_tune(6);  // about a second from full level to silence
    const RenderReport r = render(b, RenderSettings{});
    const std::uint64_t end = chip_samples_until(r.outcome.end_time);
    EXPECT_EQ(r.chip_samples, first_silent_sample(b));
    EXPECT_GT(r.chip_samples, end + static_cast<std::uint64_t>(kChipRate / 2));
    EXPECT_LT(r.chip_samples, end + static_cast<std::uint64_t>(2 * kChipRate));

    // A shorter tail cuts the release.
    RenderSettings short_tail;
    short_tail.tail_seconds = 0.1;
    EXPECT_EQ(render(b, short_tail).chip_samples, end + static_cast<std::uint64_t>(std::llround(0.1 * kChipRate)));
}

TEST(ReleaseTail, ATuneThatEndsInSilenceHasNone) {
    // The release is over long before the end, three seconds after the note.
    const Bytes b = release_tune(6, {0x85, 0x32});
    const RenderReport r = render(b, RenderSettings{});
    EXPECT_EQ(r.chip_samples, chip_samples_until(r.outcome.end_time));
    const ExportReport e = export_log(b, PlayRequest{}, ChipLogKind::vgm, temp_dir() / "silent.vgm");
    EXPECT_EQ(e.end, r.chip_samples * pc::kPitPeriodsPerChipSample);
}

TEST(ReleaseTail, TheTailMovesOnlyTheLogsEnd) {
    const auto dir = temp_dir();
    const Bytes b = release_tune(6);
    Rig rig;
    rig.load_block_bytes(b);
    ExportSettings none;
    none.tail_seconds = 0;
    const ExportReport cut = export_tune(rig, none, dir / "cut.vgm", ChipLogKind::vgm);
    const ExportReport tailed = export_log(b, PlayRequest{}, ChipLogKind::vgm, dir / "tail.vgm");
    const Bytes c = read_all(dir / "cut.vgm"), t = read_all(dir / "tail.vgm");
    const auto writes = [](const std::vector<VgmCommand>& cmds) {
        std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>> w;
        for (const auto& x : cmds) w.emplace_back(x.sample, x.reg, x.value);
        return w;
    };
    EXPECT_EQ(writes(vgm_commands(t)), writes(vgm_commands(c)));
    EXPECT_EQ(u32(c, 0x18), formats::VgmWriter::samples_at(cut.end));
    EXPECT_EQ(u32(t, 0x18), formats::VgmWriter::samples_at(tailed.end));
    EXPECT_GT(tailed.end, cut.end);
}

TEST(ReleaseTail, RenderAndExportOfATuneAreAsLong) {
    const auto dir = temp_dir();
    PlayRequest twice;
    twice.repeat = true;
    twice.plays = 2;
    const struct {
        const char* name;
        Bytes block;
        PlayRequest play;
        ChipLogKind kind;
    } cases[] = {
        {"default timbre", block({midi({one_note_track()})}), {}, ChipLogKind::vgm},
        {"long release", release_tune(6), {}, ChipLogKind::vgm},
        {"long release, DRO", release_tune(6), {}, ChipLogKind::dro},
        {"release past the tail", release_tune(3), {}, ChipLogKind::vgm},
        {"two plays, DRO", release_tune(6), twice, ChipLogKind::dro},
    };
    for (const auto& c : cases) {
        RenderSettings s;
        s.play = c.play;
        const RenderReport r = render(c.block, s);
        const ExportReport e = export_log(c.block, c.play, c.kind, dir / "log");
        EXPECT_EQ(e.end, r.chip_samples * pc::kPitPeriodsPerChipSample) << c.name;
        EXPECT_GT(r.chip_samples, chip_samples_until(r.outcome.end_time)) << c.name;  // each has a tail
    }
}

}  // namespace

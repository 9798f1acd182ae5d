#include "player/player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formats/dro_writer.h"
#include "formats/vgm_writer.h"
#include "player/render_audio.h"
#include "tests/support/chip_log_reader.h"
#include "tests/support/test_files.h"
#include "tests/support/midi_images.h"

namespace {

using namespace player;
using namespace test_support;
using namespace test_support;
using formats::VgmWriter;

constexpr pc::PitTime kTick = pc::kPitPeriodsPerDriverTick;
constexpr std::uint64_t kEndTick = 32;  // see render_tune_test.cpp for the arithmetic

ExportReport run(const std::filesystem::path& path, ChipLogKind kind, bool repeat) {
    Rig rig;
    rig.load_block_bytes(block({midi({one_note_track()})}));
    ExportSettings s;
    s.play.repeat = repeat;
    s.block_name = "dir/ONE.BLK";
    return export_tune(rig, s, path, kind);
}

TEST(ExportTune, VgmOfARepeatingTuneLoopsAtTheRestartTick) {
    const auto path = temp_dir() / "loop.vgm";
    const ExportReport r = run(path, ChipLogKind::vgm, true);
    ASSERT_TRUE(r.loop_at);
    EXPECT_EQ(*r.loop_at, kEndTick * kTick);
    EXPECT_EQ(r.end, 2 * kEndTick * kTick);

    const Bytes b = read_all(path);
    const std::size_t loop = 0x1C + u32(b, 0x1C);
    const auto cmds = vgm_commands(b);
    std::vector<VgmCommand> first, body;
    for (const auto& c : cmds) {
        if (c.offset >= loop) body.push_back(c);
        else if (c.sample >= VgmWriter::samples_at(kTick)) first.push_back(c);  // after the cold start
    }
    ASSERT_FALSE(body.empty());
    // The loop begins after the restart tick's writes and before the next tick's.
    EXPECT_LT(first.back().sample, VgmWriter::samples_at((kEndTick + 1) * kTick));
    EXPECT_GE(body.front().sample, VgmWriter::samples_at((kEndTick + 1) * kTick));
    const std::uint64_t loop_start = u32(b, 0x18) - u32(b, 0x20);
    EXPECT_GE(loop_start, VgmWriter::samples_at(kEndTick * kTick));
    EXPECT_LT(loop_start, VgmWriter::samples_at(kEndTick * kTick) + 4);
    EXPECT_NEAR(static_cast<double>(u32(b, 0x20)), static_cast<double>(VgmWriter::samples_at(kEndTick * kTick)), 1.0);
    // The loop body is the first play again, register for register, one play length later
    // (values may differ where the FM driver's state left by play 1 shows through).
    ASSERT_EQ(body.size(), first.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        EXPECT_EQ(body[i].reg, first[i].reg) << i;
        EXPECT_NEAR(static_cast<double>(body[i].sample - first[i].sample),
                    static_cast<double>(kEndTick * kTick) * 44100 / pc::kPitHz, 1.0);
    }
    // GD3 names the block and the tune.
    const std::size_t gd3 = 0x14 + u32(b, 0x14);
    std::string text;
    for (std::size_t i = gd3 + 12; i + 1 < b.size(); i += 2) text += b[i] ? static_cast<char>(b[i]) : '|';
    EXPECT_EQ(text.substr(0, 15), "Tune 0||ONE.BLK");
    EXPECT_NE(text.find("|tuneblk|Tune 0 of ONE.BLK, repeating|"), std::string::npos);
}

TEST(ExportTune, TuneThatEndsGetsTheRendersTailAndNoLoop) {
    const auto dir = temp_dir();
    const ExportReport r = run(dir / "once.vgm", ChipLogKind::vgm, false);
    EXPECT_FALSE(r.loop_at);
    // The render of the same tune is exactly as long: one tail rule for both.
    Rig rig;
    rig.load_block_bytes(block({midi({one_note_track()})}));
    const RenderReport rendered = render_tune(rig, RenderSettings{}, dir / "once.wav", audio::FileKind::wav);
    EXPECT_EQ(r.end, rendered.chip_samples * pc::kPitPeriodsPerChipSample);
    // The note's release dies away well before the longest tail (2 s) runs out.
    EXPECT_GT(r.end, kEndTick * kTick + pc::kPitHz / 4);
    EXPECT_LT(r.end, kEndTick * kTick + 2 * pc::kPitHz);
    const Bytes b = read_all(dir / "once.vgm");
    EXPECT_EQ(u32(b, 0x1C), 0u);
    EXPECT_EQ(u32(b, 0x18), VgmWriter::samples_at(r.end));
    // The key-on of the one note lands in tick 11.
    for (const auto& c : vgm_commands(b)) {
        if (c.reg != 0xB0 || !(c.value & 0x20)) continue;
        EXPECT_GE(c.sample, VgmWriter::samples_at(11 * kTick));
        EXPECT_LT(c.sample, VgmWriter::samples_at(12 * kTick));
    }

    run(dir / "once.dro", ChipLogKind::dro, false);
    const Bytes d = read_all(dir / "once.dro");
    EXPECT_EQ(u32(d, 16), formats::DroWriter::ms_at(r.end));
    const std::size_t map = d[25];
    const Bytes codemap(d.begin() + 26, d.begin() + 26 + static_cast<long>(map));
    EXPECT_NE(std::find(codemap.begin(), codemap.end(), 0xB0), codemap.end());
    // The pairs the header counts, then the names: the tune (unnamed here) and where it comes from.
    const auto log = read_dro(d);
    EXPECT_TRUE(log.steps.back().write == false);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Tune 0", "Tune 0 of ONE.BLK; logged by tuneblk"}));
}

}  // namespace

namespace {

TEST(ExportTune, ALogPastItsCapIsStoppedAndNothingIsWritten) {
    const auto dir = temp_dir();
    for (const ChipLogKind kind : {ChipLogKind::vgm, ChipLogKind::dro}) {
        const auto path = dir / (kind == ChipLogKind::vgm ? "cap.vgm" : "cap.dro");
        Rig rig;
        rig.load_block_bytes(block({midi({one_note_track()})}));
        ExportSettings s;
        s.block_name = "ONE.BLK";
        s.max_bytes = 200;  // the cold start alone writes more
        EXPECT_THROW(export_tune(rig, s, path, kind), LogTooLarge);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace

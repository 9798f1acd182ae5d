#include "player/render_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "formats/file_signature.h"
#include "formats/dro_writer.h"
#include "formats/vgm_writer.h"
#include "player/render_samples.h"

namespace player {

bool chip_log_kind_for(const std::filesystem::path& path, ChipLogKind& kind) {
    const std::string ext = formats::lowercase_extension(path);
    if (ext == ".vgm") kind = ChipLogKind::vgm;
    else if (ext == ".dro") kind = ChipLogKind::dro;
    else return false;
    return true;
}

ExportReport export_tune(Rig& rig, const ExportSettings& settings, const std::filesystem::path& out, ChipLogKind kind) {
    std::unique_ptr<formats::VgmWriter> vgm;
    std::unique_ptr<formats::DroWriter> dro;
    if (kind == ChipLogKind::vgm) vgm = std::make_unique<formats::VgmWriter>(out);
    else dro = std::make_unique<formats::DroWriter>(out);

    PlayRequest play = settings.play;
    const bool looping = vgm && play.repeat;
    // Played once, the log ends where a render would: the envelopes, followed without a sound
    // being made, find where the tail ends.
    std::unique_ptr<ReleaseTracker> release;
    if (!looping) release = std::make_unique<ReleaseTracker>(rig.chip().synth(), rig.chip().samples_produced());
    RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
        if (release) release->write(reg, value, t);
        if (vgm) vgm->write(reg, value, t);
        else dro->write(reg, value, t);
        if ((vgm ? vgm->bytes() : dro->bytes()) > settings.max_bytes)
            throw LogTooLarge(out.string() + ": the log passes " + std::to_string(settings.max_bytes >> 20) +
                              " MiB; stopped, nothing written");
    });
    rig.bus().add_observer(tap);
    struct Remove {
        Rig& rig;
        RegisterTap& tap;
        ~Remove() { rig.bus().remove_observer(tap); }
    } remove{rig, tap};

    // The VGM records one more play than asked: the loop body, from the restart that begins it
    // to the restart that would begin the next.
    if (looping) play.plays += 1;
    ExportReport report;
    unsigned restarts = 0;
    auto mark = [&](pc::PitTime t, bool restarted) {
        if (!looping || !restarted || ++restarts != settings.play.plays) return;
        report.loop_at = t;
        vgm->mark_loop(t);
    };
    // Only the registers and timers run (and the envelopes where the tail needs them): no sample is made.
    rig.chip().set_synthesis(false);
    report.outcome = play_tune(rig, play, mark);
    if (looping || report.outcome.how == PlayEnd::limit) {
        // A looping log ends where the loop goes back: no tail.
        report.end = report.outcome.end_time;
    } else {
        report.end = static_cast<pc::PitTime>(
            tail_end(*release, report.outcome.end_time, settings.tail_seconds, play.limit) * pc::kPitPeriodsPerChipSample);
    }
    if (vgm) {
        formats::VgmTags tags;
        tags.game = std::filesystem::path(settings.block_name).filename().string();
        tags.track = "Tune " + std::to_string(settings.play.tune);
        tags.notes = "Tune " + std::to_string(settings.play.tune) + " of " + tags.game +
                     (settings.play.repeat ? ", repeating" : "");
        vgm->finish(report.end, tags);
    } else {
        dro->finish(report.end);
    }
    return report;
}

}  // namespace player

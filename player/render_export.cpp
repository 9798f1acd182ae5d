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
    else if (ext == ".imf") kind = ChipLogKind::imf;
    else return false;
    return true;
}

ExportReport export_tune(Rig& rig, const ExportSettings& settings, const std::filesystem::path& out, ChipLogKind kind) {
    std::unique_ptr<formats::VgmWriter> vgm;
    std::unique_ptr<formats::DroWriter> dro;
    std::unique_ptr<formats::ImfWriter> imf;
    if (kind == ChipLogKind::vgm) vgm = std::make_unique<formats::VgmWriter>(out);
    else if (kind == ChipLogKind::dro) dro = std::make_unique<formats::DroWriter>(out);
    else imf = std::make_unique<formats::ImfWriter>(out, settings.imf_rate, settings.imf_type);

    PlayRequest play = settings.play;
    const bool looping = vgm && play.repeat;
    // Played once, the log ends where a render would: the envelopes, followed without a sound
    // being made, find where the tail ends.
    std::unique_ptr<ReleaseTracker> release;
    if (!looping) release = std::make_unique<ReleaseTracker>(rig.chip().synth(), rig.chip().samples_produced());
    RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
        if (release) release->write(reg, value, t);
        if (vgm) {
            vgm->write(reg, value, t);
        } else {
            const pc::PitTime tick_start = t - t % pc::kPitPeriodsPerDriverTick;
            if (dro) dro->write(reg, value, tick_start);
            else imf->write(reg, value, tick_start);
        }
        if ((vgm ? vgm->bytes() : dro ? dro->bytes() : imf->bytes()) > settings.max_bytes)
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
    const std::string block_file = std::filesystem::path(settings.block_name).filename().string();
    const std::string tune = "Tune " + std::to_string(settings.play.tune);
    const std::string title = settings.tune_name.empty() ? tune : settings.tune_name;
    const std::string which = tune + " of " + block_file + (settings.play.repeat ? ", repeating" : "");
    if (vgm) {
        formats::VgmTags tags;
        tags.track = title;
        tags.game = block_file;
        tags.converter = "tuneblk";
        tags.notes = which;
        vgm->finish(report.end, tags);
    } else if (dro) {
        dro->finish(report.end, {title, "", which + "; logged by tuneblk"});
    } else {
        report.imf_type = imf->finish(report.end, {title, "", which});
    }
    return report;
}

}  // namespace player

#include <cstdio>

#include "midi/builder.h"

namespace midi::builder {

std::vector<std::string> report_lines(const BuildReport& r) {
    std::vector<std::string> lines;
    char buf[256];
    if (r.passthrough) {
        lines.push_back("already a tune for this driver: events kept as they are");
        return lines;
    }
    double cut = r.notes ? 100.0 * r.notes_cut / r.notes : 0.0;
    auto plural = [](int n) { return n == 1 ? "" : "s"; };
    std::snprintf(buf, sizeof buf,
                  "%d voice%s (%s), %d note%s, %d cut (%.2f%%), %d timbre event%s, division %u%s, bend range %u",
                  r.voices_used, plural(r.voices_used), r.percussive ? "percussive mode: 0-5 melodic, 6-10 drums" : "melodic mode",
                  r.notes, plural(r.notes), r.notes_cut, cut, r.timbre_events, plural(r.timbre_events), r.division_out,
                  r.division_out == r.division_in ? "" : " (rescaled)", r.bend_range);
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "%d note%s played; on time within %.1f ms (mean %.1f ms) by the driver's clock",
                  r.notes_played, plural(r.notes_played), r.timing_error_max_ms, r.timing_error_mean_ms);
    lines.push_back(buf);
    if (r.pedal_notes_shortened)
        lines.push_back(std::to_string(r.pedal_notes_shortened) + " notes held by the pedal ended early for a new note");
    if (r.stopped_at_s) {
        auto mmss = [](double s) {
            int whole = static_cast<int>(s + 0.5);
            return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60);
        };
        lines.push_back("warning: stopped at " + mmss(*r.stopped_at_s) + " of the input's " + mmss(r.length_s) +
                        ": the whole tune does not fit a tune block");
    }
    if (r.drums_substituted) {
        std::string list;
        for (const auto& [pair, n] : r.drum_substitutes) list += (list.empty() ? "" : ", ") + pair + ": " + std::to_string(n);
        lines.push_back(std::to_string(r.drums_substituted) +
                        " drum notes the bank lacks played by the nearest drum of their family (" + list + ")");
    }
    for (const auto& m : r.drums_merged) lines.push_back(m);
    if (r.second_voices || r.second_voices_missed)
        lines.push_back(std::to_string(r.second_voices) + " second voices of double-voice instruments played, " +
                        std::to_string(r.second_voices_missed) + " not (no voice free, or given up for a new note)");
    for (const auto& [why, n] : r.dropped) lines.push_back("dropped " + std::to_string(n) + " " + why);
    for (const auto& w : r.warnings) lines.push_back("warning: " + w);
    return lines;
}

}  // namespace midi::builder

// The builder: the input merged into one list of events, the plans that the whole input decides
// (the sounds of every note, the output's time and bend range, when each note is let go), the
// walk that writes the tune's events on driver ticks, and the tracks laid out. Since every timbre
// event costs as much room as a dozen notes, the voices are arranged so that they seldom must
// load one: a free voice is taken for a new note by the sound it holds (the same one, else the
// one needed again latest), and drums that share a percussive voice and sound alike share one
// sound.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "midi/builder.h"
#include "midi/builder_input.h"
#include "midi/builder_layout.h"
#include "midi/builder_sounds.h"
#include "midi/builder_time_plan.h"
#include "midi/builder_walk.h"

namespace midi {
namespace {

using builder::kDrumChannel;

class TuneBuilder {
public:
    TuneBuilder(const SmfFile& in, const BuildOptions& opt)
        : in_(in), options_(opt), bank_(opt.bank ? *opt.bank : builtin_bank()) {
        for (int c : opt.dropped_channels)
            if (c >= 0 && c < 16) dropped_channels_.insert(c);
    }

    BuiltTune run() {
        input_ = builder::merge_input(in_);
        report_.division_in = in_.division;
        for (const auto& m : input_.events)
            if (builder::is_board_event(*m.ev)) return passthrough();
        for (int c : dropped_channels_) report_.channels_dropped.push_back(c);
        choose_mode();
        sounds_ = builder::plan_sounds(input_, bank_, options_, percussive_, melodic_voices_, dropped_channels_, report_);
        time_ = builder::plan_time(input_);
        report_.division_out = time_.division;
        range_ = builder::plan_bend_range(input_, percussive_, report_.warnings);
        report_.bend_range = static_cast<uint8_t>(range_);
        note_ends_us_ = builder::note_ends_us(input_);
        name_ = find_name();
        report_.input_end = input_.end_time;
        builder::WalkPlan plan{.input = input_, .sounds = sounds_, .time = time_, .note_ends_us = note_ends_us_,
                               .range = range_, .percussive = percussive_, .melodic_voices = melodic_voices_,
                               .cut = options_.cut, .dropped_channels = dropped_channels_, .name = name_,
                               .stop_at = options_.stop_at, .late_ticks = options_.late_ticks};
        return finish(builder::walk_events(plan, report_));
    }

private:
    BuiltTune passthrough() {
        if (in_.tracks.size() > 16)
            throw SmfError("already holds driver events but has " + std::to_string(in_.tracks.size()) +
                           " tracks; the driver plays at most 16");
        BuiltTune out;
        out.file = in_;
        out.report.passthrough = true;
        out.report.division_in = out.report.division_out = in_.division;
        out.image = write_smf(out.file);
        return out;
    }

    void choose_mode() {
        bool drums = false;
        for (const auto& m : input_.events)
            if (m.ev->kind() == 0x90 && m.ev->channel() == kDrumChannel) drums = true;
        percussive_ = options_.mode == VoiceMode::percussive || (options_.mode == VoiceMode::automatic && drums);
        report_.percussive = percussive_;
        melodic_voices_ = percussive_ ? 6 : 9;
    }

    // The sequence name (a track-name event at the start of the first track) names the tune in
    // the tools; the driver skips it.
    const SmfEvent* find_name() const {
        if (in_.tracks.empty()) return nullptr;
        for (const auto& e : in_.tracks[0].events) {
            if (e.time != 0) break;
            if (e.is_meta(0x03)) return &e;
        }
        return nullptr;
    }

    BuiltTune finish(builder::WrittenTune written) {
        BuiltTune out;
        out.file = builder::lay_out_tracks(std::move(written.conductor), written.voices, written.musical,
                                           time_.division, written.end_k, options_.fewest_tracks);
        out.image = write_smf(out.file);
        auto timing = builder::timing_error(read_smf(out.image), written.note_on_us);
        report_.timing_error_max_ms = timing.max_ms;
        report_.timing_error_mean_ms = timing.mean_ms;
        out.report = report_;
        return out;
    }

    const SmfFile& in_;
    const BuildOptions& options_;  // for the call that builds
    const Bank& bank_;
    std::set<int> dropped_channels_;
    builder::MergedInput input_;
    bool percussive_ = false;
    int melodic_voices_ = 9;
    builder::SoundPlan sounds_;
    builder::TimePlan time_;
    int range_ = 2;
    std::vector<double> note_ends_us_;  // for each merged event that is a note-on: its planned end
    const SmfEvent* name_ = nullptr;
    BuildReport report_;
};

}  // namespace

BuiltTune build_tune(const SmfFile& input, const BuildOptions& options) {
    return TuneBuilder(input, options).run();
}

}  // namespace midi

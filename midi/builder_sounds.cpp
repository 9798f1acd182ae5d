#include "midi/builder_sounds.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "midi/builder_voices.h"

namespace midi::builder {
namespace {

// Stretches a tune may have: 65,536 beats of 16, far beyond any tune a block can hold.
constexpr uint32_t kMaxStretches = 4096;

// The plan's parts as references, so that each step reads as one pass over the input.
class SoundPlanner {
public:
    SoundPlanner(const MergedInput& in, const Bank& bank, const BuildOptions& opt, bool percussive, int melodic_voices,
                 const std::set<int>& dropped_channels, BuildReport& report, SoundPlan& out)
        : input_(in), bank_(bank), percussive_(percussive), drum_merge_(opt.drum_merge),
          second_voices_(opt.second_voices), melodic_merge_(opt.melodic_merge), melodic_voices_(melodic_voices),
          dropped_channels_(dropped_channels), report_(report), out_(out) {}

    // What every note-on of the input will play: its instrument (a drum note the bank lacks takes
    // the nearest drum of its family), and the sounds it needs, so that the voice allocation can
    // see when a sound is needed next.
    void plan_sounds() {
        std::array<int, 16> program{};
        std::array<int, 128> drum_count{};
        plan_.assign(input_.events.size(), {});
        for (size_t i = 0; i < input_.events.size(); ++i) {
            const SmfEvent& e = *input_.events[i].ev;
            if (!e.is_channel() || dropped_channels_.contains(e.channel())) continue;
            int c = e.channel();
            if (e.kind() == 0xC0) program[c] = e.data[0];
            if (e.kind() != 0x90 || e.data[1] == 0) continue;
            NotePlan& p = plan_[i];
            if (c == kDrumChannel) {
                auto d = bank_drum(bank_, e.data[0]);
                if (!d) continue;
                p.drum = *d;
                p.ins = &*bank_.drums[*d];
                if (percussive_) ++drum_count[*d];
            } else {
                p.ins = &bank_.melodic[program[c]];
            }
        }
        std::array<int, 128> center{};
        if (percussive_) center = merge_drums(drum_count);
        stretch_ticks_ = std::max<uint32_t>(1, BuildOptions::kStretchBeats * input_.division);
        // A tune whose deltas span more stretches than any real one (its times reach 2^32 ticks)
        // gets longer stretches, so the per-stretch tables stay small.
        if (!input_.events.empty())
            stretch_ticks_ = std::max(stretch_ticks_, input_.events.back().time / kMaxStretches + 1);
        if (percussive_ && drum_merge_ >= BuildOptions::kMergeAll) one_drum_sound_per_stretch(center);
        for (size_t i = 0; i < input_.events.size(); ++i) {
            NotePlan& p = plan_[i];
            if (!p.ins) continue;
            if (p.drum >= 0 && percussive_) {
                p.sounding = &*bank_.drums[p.stretch_drum >= 0 ? p.stretch_drum : center[p.drum]];
                p.sound = sound_id(percussive_timbre(percussive_voice(p.drum), *p.sounding));
            } else {
                p.sounding = p.ins;
                p.sound = sound_id(timbre_from_patch(p.ins->patch));
                if (p.ins->second && second_voices_) p.second = sound_id(timbre_from_patch(p.ins->second->patch));
            }
        }
        if (melodic_merge_ > 0 || !budget_.empty()) merge_melodic_sounds();
        for (size_t i = 0; i < input_.events.size(); ++i) {
            const NotePlan& p = plan_[i];
            if (p.sound >= 0) uses_[p.sound].push_back(i);
            if (p.second >= 0) uses_[p.second].push_back(i);
        }
    }

    // The sounds of the melodic voices, most notes first: each takes the first sound before it
    // that is close enough, else keeps its own (a way to fit a tune: fewer sounds take turns on
    // the voices).
    void merge_melodic_sounds() {
        std::vector<int> notes(sounds_.size());
        for (const auto& p : plan_)
            if (p.sound >= 0 && !(p.drum >= 0 && percussive_)) ++notes[static_cast<size_t>(p.sound)];
        std::vector<int> order;
        for (size_t k = 0; k < notes.size(); ++k)
            if (notes[k]) order.push_back(static_cast<int>(k));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return notes[a] > notes[b]; });
        std::vector<int> to(sounds_.size()), centers;
        for (size_t k = 0; k < to.size(); ++k) to[k] = static_cast<int>(k);
        for (int k : order) {
            int best = -1, best_d = 0;
            for (int c : centers) {
                int d = sound_distance(sounds_[k], sounds_[c], false);
                if (best < 0 || d < best_d) best = c, best_d = d;
            }
            if (best >= 0 && best_d <= melodic_merge_) {
                to[k] = best;
                ++report_.sounds_merged;
            } else {
                centers.push_back(k);
            }
        }
        for (auto& p : plan_)
            if (p.sound >= 0 && !(p.drum >= 0 && percussive_)) p.sound = to[static_cast<size_t>(p.sound)];
        if (!budget_.empty()) cap_sounds_per_stretch(melodic_voices_);
    }

    // No more sounds in a stretch under the budget than cap: the stretch's least used sounds play
    // with the nearest of those kept. Each kept sound gets a voice, and the voices left over go to
    // the sounds with the most notes per voice.
    void cap_sounds_per_stretch(int cap) {
        uint32_t stretch = stretch_ticks_;
        std::set<int> changed;
        stretch_of_.assign(input_.events.size(), 0);
        for (size_t first = 0; first < input_.events.size();) {
            // 64-bit: the stretch after the last may end past 2^32 ticks.
            const uint64_t end = (uint64_t{input_.events[first].time} / stretch + 1) * stretch;
            size_t last = first;
            std::map<int, int> notes;
            for (; last < input_.events.size() && input_.events[last].time < end; ++last) {
                const NotePlan& p = plan_[last];
                if (p.sound >= 0 && !(p.drum >= 0 && percussive_)) ++notes[p.sound];
            }
            if (budgeted(input_.events[first].time / stretch) && notes.size() > static_cast<size_t>(cap)) {
                std::vector<std::pair<int, int>> order(notes.begin(), notes.end());
                std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.second > b.second; });
                std::map<int, int> to;
                for (size_t k = static_cast<size_t>(cap); k < order.size(); ++k) {
                    int sound = order[k].first, best = -1, best_d = 0;
                    for (int kept = 0; kept < cap; ++kept) {
                        int d = sound_distance(sounds_[static_cast<size_t>(sound)],
                                                        sounds_[static_cast<size_t>(order[kept].first)], false);
                        if (best < 0 || d < best_d) best = order[kept].first, best_d = d;
                    }
                    to[sound] = best;
                    changed.insert(sound);
                }
                for (size_t i = first; i < last; ++i) {
                    NotePlan& p = plan_[i];
                    if (p.sound >= 0 && !(p.drum >= 0 && percussive_) && to.contains(p.sound)) p.sound = to[p.sound];
                }
                for (const auto& [from, into] : to) {
                    notes[into] += notes[from];
                    notes.erase(from);
                }
            }
            std::map<int, int> budget;
            for (const auto& [sound, n] : notes) budget[sound] = 1;
            for (int spare = cap - static_cast<int>(notes.size()); spare > 0 && !notes.empty(); --spare) {
                auto most = std::max_element(notes.begin(), notes.end(), [&](auto& a, auto& b) {
                    return a.second * budget[b.first] < b.second * budget[a.first];
                });
                ++budget[most->first];
            }
            size_t k = input_.events[first].time / stretch;
            for (size_t i = first; i < last; ++i) stretch_of_[i] = k;
            if (budgets_.size() <= k) budgets_.resize(k + 1);
            budgets_[k] = std::move(budget);
            first = last;
        }
        report_.sounds_merged += static_cast<int>(changed.size());
    }

    // At the hardest merge, each drum voice plays one sound in each stretch: that of the drum
    // that has the most of the voice's notes there (the drums keep their own pitches).
    void one_drum_sound_per_stretch(const std::array<int, 128>& center) {
        for (size_t first = 0; first < input_.events.size();) {
            const uint64_t end = (uint64_t{input_.events[first].time} / stretch_ticks_ + 1) * stretch_ticks_;
            size_t last = first;
            std::array<std::array<int, 128>, kVoices> count{};
            for (; last < input_.events.size() && input_.events[last].time < end; ++last)
                if (plan_[last].drum >= 0) ++count[percussive_voice(plan_[last].drum)][center[plan_[last].drum]];
            for (size_t i = first; i < last; ++i) {
                NotePlan& p = plan_[i];
                if (p.drum < 0) continue;
                const auto& c = count[percussive_voice(p.drum)];
                p.stretch_drum = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
            }
            first = last;
        }
    }

    // Per percussive voice, the drums it plays, most notes first: each takes the sound of the
    // first drum before it that sounds close enough, else keeps its own. Gives the drum whose
    // sound each drum plays with.
    std::array<int, 128> merge_drums(const std::array<int, 128>& count) {
        std::array<int, 128> center{};
        for (int n = 0; n < 128; ++n) center[n] = n;
        for (int v = 6; v <= 10; ++v) {
            std::vector<int> drums;
            for (int n = 0; n < 128; ++n)
                if (count[n] && percussive_voice(n) == v) drums.push_back(n);
            std::stable_sort(drums.begin(), drums.end(), [&](int a, int b) { return count[a] > count[b]; });
            std::vector<int> centers;
            for (int n : drums) {
                Timbre own = percussive_timbre(v, *bank_.drums[n]);
                int best = -1, best_d = 0;
                for (int c : centers) {
                    int d = sound_distance(own, percussive_timbre(v, *bank_.drums[c]), v != 6);
                    if (best < 0 || d < best_d) best = c, best_d = d;
                }
                if (best >= 0 && best_d <= std::min(drum_merge_, int{BuildOptions::kMergeHarder})) {
                    center[n] = best;
                    if (best_d > 0)
                        report_.drums_merged.push_back(drum_name(n) + " plays with the sound of " + drum_name(best));
                } else {
                    centers.push_back(n);
                }
            }
        }
        return center;
    }

    std::string drum_name(int n) const {
        const auto& name = bank_.drums[n] ? bank_.drums[n]->name : std::string();
        return "drum " + std::to_string(n) + (name.empty() ? "" : " (" + name + ")");
    }

    int sound_id(const Timbre& t) {
        auto [it, added] = sound_ids_.try_emplace(t, static_cast<int>(sounds_.size()));
        if (added) {
            sounds_.push_back(t);
            uses_.emplace_back();
        }
        return it->second;
    }

private:
    bool budgeted(size_t stretch) const { return out_.budgeted(stretch); }

    const MergedInput& input_;
    const Bank& bank_;
    bool percussive_;
    int drum_merge_;
    bool second_voices_;
    int melodic_merge_;
    int melodic_voices_;
    const std::set<int>& dropped_channels_;
    BuildReport& report_;
    SoundPlan& out_;
    std::vector<NotePlan>& plan_ = out_.notes;
    std::vector<Timbre>& sounds_ = out_.sounds;
    std::map<Timbre, int>& sound_ids_ = out_.sound_ids;
    std::vector<std::vector<size_t>>& uses_ = out_.uses;
    uint32_t& stretch_ticks_ = out_.stretch_ticks;
    const std::vector<bool>& budget_ = out_.budget;
    std::vector<std::map<int, int>>& budgets_ = out_.budgets;
    std::vector<size_t>& stretch_of_ = out_.stretch_of;
};

}  // namespace

size_t SoundPlan::next_use(int sound, size_t after) const {
    if (sound < 0) return std::numeric_limits<size_t>::max();
    const auto& u = uses[static_cast<size_t>(sound)];
    auto it = std::upper_bound(u.begin(), u.end(), after);
    return it == u.end() ? std::numeric_limits<size_t>::max() : *it;
}

SoundPlan plan_sounds(const MergedInput& in, const Bank& bank, const BuildOptions& options, bool percussive,
                      int melodic_voices, const std::set<int>& dropped_channels, BuildReport& report) {
    SoundPlan out;
    out.budget = options.budget_stretches;
    SoundPlanner(in, bank, options, percussive, melodic_voices, dropped_channels, report, out).plan_sounds();
    return out;
}

}  // namespace midi::builder

#include "midi/builder_voices.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace midi::builder {

int VoiceAllocator::free_voice(int sound, const Moment& now, int except) const {
    auto keyed_this_tick = [&](const Voice& x) { return x.started_k == now.tick; };
    int best = -1;
    auto key = [&](int v) {
        const Voice& x = voice[v];
        size_t next = x.sound == sound ? std::numeric_limits<size_t>::max() : plan->next_use(x.sound, now.index);
        return std::tuple{x.sound == sound ? 0 : 1, ~next, x.free_at, x.released};
    };
    for (int v = 0; v < melodic_voices; ++v) {
        if (v == except || voice[v].free_at > now.us || keyed_this_tick(voice[v])) continue;
        if (best < 0 || key(v) < key(best)) best = v;
    }
    return best;
}

// Entering a stretch under the voice budget: voices keep the sound they hold while it has
// voices to spare in the stretch; the others go to the sounds still short of theirs.
void VoiceAllocator::enter_stretch(size_t k) {
    if (k == stretch) return;
    stretch = k;
    std::map<int, int> left = plan->budgets[k];
    std::vector<int> open;
    for (int v = 0; v < melodic_voices; ++v) {
        int held = voice[v].sound;
        auto it = left.find(held);
        if (it != left.end() && it->second > 0) {
            serves[v] = held;
            --it->second;
        } else {
            open.push_back(v);
        }
    }
    for (int v : open) {
        serves[v] = -1;
        for (auto& [sound, n] : left)
            if (n > 0) {
                serves[v] = sound;
                --n;
                break;
            }
    }
}

// Under the voice budget: the voice of the stretch's voices for this sound that the new note
// takes (the same note's, else a free one, else the one held by the pedal, else the cut's);
// -1 when the sound has none, kNoVoiceThisTick when all of them were keyed on in this tick.
int VoiceAllocator::budget_voice(int c, int note, int sound, const Moment& now, BuildReport& report) {
    auto keyed_this_tick = [&](const Voice& x) { return x.started_k == now.tick; };
    auto mine = [&](int v) { return serves[v] == sound; };
    int best = -1;
    for (int v = 0; v < melodic_voices; ++v)
        if (mine(v) && voice[v].keyed && voice[v].owner == c && voice[v].in_note == note &&
            !keyed_this_tick(voice[v]))
            return v;
    auto pick = [&](auto pred, auto key) {
        int b = -1;
        for (int v = 0; v < melodic_voices; ++v)
            if (mine(v) && pred(voice[v]) && (b < 0 || key(voice[v]) < key(voice[b]))) b = v;
        return b;
    };
    auto released = [](const Voice& x) { return std::tuple{x.sound == -1, x.free_at, x.released}; };
    auto older = [&](const Voice& x) { return !keyed_this_tick(x); };
    best = pick([&](const Voice& x) { return x.free_at <= now.us && older(x); }, released);
    if (best >= 0) return best;
    best = pick([&](const Voice& x) { return x.pedal && older(x); }, released);
    if (best >= 0) {
        ++report.pedal_notes_shortened;
        return best;
    }
    if (cut == CutChoice::longest)
        best = pick(older, [](const Voice& x) { return std::pair{-std::min(x.held_until_us, x.free_at), x.started}; });
    else
        best = pick(older, [](const Voice& x) { return x.started; });
    if (best >= 0) ++report.notes_cut;
    if (best < 0 && pick([](const Voice&) { return true; }, released) >= 0) return kNoVoiceThisTick;
    return best;
}

// A voice for a new note: the one already playing this note of this channel; else a free
// voice (free_voice); else the second voice of a double-voice note; else the one held longest
// by the pedal alone; else the note the cut choice names.
VoiceAllocator::Pick VoiceAllocator::pick_voice(int c, int note, int sound, const Moment& now, BuildReport& report) {
    auto keyed_this_tick = [&](const Voice& x) { return x.started_k == now.tick; };
    if (plan->in_budget(now.index)) {
        enter_stretch(plan->stretch_of[now.index]);
        int v = budget_voice(c, note, sound, now, report);
        if (v >= 0) return {v};
        if (v == kNoVoiceThisTick) {
            ++report.notes_cut;
            return {-1};
        }
    }
    int n = melodic_voices;
    for (int v = 0; v < n; ++v)
        if (voice[v].keyed && voice[v].owner == c && voice[v].in_note == note && voice[v].second_of < 0 &&
            !keyed_this_tick(voice[v]))
            return {v};
    auto oldest = [&](auto pred, auto stamp) {
        int best = -1;
        for (int v = 0; v < n; ++v)
            if (pred(voice[v]) && (best < 0 || stamp(voice[v]) < stamp(voice[best]))) best = v;
        return best;
    };
    auto released = [](const Voice& x) { return std::pair{x.free_at, x.released}; };
    auto started = [](const Voice& x) { return x.started; };
    // A note keyed on in this driver tick is never cut for another: it would not be heard.
    auto older = [&](const Voice& x) { return !keyed_this_tick(x); };
    // The note to cut among those that `among` allows: the one the cut choice names.
    auto cut_among = [&](auto among) {
        auto may = [&](const Voice& x) { return older(x) && among(x); };
        if (cut == CutChoice::longest) {
            // Cutting the note that would go on longest leaves the most room for the notes to come.
            auto goes_on = [](const Voice& x) { return std::pair{-std::min(x.held_until_us, x.free_at), x.started}; };
            return oldest(may, goes_on);
        }
        int w = oldest([&](const Voice& x) { return may(x) && x.owner == c; }, started);
        return w >= 0 ? w : oldest(may, started);
    };
    int v = free_voice(sound, now);
    if (v >= 0) return {v};
    // A second voice keyed on in this tick is withdrawn: it would not be heard.
    v = oldest([&](const Voice& x) { return x.second_of >= 0; }, [&](const Voice& x) {
        return std::pair{keyed_this_tick(x), x.started};
    });
    if (v >= 0) {
        ++report.second_voices_missed;
        return {v, keyed_this_tick(voice[v])};
    }
    v = oldest([&](const Voice& x) { return x.pedal && older(x); }, released);
    if (v >= 0) {
        ++report.pedal_notes_shortened;
        return {v};
    }
    ++report.notes_cut;
    // Preferring a note of the new note's sound here (no timbre event) spares few timbre events
    // and costs many cuts on real music: the cut takes the note the cut choice names. (The
    // voice budget, a way to fit a tune, is what spares them.)
    // None (every voice keyed on in this tick): the new note is the one cut.
    return {cut_among([](const Voice&) { return true; })};
}

}  // namespace midi::builder

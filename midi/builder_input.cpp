#include "midi/builder_input.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "midi/builder_clock.h"

namespace midi::builder {

double MergedInput::us_at(uint32_t tick) const {
    auto it = std::upper_bound(tempo_map.begin(), tempo_map.end(), tick,
                               [](uint32_t t, const TempoSegment& s) { return t < s.tick; });
    const TempoSegment& s = *std::prev(it);
    return s.us + double(tick - s.tick) * s.tempo / division;
}

bool is_note_off(const SmfEvent& e) {
    return e.kind() == 0x80 || (e.kind() == 0x90 && e.data[1] == 0);
}

MergedInput merge_input(const SmfFile& in) {
    MergedInput out;
    out.division = in.division;
    auto& merged = out.events;
    for (const auto& t : in.tracks)
        for (const auto& e : t.events) merged.push_back({e.time, &e});
    // Stable: equal times keep track order, then file order.
    std::stable_sort(merged.begin(), merged.end(), [](const MergedEvent& a, const MergedEvent& b) { return a.time < b.time; });
    out.tempo_map.push_back({0, 0.0, 500000});
    for (const auto& m : merged)
        if (m.ev->is_meta(0x51)) {
            const TempoSegment& s = out.tempo_map.back();
            out.tempo_map.push_back({m.time, s.us + double(m.time - s.tick) * s.tempo / in.division, m.ev->tempo()});
        }
    // In one driver tick, note-offs go first, so that a voice freed in the tick of a new note
    // (often in a later track, or a little later in the file) is free for it; an off stays
    // behind a note-on of its own key in the tick when that is the note it ends (first on,
    // first off: no earlier note of the key is still sounding).
    std::vector<int64_t> tick(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) tick[i] = driver_tick_at_us(out.us_at(merged[i].time));
    std::map<std::pair<int, int>, int> open;  // notes of a channel's key sounding
    for (auto first = merged.begin(); first != merged.end();) {
        int64_t k = tick[static_cast<size_t>(first - merged.begin())];
        auto last = first;
        while (last != merged.end() && tick[static_cast<size_t>(last - merged.begin())] == k) ++last;
        std::map<std::pair<int, int>, int> keyed;  // note-ons of the key so far in the tick
        std::vector<bool> early;
        for (auto it = first; it != last; ++it) {
            const SmfEvent& e = *it->ev;
            if (!e.is_channel()) {
                early.push_back(false);
                continue;
            }
            std::pair key{e.channel(), e.data.empty() ? 0 : e.data[0]};
            bool on = e.kind() == 0x90 && e.data[1] > 0, off = is_note_off(e);
            int& o = open[key];
            early.push_back(off && (!keyed.contains(key) || o > keyed[key]));
            if (on) ++keyed[key], ++o;
            if (off && o > 0) --o;
        }
        std::vector<MergedEvent> group;
        for (int pass = 0; pass < 2; ++pass)
            for (auto it = first; it != last; ++it)
                if (early[static_cast<size_t>(it - first)] == (pass == 0)) group.push_back(*it);
        std::copy(group.begin(), group.end(), first);
        first = last;
    }
    for (const auto& t : in.tracks) out.end_time = std::max(out.end_time, t.end_time);
    for (const auto& m : merged) out.end_time = std::max(out.end_time, m.time);
    return out;
}

std::vector<double> note_ends_us(const MergedInput& in) {
    const auto& merged = in.events;
    std::vector<double> ends(merged.size(), std::numeric_limits<double>::infinity());
    std::array<std::array<int, 128>, 16> open;  // merged index of the note sounding, or -1
    for (auto& c : open) c.fill(-1);
    std::array<std::vector<int>, 16> on_pedal;
    std::array<bool, 16> sustain{};
    double us = 0;
    uint32_t tick = 0, tempo = 500000;
    auto end = [&](int i) { ends[static_cast<size_t>(i)] = us; };
    auto lift_pedal = [&](int c) {
        sustain[c] = false;
        for (int i : on_pedal[c]) end(i);
        on_pedal[c].clear();
    };
    for (size_t i = 0; i < merged.size(); ++i) {
        const SmfEvent& e = *merged[i].ev;
        uint32_t t = std::max(merged[i].time, tick);
        us += double(t - tick) * tempo / in.division;
        tick = t;
        if (e.is_meta(0x51)) tempo = e.tempo();
        if (!e.is_channel()) continue;
        int c = e.channel();
        if (e.kind() == 0x90 && e.data[1] > 0) {
            int& o = open[c][e.data[0]];
            if (o >= 0) end(o);
            o = static_cast<int>(i);
        } else if (is_note_off(e)) {
            int& o = open[c][e.data[0]];
            if (o < 0) continue;
            if (sustain[c]) on_pedal[c].push_back(o);
            else end(o);
            o = -1;
        } else if (e.kind() == 0xB0) {
            int number = e.data[0];
            if (number == 64 && e.data[1] >= 64) sustain[c] = true;
            else if (number == 64 || number == 121) lift_pedal(c);
            else if (number == 120 || number == 123) {
                lift_pedal(c);
                for (int& o : open[c])
                    if (o >= 0) end(std::exchange(o, -1));
            }
        }
    }
    return ends;
}

}  // namespace midi::builder

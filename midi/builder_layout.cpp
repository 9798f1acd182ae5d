#include "midi/builder_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "midi/builder_clock.h"
#include "midi/builder_timing.h"

namespace midi::builder {

SmfFile lay_out_tracks(std::vector<SmfEvent> conductor, std::span<std::vector<SmfEvent>> voices,
                       const std::vector<std::pair<int64_t, uint32_t>>& musical, uint16_t division, uint32_t end_k,
                       bool fewest_tracks) {
    SmfFile file;
    file.format = 1;
    file.division = division;
    // Times are driver ticks until placed; a note-off put a tick after its note-on may
    // stand behind later events of its voice.
    auto by_time = [](const SmfEvent& a, const SmfEvent& b) { return a.time < b.time; };
    uint32_t end = end_k;
    std::stable_sort(conductor.begin(), conductor.end(), by_time);
    std::vector<SmfTrack> tracks{{std::move(conductor), end}};
    for (auto& voice : voices) {
        if (voice.empty()) continue;
        std::stable_sort(voice.begin(), voice.end(), by_time);
        tracks.push_back({std::move(voice), end});
    }
    for (const auto& t : tracks)
        if (!t.events.empty()) end = std::max(end, t.events.back().time);
    for (auto& t : tracks) t.end_time = end;
    place_on_driver_ticks(tracks, musical, division);
    uint32_t end_time = tracks.front().end_time;
    if (fewest_tracks) {
        for (auto& group : fewest_bytes(tracks, end_time)) file.tracks.push_back({std::move(group), end_time});
    } else {
        for (auto& t : tracks) file.tracks.push_back({std::move(t.events), end_time});
    }
    return file;
}

// A track's header and end cost 12, a merged track loses running status where its voices take
// turns. Only neighbours: the driver takes events of equal time in track order, and a merge of
// neighbours, the earlier track's events first at a tie, keeps that order exactly.
std::vector<std::vector<SmfEvent>> fewest_bytes(const std::vector<SmfTrack>& tracks, uint32_t end_time) {
    size_t n = tracks.size();
    using Events = std::vector<const SmfEvent*>;
    auto by_time = [](const SmfEvent* a, const SmfEvent* b) { return a->time < b->time; };
    auto vlq_bytes = [](uint32_t v) { return v < 0x80 ? 1u : v < 0x4000 ? 2u : v < 0x200000 ? 3u : 4u; };
    // The bytes of a track chunk of these events as write_smf writes it.
    auto bytes = [&](const Events& events) {
        size_t size = 8;
        uint32_t now = 0;
        uint8_t running = 0;
        for (const SmfEvent* e : events) {
            size += vlq_bytes(e->time - now);
            now = e->time;
            if (e->is_channel()) {
                size += (e->status != running) + e->data.size();
                running = e->status;
            } else {
                running = 0;
                size += 1 + (e->status == 0xFF) + vlq_bytes(static_cast<uint32_t>(e->data.size())) + e->data.size();
            }
        }
        return size + vlq_bytes(end_time - now) + 3;
    };
    // cost[i][j]: tracks i..j as one, merged a track at a time.
    std::vector<std::vector<size_t>> cost(n, std::vector<size_t>(n, 0));
    for (size_t i = 0; i < n; ++i) {
        Events group;
        for (size_t j = i; j < n; ++j) {
            Events next;
            for (const auto& e : tracks[j].events) next.push_back(&e);
            Events both;
            both.reserve(group.size() + next.size());
            std::merge(group.begin(), group.end(), next.begin(), next.end(), std::back_inserter(both), by_time);
            group = std::move(both);
            cost[i][j] = bytes(group);
        }
    }
    // best[j]: the fewest bytes for tracks 0..j-1, from[j] where its last group begins.
    std::vector<size_t> best(n + 1, std::numeric_limits<size_t>::max()), from(n + 1, 0);
    best[0] = 0;
    for (size_t j = 1; j <= n; ++j)
        for (size_t i = 0; i < j; ++i)
            if (best[i] + cost[i][j - 1] < best[j]) best[j] = best[i] + cost[i][j - 1], from[j] = i;
    std::vector<std::vector<SmfEvent>> groups;
    for (size_t j = n; j > 0; j = from[j]) {
        std::vector<SmfEvent> out = tracks[from[j]].events;
        for (size_t k = from[j] + 1; k < j; ++k) {
            std::vector<SmfEvent> both;
            both.reserve(out.size() + tracks[k].events.size());
            std::merge(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()),
                       tracks[k].events.begin(), tracks[k].events.end(), std::back_inserter(both),
                       [](const SmfEvent& x, const SmfEvent& y) { return x.time < y.time; });
            out = std::move(both);
        }
        groups.insert(groups.begin(), std::move(out));
    }
    return groups;
}

// By the driver's clock over the tune as written (a voice's note-ons are in one track, in the
// order they were written).
TimingError timing_error(const SmfFile& tune, std::span<const std::vector<double>> note_on_us) {
    TimingError out;
    auto played = dispatch_ticks(tune);
    std::vector<size_t> next(note_on_us.size());
    double sum = 0;
    int n = 0;
    for (size_t t = 0; t < tune.tracks.size(); ++t)
        for (size_t i = 0; i < tune.tracks[t].events.size(); ++i) {
            const SmfEvent& e = tune.tracks[t].events[i];
            if (e.kind() != 0x90 || e.data[1] == 0 || e.channel() >= note_on_us.size()) continue;
            const auto& times = note_on_us[e.channel()];
            size_t k = next[e.channel()]++;
            if (k >= times.size()) continue;
            double ms = std::abs(double(played.ticks[t][i]) * kDriverTickSeconds * 1e3 - times[k] / 1e3);
            out.max_ms = std::max(out.max_ms, ms);
            sum += ms;
            ++n;
        }
    out.mean_ms = n ? sum / n : 0.0;
    return out;
}

}  // namespace midi::builder

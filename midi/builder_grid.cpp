#include "midi/builder_grid.h"

#include <algorithm>
#include <cmath>

#include "midi/builder.h"

namespace formats::builder {
namespace {
constexpr double kClocksPerDriverTick = 23864.0;
}

DriverGrid::DriverGrid(const std::vector<SmfEvent>& tempo_events, uint16_t division) {
    double clocks = 0;
    for (const auto& e : tempo_events) {
        uint32_t tempo = uint32_t{e.data[0]} << 16 | uint32_t{e.data[1]} << 8 | e.data[2];
        uint32_t factor = std::max<uint32_t>(1, tick_factor(tempo, division));
        if (!segments_.empty()) {
            const Segment& s = segments_.back();
            clocks = s.clocks + double(e.time - s.tick) * s.factor;
            if (e.time == s.tick) segments_.pop_back();
        }
        segments_.push_back({e.time, clocks, factor});
    }
    if (segments_.empty() || segments_.front().tick != 0)
        segments_.insert(segments_.begin(), {0, 0.0, std::max<uint32_t>(1, tick_factor(416667, division))});
}

int64_t DriverGrid::nearest(uint32_t t) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), t, [](uint32_t x, const Segment& s) { return x < s.tick; });
    const Segment& s = *std::prev(it);
    return std::llround((s.clocks + double(t - s.tick) * s.factor) / kClocksPerDriverTick);
}

uint32_t DriverGrid::time_of(int64_t g) const {
    double clocks = double(g) * kClocksPerDriverTick;
    auto it = std::upper_bound(segments_.begin(), segments_.end(), clocks,
                               [](double x, const Segment& s) { return x < s.clocks; });
    const Segment& s = *std::prev(it);
    return s.tick + static_cast<uint32_t>(std::llround((clocks - s.clocks) / s.factor));
}

void snap_to_grid(std::vector<SmfTrack>& tracks, const DriverGrid& grid) {
    for (auto& track : tracks) {
        for (auto& e : track.events) e.time = grid.snap(e.time);
        track.end_time = std::max(grid.snap(track.end_time), track.events.empty() ? 0 : track.events.back().time);
        auto& ev = track.events;
        for (size_t i = 0; i < ev.size(); ++i) {
            bool off = ev[i].kind() == 0x90 && ev[i].data[1] == 0;
            if (!off || i == 0) continue;
            // The note-on this note-off ends, at the same time?
            size_t on = i;
            while (on > 0 && ev[on - 1].time == ev[i].time && !(ev[on - 1].kind() == 0x90 && ev[on - 1].data[1] > 0)) --on;
            if (on == 0 || ev[on - 1].time != ev[i].time || ev[on - 1].kind() != 0x90) continue;
            uint32_t later = grid.time_of(grid.nearest(ev[i].time) + 1);
            bool room = i + 1 == ev.size() ? later <= track.end_time : ev[i + 1].time >= later;
            if (room) ev[i].time = later;
        }
    }
}

}  // namespace formats::builder

#include "midi/builder_timing.h"

#include <algorithm>
#include <cmath>

#include "midi/builder.h"
#include "midi/builder_clock.h"

namespace formats::builder {
namespace {

uint32_t tempo_of(const SmfEvent& e) { return uint32_t{e.data[0]} << 16 | uint32_t{e.data[1]} << 8 | e.data[2]; }

// The delays from a countdown fraction that land exactly gap driver ticks on, [lo, hi]; an
// empty range (lo > hi) when none does (a MIDI tick longer than a driver tick).
struct Landing {
    uint32_t lo, hi;
};

Landing landing(uint32_t frac, uint32_t factor, uint32_t gap) {
    auto after = [&](uint32_t d) { return uint64_t{frac} + countdown_of(d, factor); };
    // The least delay whose countdown reaches at least `ticks` whole ticks.
    auto least = [&](uint64_t ticks) {
        uint32_t lo = 1, hi = 0xFFFF;
        if (after(hi) < ticks << 16) return hi + 1u;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (after(mid) >= ticks << 16) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    return {least(gap), least(uint64_t{gap} + 1) - 1};
}

// The most driver ticks one delay can reach from this fraction (the countdown has 16 bits).
uint32_t reach(uint32_t frac, uint32_t factor) {
    uint64_t c = uint64_t{frac} + countdown_of(0xFFFF, factor);
    return static_cast<uint32_t>(std::min<uint64_t>(c >> 16, 0xFFFF));
}

}  // namespace

uint32_t driver_tempo(uint32_t tempo, uint16_t division) {
    if (division == 0) return tempo;
    double exact = tempo * kPitHz / 1e6 / division;  // the true length of a MIDI tick, in timer clocks
    uint32_t want = static_cast<uint32_t>(std::clamp<double>(std::round(exact), 1, 65535));
    if (tick_factor(tempo, division) == want) return tempo;
    // The tempos with that tick factor form a run; take its end nearest the input's tempo.
    bool up = tick_factor(tempo, division) < want;
    uint32_t t = static_cast<uint32_t>(std::lround(double(want) * division / 1.194));
    while (t < 0xFFFFFF && tick_factor(t, division) < want) ++t;
    while (t > 1 && tick_factor(t, division) > want) --t;
    if (up) {
        while (t > 1 && tick_factor(t - 1, division) == want) --t;
    } else {
        while (t < 0xFFFFFF && tick_factor(t + 1, division) == want) ++t;
    }
    return std::clamp<uint32_t>(t, 1, 0xFFFFFF);
}

void place_on_driver_ticks(std::vector<SmfTrack>& tracks, const std::map<int64_t, uint32_t>& musical,
                           uint16_t division) {
    // Every dispatch point, and the tick factor in force after the events of each: the driver
    // converts a gap with the factor left by the last tempo event of the point.
    std::vector<int64_t> points;
    std::map<int64_t, uint32_t> factor_at;
    for (const auto& t : tracks) {
        for (const auto& e : t.events) {
            points.push_back(e.time);
            if (e.is_meta(0x51) && e.data.size() >= 3) factor_at[e.time] = tick_factor(tempo_of(e), division);
        }
        points.push_back(t.end_time);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // The driver truncates: an event whose MIDI time comes to 24.9 driver ticks is dispatched on
    // tick 24. A first gap of half a tick, which the driver waits as a whole one, puts every
    // later MIDI time half a tick on, so that truncating it gives the nearest tick.
    bool half_tick = points.size() > 1 && points[0] == 0, filler_at_1 = half_tick && points[1] > 1;
    if (filler_at_1) points.insert(points.begin() + 1, 1);

    std::map<int64_t, uint32_t> midi_at;  // dispatch tick -> MIDI time
    std::vector<uint32_t> fillers;
    uint32_t factor = tick_factor(kStartTempo, division);
    DriverClock clock;
    uint32_t now = 0;
    int64_t at = points.empty() ? 0 : points.front();
    for (int64_t k : points) {
        if (k != at) {
            // Too far for one delay: a filler event on the way, as far on as one delay goes.
            for (uint32_t r; k - at > (r = reach(clock.frac, factor));) {
                Landing l = landing(clock.frac, factor, r);
                clock.advance(l.lo, factor);
                now += l.lo;
                at += r;
                midi_at[at] = now;
                fillers.push_back(now);
            }
            auto gap = static_cast<uint32_t>(k - at);
            Landing l = landing(clock.frac, factor, gap);
            uint32_t d = l.lo;
            if (auto m = musical.find(k); m != musical.end() && l.lo <= l.hi)
                d = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{m->second} - now, l.lo, l.hi));
            if (half_tick && k == 1) {
                d = std::max<uint32_t>(1, (kPitClocksPerDriverTick / 2 + factor / 2) / factor);
                if (uint64_t{d} * factor >= kPitClocksPerDriverTick) d = l.lo;
                if (filler_at_1) fillers.push_back(now + d);
            }
            d = std::min<uint32_t>(d, 0xFFFF);
            clock.advance(d, factor);
            now += d;
            at = k;
        }
        midi_at[k] = now;
        if (auto f = factor_at.find(k); f != factor_at.end()) factor = f->second;
    }

    for (auto& t : tracks) {
        for (auto& e : t.events) e.time = midi_at[e.time];
        t.end_time = midi_at[t.end_time];
    }
    if (fillers.empty() || tracks.empty()) return;
    auto& first = tracks.front().events;
    std::vector<SmfEvent> merged;
    merged.reserve(first.size() + fillers.size());
    size_t i = 0;
    for (uint32_t f : fillers) {
        while (i < first.size() && first[i].time <= f) merged.push_back(std::move(first[i++]));
        SmfEvent filler;
        filler.time = f;
        filler.status = 0xFF;
        filler.meta_type = 0x01;
        merged.push_back(std::move(filler));
    }
    while (i < first.size()) merged.push_back(std::move(first[i++]));
    first = std::move(merged);
}

}  // namespace formats::builder

#include "midi/builder_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "midi/builder.h"
#include "midi/builder_clock.h"

namespace midi::builder {
namespace {

// The delays from a countdown fraction that land exactly gap driver ticks on, [lo, hi]; an
// empty range (lo > hi) when none does (a MIDI tick longer than a driver tick).
struct Landing {
    uint32_t lo, hi;
};

Landing landing(uint32_t frac, uint32_t factor, uint32_t gap) {
    auto after = [&](uint32_t d) { return uint64_t{frac} + countdown_of(d, factor); };
    // The least delay whose countdown reaches at least `ticks` whole ticks: from the exact
    // quotient, put right by the few steps that the driver's rounding moves it.
    auto least = [&](uint64_t ticks) {
        uint64_t target = ticks << 16;
        if (after(0xFFFF) < target) return 0x10000u;
        double guess = factor == 0 ? 1.0 : std::ceil((double(target) - frac) * kPitClocksPerDriverTick / 65536.0 / factor);
        auto d = static_cast<uint32_t>(std::clamp(guess, 1.0, 65535.0));
        while (d > 1 && after(d - 1) >= target) --d;
        while (after(d) < target) ++d;
        return d;
    };
    return {least(gap), least(uint64_t{gap} + 1) - 1};
}

// The most driver ticks one delay can reach from this fraction (the countdown has 16 bits).
uint32_t reach(uint32_t frac, uint32_t factor) {
    uint64_t c = uint64_t{frac} + countdown_of(0xFFFF, factor);
    return static_cast<uint32_t>(std::min<uint64_t>(c >> 16, 0xFFFF));
}

// Empty text events at these MIDI times (in order), among the track's own.
void add_fillers(SmfTrack& track, const std::vector<uint32_t>& at) {
    if (at.empty()) return;
    auto& events = track.events;
    std::vector<SmfEvent> merged;
    merged.reserve(events.size() + at.size());
    size_t i = 0;
    for (uint32_t f : at) {
        while (i < events.size() && events[i].time <= f) merged.push_back(std::move(events[i++]));
        SmfEvent filler;
        filler.time = f;
        filler.status = 0xFF;
        filler.meta_type = 0x01;
        merged.push_back(std::move(filler));
    }
    while (i < events.size()) merged.push_back(std::move(events[i++]));
    events = std::move(merged);
}

// One run of the driver's clock over the dispatch points.
struct Walk {
    std::vector<uint32_t> midi_at;  // per point, its MIDI time
    std::vector<uint32_t> fillers;  // MIDI times of the fillers long gaps need
};

// Each point's MIDI time is pick(p, lo, hi, now, factor), one of the times lo to hi that land on
// its tick, given the time of the point before and the tick factor in force (the least delay
// where none lands: a MIDI tick longer than a driver tick).
template <class Pick>
Walk walk_clock(const std::vector<int64_t>& points, const std::vector<std::pair<int64_t, uint32_t>>& tempos,
                uint16_t division, bool half_tick, bool filler_at_1, Pick pick) {
    Walk out;
    out.midi_at.resize(points.size());
    uint32_t factor = tick_factor(kStartTempo, division);
    DriverClock clock;
    uint32_t now = 0;
    int64_t at = points.empty() ? 0 : points.front();
    auto next_tempo = tempos.begin();
    for (size_t p = 0; p < points.size(); ++p) {
        int64_t k = points[p];
        if (k != at) {
            // Too far for one delay: a filler event on the way, as far on as one delay goes.
            bool surely_reached = uint64_t(k - at + 1) * kPitClocksPerDriverTick < uint64_t{0xFFFF} * factor;
            for (uint32_t r; !surely_reached && k - at > (r = reach(clock.frac, factor));) {
                Landing l = landing(clock.frac, factor, r);
                clock.advance(l.lo, factor);
                now += l.lo;
                at += r;
                out.fillers.push_back(now);
            }
            Landing l = landing(clock.frac, factor, static_cast<uint32_t>(k - at));
            uint32_t d = l.lo;
            if (half_tick && k == 1) {
                d = std::max<uint32_t>(1, (kPitClocksPerDriverTick / 2 + factor / 2) / factor);
                if (uint64_t{d} * factor >= kPitClocksPerDriverTick) d = l.lo;
                if (filler_at_1) out.fillers.push_back(now + d);
            } else if (l.lo <= l.hi) {
                const int64_t lo = int64_t{now} + l.lo, hi = int64_t{now} + std::min<uint32_t>(l.hi, 0xFFFF);
                d = static_cast<uint32_t>(std::clamp<int64_t>(pick(p, lo, hi, now, factor), lo, hi) - now);
            }
            d = std::min<uint32_t>(d, 0xFFFF);
            clock.advance(d, factor);
            now += d;
            at = k;
        }
        out.midi_at[p] = now;
        for (; next_tempo != tempos.end() && next_tempo->first <= k; ++next_tempo) factor = next_tempo->second;
    }
    return out;
}

// A point where the input has no events.
constexpr int64_t kNoBeat = INT64_MIN;

}  // namespace

uint32_t driver_tempo(uint32_t tempo, uint16_t division) {
    if (division == 0) return tempo;
    double exact = tempo * kPitHz / 1e6 / division;  // the true length of a MIDI tick, in timer clocks
    uint32_t want = static_cast<uint32_t>(std::clamp<double>(std::round(exact), 1, 65535));
    if (tick_factor(tempo, division) == want) return tempo;
    // The tempos with that tick factor form a run (the factor grows with the tempo); take its
    // end nearest the input's tempo.
    auto first_reaching = [&](uint32_t factor) {  // the least tempo whose factor is at least this
        uint32_t lo = 1, hi = 0xFFFFFF;
        if (tick_factor(hi, division) < factor) return hi + 1;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (tick_factor(mid, division) >= factor) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    uint32_t t = tick_factor(tempo, division) < want ? first_reaching(want) : first_reaching(want + 1) - 1;
    return std::clamp<uint32_t>(t, 1, 0xFFFFFF);
}

void place_on_driver_ticks(std::vector<SmfTrack>& tracks, const std::vector<std::pair<int64_t, uint32_t>>& musical,
                           uint16_t division) {
    // Every dispatch point, and the tick factor in force after the events of each: the driver
    // converts a gap with the factor left by the last tempo event of the point (tracks in order).
    std::vector<int64_t> points;
    std::vector<std::pair<int64_t, uint32_t>> tempos;
    for (const auto& t : tracks) {
        for (const auto& e : t.events) {
            points.push_back(e.time);
            if (e.is_tempo()) tempos.push_back({e.time, tick_factor(e.tempo(), division)});
        }
        points.push_back(t.end_time);
    }
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // The driver truncates: an event whose MIDI time comes to 24.9 driver ticks is dispatched on
    // tick 24. A first gap of half a tick, which the driver waits as a whole one, puts every
    // later MIDI time half a tick on, so that truncating it gives the nearest tick.
    bool half_tick = points.size() > 1 && points[0] == 0, filler_at_1 = half_tick && points[1] > 1;
    if (filler_at_1) points.insert(points.begin() + 1, 1);

    // Per point, the input's MIDI time there.
    std::vector<int64_t> beat(points.size(), kNoBeat);
    for (size_t p = 0, m = 0; p < points.size(); ++p) {
        while (m < musical.size() && musical[m].first < points[p]) ++m;
        if (m < musical.size() && musical[m].first == points[p]) beat[p] = musical[m].second;
    }
    // The gap from the point before that the ticks between them take, for a point of the
    // builder's own (a note held on to a tick's end, a note that waited for a voice).
    auto own_gap = [&](size_t p, uint32_t now, uint32_t factor) {
        const double ticks = double(points[p] - points[p - 1]);
        return int64_t{now} + std::llround(ticks * kPitClocksPerDriverTick / std::max<uint32_t>(factor, 1));
    };
    // Each event's point, per track.
    std::vector<std::vector<size_t>> at_point(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
        auto index = [&](int64_t k) { return size_t(std::lower_bound(points.begin(), points.end(), k) - points.begin()); };
        for (const auto& e : tracks[t].events) at_point[t].push_back(index(e.time));
        at_point[t].push_back(index(tracks[t].end_time));
    }
    // How many different delta times the tracks take with the times of a walk: what fills most
    // of the pair dictionary of a packed tune (and the choice changes nothing the driver plays).
    auto distinct_deltas = [&](const Walk& walk) {
        std::vector<uint32_t> deltas;
        for (const auto& track : at_point) {
            uint32_t prev = 0;
            for (size_t p : track) deltas.push_back(walk.midi_at[p] - std::exchange(prev, walk.midi_at[p]));
        }
        std::sort(deltas.begin(), deltas.end());
        return static_cast<size_t>(std::unique(deltas.begin(), deltas.end()) - deltas.begin());
    };
    // Every one of these lands each point on its tick; the one that leaves the fewest different
    // delta times is kept, the first on a tie.
    enum class Choice {
        nearest_beat,  // the time nearest the input's
        beat_gaps,     // the input's gaps: its time moved by an offset that changes only where a
                       // tick cannot be reached without, by as little as lands it (the driver's
                       // whole tick factor, and the fraction a one-tick gap loses, drift from it)
        tick_gaps,     // from each point the gap that its ticks take, the beat left aside
    };
    auto walk_with = [&](Choice choice) {
        int64_t offset = 0;
        return walk_clock(points, tempos, division, half_tick, filler_at_1,
                          [&](size_t p, int64_t lo, int64_t hi, uint32_t now, uint32_t factor) {
                              if (beat[p] == kNoBeat || choice == Choice::tick_gaps)
                                  return std::clamp<int64_t>(own_gap(p, now, factor), lo, hi);
                              const int64_t m = std::clamp(beat[p] + offset, lo, hi);
                              if (choice == Choice::beat_gaps) offset = m - beat[p];
                              return m;
                          });
    };
    Walk w = walk_with(Choice::nearest_beat);
    size_t fewest = distinct_deltas(w);
    for (Choice c : {Choice::beat_gaps, Choice::tick_gaps}) {
        Walk other = walk_with(c);
        if (size_t n = distinct_deltas(other); n < fewest) fewest = n, w = std::move(other);
    }
    const std::vector<uint32_t>& midi_at = w.midi_at;

    for (auto& t : tracks) {
        size_t p = 0;  // a track's events are in time order
        auto midi_time = [&](int64_t k) {
            while (points[p] < k) ++p;
            return midi_at[p];
        };
        for (auto& e : t.events) e.time = midi_time(e.time);
        t.end_time = midi_time(t.end_time);
    }
    if (tracks.empty()) return;
    const std::vector<uint32_t>& at_times = w.fillers;
    add_fillers(tracks.front(), at_times);
    // A track's own delta time is a variable-length quantity of at most 28 bits: a longer gap
    // in a track gets fillers too, at the times of dispatch points that are there anyway (the
    // first track's fillers come at least every 0xFFFF MIDI ticks), so the timing stays.
    std::vector<uint32_t> times = midi_at;
    for (uint32_t f : at_times) times.push_back(f);
    std::sort(times.begin(), times.end());
    constexpr uint32_t kLongestDelta = 0x0FFFFFFF;
    for (size_t t = 1; t < tracks.size(); ++t) {
        std::vector<uint32_t> more;
        uint32_t prev = 0;
        auto fill_to = [&](uint32_t next) {
            while (next - prev > kLongestDelta) {
                auto it = std::upper_bound(times.begin(), times.end(), prev + kLongestDelta);
                prev = *std::prev(it);
                more.push_back(prev);
            }
        };
        for (const auto& e : tracks[t].events) {
            fill_to(e.time);
            prev = e.time;
        }
        fill_to(tracks[t].end_time);
        add_fillers(tracks[t], more);
    }
}

}  // namespace midi::builder

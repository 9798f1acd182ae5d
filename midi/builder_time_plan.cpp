/*
 * Scans the merged input once for its tempos and once for its pitch bends, before any event is
 * written. The division pair that plan_time fixes drives both scale and tempo_event, so times and
 * tempos converted through the same plan stay in step. plan_bend_range stands apart from that plan
 * and follows controller state per channel in event order.
 */
#include "midi/builder_time_plan.h"

#include <algorithm>
#include <array>
#include <set>

#include "midi/builder.h"
#include "midi/builder_timing.h"

namespace midi::builder {

uint32_t TimePlan::scale(uint32_t t) const {
    if (division == division_in) return t;
    // Adding half the divisor rounds to the nearest tick, and the 64-bit product cannot overflow:
    // from 96 to 240, time 5 gives (1200 + 48) / 96 = 13.
    return static_cast<uint32_t>((uint64_t{t} * division + division_in / 2) / division_in);
}

SmfEvent TimePlan::tempo_event(uint32_t t, uint32_t tempo) const {
    tempo = driver_tempo(tempo, division);
    SmfEvent e;
    e.time = t;
    e.status = 0xFF;
    e.meta_type = 0x51;
    e.data = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)};
    return e;
}

TimePlan plan_time(const MergedInput& in) {
    TimePlan plan;
    std::vector<uint32_t> tempos;
    for (const auto& m : in.events)
        if (m.ev->is_meta(0x51)) {
            tempos.push_back(m.ev->tempo());
            if (m.time == 0) plan.tempo_at_zero = true;
        }
    // The default tempo holds until the first tempo event, so it counts too; it also keeps the
    // list non-empty, which choose_division needs.
    if (!plan.tempo_at_zero) tempos.push_back(500000);
    plan.division_in = in.division;
    plan.division = choose_division(in.division, tempos);
    return plan;
}

int plan_bend_range(const MergedInput& in, bool percussive, std::vector<std::string>& warnings) {
    struct Rpn {
        // 127/127 selects no parameter, so data entry is ignored until controllers 101 and 100 are
        // both 0.
        int msb = 127, lsb = 127, range = 2;
    };
    std::array<Rpn, 16> ch{};
    std::array<std::set<int>, 16> ranges;
    std::array<bool, 16> bends{};
    for (const auto& m : in.events) {
        const SmfEvent& e = *m.ev;
        if (!e.is_channel()) continue;
        auto& c = ch[e.channel()];
        if (e.kind() == 0xB0) {
            if (e.data[0] == 101) c.msb = e.data[1];
            if (e.data[0] == 100) c.lsb = e.data[1];
            if (e.data[0] == 6 && c.msb == 0 && c.lsb == 0) {
                c.range = e.data[1];
                ranges[e.channel()].insert(c.range);
            }
        } else if (e.kind() == 0xE0 && !(percussive && e.channel() == kDrumChannel)) {
            bends[e.channel()] = true;
            // Records the range in force, so a channel that never sets one counts as 2.
            ranges[e.channel()].insert(c.range);
        }
    }
    std::set<int> used;
    // Ranges set on channels that never bend are left out here.
    for (int c = 0; c < 16; ++c)
        if (bends[c]) used.insert(ranges[c].begin(), ranges[c].end());
    int range = used.empty() ? 2 : *used.rbegin();
    if (range > 12) warnings.push_back("a pitch-bend range of " + std::to_string(range) +
                                       " semitones is more than the driver's 12; bends are limited");
    // Also lifts a range of 0 to 1.
    range = std::clamp(range, 1, 12);
    if (used.size() > 1) {
        std::string list;
        for (int r : used) list += (list.empty() ? "" : ", ") + std::to_string(r);
        warnings.push_back("the input uses several pitch-bend ranges (" + list + "); the tune uses " +
                           std::to_string(range) + " for every voice and scales the other bends");
    }
    return range;
}

}  // namespace midi::builder

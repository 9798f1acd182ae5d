/*
 * Measures each playable tune by running it on a rig without a chip, then gives the findings as
 * JSON or as a text table. gather_info does the checking and playing; info_json and info_table
 * only format the BlockInfo it returns, so both show the same results. A tune without a tick count
 * was not played or did not get through its play, and both formats show that as a missing length.
 */
#include "report/info_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/player.h"
#include "report/tune_name.h"

namespace report {
namespace {

std::vector<unsigned> voice_list(std::uint16_t mask) {
    std::vector<unsigned> v;
    for (unsigned i = 0; i < 16; ++i)
        if (mask & (1u << i)) v.push_back(i);
    return v;
}

// "0-4,7" from a voice mask.
std::string voice_ranges(std::uint16_t mask) {
    // Each pass finds a run of set bits from i to j and goes on behind it. Mask 0x9F has bits 0 to
    // 4 and 7: the first run gives "0-4", bits 5 and 6 are skipped, and bit 7 adds ",7". An empty
    // mask gives "-", so the table column is never blank.
    std::string s;
    for (unsigned i = 0; i < 16;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        unsigned j = i;
        while (j + 1 < 16 && (mask & (1u << (j + 1)))) ++j;
        if (!s.empty()) s += ',';
        s += std::to_string(i);
        if (j > i) s += "-" + std::to_string(j);
        i = j + 1;
    }
    return s.empty() ? "-" : s;
}

// Tempo is in microseconds per quarter note, so 500000 gives 120. A tempo of 0 gives 0 instead of
// a division by zero.
double bpm(std::uint32_t tempo_us) { return tempo_us ? 60e6 / tempo_us : 0; }

}  // namespace

BlockInfo gather_info(const BlockFile& block) {
    BlockInfo info;
    info.name = block.name;
    info.check = formats::check_block(block.bytes, block.file_size);
    // One rig for every tune: a cold start before each play puts it back as the tester starts.
    player::Rig rig{false};
    rig.load_block_bytes(block.bytes);
    for (const auto& t : info.check.tunes) {
        TuneInfo ti;
        // This pointer owns nothing and leads into info.check.tunes, so those entries must stay in
        // place for as long as the TuneInfo is used. Copying a TuneInfo copies the pointer, not
        // the check.
        ti.check = &t;
        // Indexes from 128 up are left out because bit 7 of a start byte means repeat, not a
        // higher tune.
        if (info.check.errors.empty() && t.playable() && t.index < 128) {
            player::PlayRequest play;
            play.tune = static_cast<std::uint8_t>(t.index);
            // Both exceptions leave ticks empty, since they skip the assignment below. A refused
            // start adds no message; a read past the end is kept as a play error. Either way the
            // loop goes on with the next tune.
            try {
                rig.stop_all();
                // The rig's tick count runs on from tune to tune, so a length is the difference
                // from the count before the play.
                const std::uint64_t before = rig.ticks();
                const player::PlayOutcome out = play_tune(rig, play, nullptr);
                ti.ticks = out.end_tick - before;
                ti.ended = out.how == player::PlayEnd::finished;
            } catch (const player::StartRefused&) {
            } catch (const player::ReadPastEnd& e) {
                ti.play_errors.push_back(e.message());
            }
        }
        info.tunes.push_back(ti);
    }
    return info;
}

nlohmann::json info_json(const BlockInfo& info) {
    using nlohmann::json;
    json j;
    j["file"] = info.name;
    j["size"] = info.check.size;
    j["count"] = info.check.count;
    j["errors"] = info.check.errors;
    j["warnings"] = info.check.warnings;
    // Set as an array at once, so a block without tunes gives [] and not null.
    j["tunes"] = json::array();
    for (const auto& ti : info.tunes) {
        const formats::TuneCheck& t = *ti.check;
        json e;
        e["tune"] = t.index;
        e["offset"] = t.offset;
        e["packing"] = formats::packing_name(t.packing);
        // Without a readable header these keys are left out altogether, so a reader of the JSON
        // must test for them.
        if (t.header_read) {
            e["format"] = t.format;
            e["tracks"] = t.track_count;
            e["division"] = t.division;
            const formats::TuneEvents& ev = t.events;
            if (ev.name.empty()) e["name"] = nullptr;
            else e["name"] = text_as_utf8(ev.name);
            e["notes"] = ev.notes;
            e["voices"] = voice_list(ev.voices);
            e["percussive"] = ev.sets_percussive;
            e["timbre_events"] = ev.timbre_events;
            e["tempo_events"] = ev.tempo_events;
            e["pitch_bend_range_events"] = ev.pitch_bend_range_events;
            e["mode_events"] = ev.mode_events;
            e["tempo_min_us"] = ev.tempo_min;
            e["tempo_max_us"] = ev.tempo_max;
            // The longest time per beat is the slowest tempo, so the minimum comes from tempo_max.
            // Rounding keeps two decimals: 700000 gives 85.71.
            e["bpm_min"] = std::round(bpm(ev.tempo_max) * 100) / 100;
            e["bpm_max"] = std::round(bpm(ev.tempo_min) * 100) / 100;
        }
        // The "ends" key is there only with a duration; without one, both duration keys are null.
        if (ti.ticks) {
            e["duration_ticks"] = *ti.ticks;
            e["duration_seconds"] = std::round(ticks_to_seconds(*ti.ticks) * 1000) / 1000;
            e["ends"] = ti.ended;
        } else {
            e["duration_ticks"] = nullptr;
            e["duration_seconds"] = nullptr;
        }
        // A copy, so the play errors join the check's own in one list without changing the
        // BlockInfo.
        json errors = t.errors;
        for (const auto& pe : ti.play_errors) errors.push_back(pe);
        e["errors"] = errors;
        e["warnings"] = t.warnings;
        j["tunes"].push_back(e);
    }
    return j;
}

std::string info_table(const BlockInfo& info) {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %u %s, %zu bytes\n", info.name.c_str(), info.check.count,
                  info.check.count == 1 ? "tune" : "tunes", info.check.size);
    out += line;
    for (const auto& e : info.check.errors) out += "  error: " + e + "\n";
    for (const auto& w : info.check.warnings) out += "  warning: " + w + "\n";
    // With no tunes there are no rows, so the heading is left out too.
    if (info.tunes.empty()) return out;
    // The voices column as wide as its longest entry, so the columns after it stay in line.
    int voices_width = 10;
    for (const auto& ti : info.tunes)
        if (ti.check->header_read)
            voices_width = std::max(voices_width, static_cast<int>(voice_ranges(ti.check->events.voices).size()));
    // "voices" has six letters, so width - 5 spaces fill the column and add the one space that
    // parts it from the next. At the least width of 10 that is 5 spaces, 11 characters in all.
    out += "tune offset packing fmt trk  div    ticks  seconds notes " + std::string("voices") +
           std::string(static_cast<std::size_t>(voices_width) - 5, ' ') + "perc timbre tempo pbr bpm\n";
    // Messages are gathered here and put after the last row, so they do not break up the table.
    std::string notes;
    for (const auto& ti : info.tunes) {
        const formats::TuneCheck& t = *ti.check;
        std::snprintf(line, sizeof line, "%4u 0x%04X %-7s ", t.index, t.offset, formats::packing_name(t.packing));
        out += line;
        if (t.header_read) {
            std::snprintf(line, sizeof line, "%3u %3u %4u ", t.format, t.track_count, t.division);
        } else {
            std::snprintf(line, sizeof line, "%3s %3s %4s ", "-", "-", "-");
        }
        out += line;
        if (ti.ticks) {
            // The character after the seconds is '+' for a tune still playing when its play
            // stopped, else a space. The row without a length has two spaces there to keep the
            // same width.
            std::snprintf(line, sizeof line, "%8llu %7.2f%c ", static_cast<unsigned long long>(*ti.ticks),
                          ticks_to_seconds(*ti.ticks), ti.ended ? ' ' : '+');
        } else {
            std::snprintf(line, sizeof line, "%8s %7s  ", "-", "-");
        }
        out += line;
        if (t.header_read) {
            const formats::TuneEvents& ev = t.events;
            // Low and high swap here as in info_json, since a larger tempo value is a slower tune.
            const double lo = bpm(ev.tempo_max), hi = bpm(ev.tempo_min);
            char tempo[32];
            // Tempos that round to the same whole number are shown once: 119.8 and 120.2 give
            // "120", not "120-120".
            if (std::lround(lo) == std::lround(hi)) std::snprintf(tempo, sizeof tempo, "%.0f", lo);
            else std::snprintf(tempo, sizeof tempo, "%.0f-%.0f", lo, hi);
            std::snprintf(line, sizeof line, "%5u %-*s %-4s %6u %5u %3u %s", ev.notes, voices_width, voice_ranges(ev.voices).c_str(),
                          ev.sets_percussive ? "yes" : "no", ev.timbre_events, ev.tempo_events,
                          ev.pitch_bend_range_events, tempo);
            out += line;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // Trailing spaces are gone by now, which matters for rows without a header, as they end
        // after the seconds column.
        out += '\n';
        for (const auto& e : t.errors) notes += "  tune " + std::to_string(t.index) + ": error: " + e + "\n";
        for (const auto& e : ti.play_errors) notes += "  tune " + std::to_string(t.index) + ": error: " + e + "\n";
        for (const auto& w : t.warnings) notes += "  tune " + std::to_string(t.index) + ": warning: " + w + "\n";
        if (ti.ticks && !ti.ended && ti.play_errors.empty())
            notes += "  tune " + std::to_string(t.index) + ": still playing after an hour (length shown with +)\n";
    }
    return out + notes;
}

}  // namespace report

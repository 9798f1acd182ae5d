#include "formats/block_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "formats/tune_stream.h"

namespace formats {
namespace {

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

constexpr std::array<std::uint32_t, 8> kDataBytes = {2, 2, 2, 2, 1, 1, 2, 0};

struct TrackScan {
    bool ended = false;
    bool past_block = false;
    bool tempo_at_zero = false;
};

void note_tempo(TuneEvents& ev, std::uint32_t tempo) {
    ++ev.tempo_events;
    if (ev.tempo_min == 0 || tempo < ev.tempo_min) ev.tempo_min = tempo;
    ev.tempo_max = std::max(ev.tempo_max, tempo);
}

// Walks one track's events from p up to end (the chunk's end) and tallies them.
TrackScan scan_track(const TuneStream& data, std::uint32_t p, std::uint32_t end, TuneEvents& ev) {
    TrackScan scan;
    std::uint8_t running = 0;
    std::uint64_t time = 0;
    while (p < end) {
        const auto delta = data.vlq(p);
        const auto first = data.byte(p);
        if (!delta || !first) {
            scan.past_block = true;
            return scan;
        }
        time += *delta;
        if (*first >= 0x80) {
            running = *first;
            ++p;
        }
        const std::uint8_t status = running;
        if (status == 0xF0 || status == 0xF7) {
            const auto len = data.vlq(p);
            if (!len) break;
            p += *len & 0xFFFF;
        } else if (status == 0xFF) {
            const auto type = data.byte(p);
            if (!type) break;
            if (*type == 0x2F) {
                scan.ended = true;
                return scan;
            }
            if (*type == 0x51) {
                const auto tempo = data.be(p + 2, 3);
                if (!tempo) break;
                note_tempo(ev, *tempo);
                if (time == 0) scan.tempo_at_zero = true;
                p += 5;
                continue;
            }
            ++p;
            const auto len = data.vlq(p);
            if (!len) break;
            if (*type == 0x03 && ev.name.empty()) {
                for (std::uint32_t i = 0; i < (*len & 0xFFFF); ++i) {
                    const auto c = data.byte(p + i);
                    if (!c) break;
                    ev.name += static_cast<char>(*c);
                }
            }
            if (*type == 0x7F && data.be(p, 3) == 0x00003Fu) {
                const auto code = data.be(p + 3, 2);
                const auto arg = data.byte(p + 5);
                if (code == 1u) ++ev.timbre_events;
                if (code == 2u) {
                    ++ev.mode_events;
                    if (arg && *arg) ev.sets_percussive = true;
                }
                if (code == 3u) ++ev.pitch_bend_range_events;
            }
            p += *len & 0xFFFF;
        } else {
            const unsigned kind = (status >> 4) & 7u;
            const unsigned voice = status & 15u;
            if (kind == 1) {
                const auto velocity = data.byte(p + 1);
                if (!velocity) break;
                if (*velocity && voice < 11) {
                    ++ev.notes;
                    ev.voices = static_cast<std::uint16_t>(ev.voices | (1u << voice));
                }
            }
            p += kDataBytes[kind];
        }
    }
    if (!scan.ended && p < end) scan.past_block = true;
    return scan;
}

void check_tune(std::span<const std::uint8_t> block, TuneCheck& t) {
    if (t.offset >= block.size()) {
        t.errors.push_back(format("offset 0x%04X lies past the end of the block (%zu bytes)", t.offset, block.size()));
        return;
    }
    t.packing = tune_packing_at(block, t.offset);
    if (t.packing != TunePacking::plain && t.offset + 513u >= block.size()) {
        t.errors.push_back("packed tune's pair dictionary runs past the end of the block");
        return;
    }
    const TuneStream data(block, t.offset, t.packing);
    const std::uint32_t s = t.packing == TunePacking::c ? 1 : 0;
    const auto tag = data.be(s, 4);
    if (!tag) {
        t.errors.push_back("MIDI header runs past the end of the block");
        return;
    }
    if (*tag != 0x4D546864u) {  // "MThd"
        t.errors.push_back("does not begin with a MIDI header (MThd)");
        return;
    }
    const auto length = data.be(s + 4, 4);
    const auto fmt = data.be(s + 8, 2);
    const auto tracks = data.be(s + 10, 2);
    const auto division = data.be(s + 12, 2);
    if (!length || !fmt || !tracks || !division) {
        t.errors.push_back("MIDI header runs past the end of the block");
        return;
    }
    t.header_read = true;
    t.format = static_cast<std::uint16_t>(*fmt);
    t.track_count = static_cast<std::uint16_t>(*tracks);
    t.division = static_cast<std::uint16_t>(*division);
    if (t.track_count > kMaxTracks)
        t.warnings.push_back(format("header gives %u tracks; only the first %u are played", t.track_count, kMaxTracks));
    if (t.track_count == 0 || t.track_count >= 0x8000)
        t.warnings.push_back(format("header gives %u tracks; the first chunk is played as the only track", t.track_count));
    if (t.division == 0) t.warnings.push_back("division is 0");
    if (t.division & 0x8000) t.warnings.push_back("division is in time-code form, which plays as a tick count");

    // The driver's loop rule: track 0 always, more while the index is below the signed count.
    const auto signed_count = static_cast<std::int16_t>(t.track_count);
    const unsigned walk = std::min<unsigned>(signed_count > 1 ? static_cast<unsigned>(signed_count) : 1u, kMaxTracks);
    std::uint32_t c = (s + 8 + (*length & 0xFFFF)) & 0xFFFF;
    bool tempo_at_zero = false;
    for (unsigned k = 0; k < walk; ++k) {
        const auto chunk_tag = data.be(c, 4);
        const auto chunk_len = data.be(c + 4, 4);
        if (!chunk_tag || !chunk_len) {
            t.warnings.push_back(format("track %u: chunk lies past the end of the block", k));
            break;
        }
        if (*chunk_tag != 0x4D54726Bu) t.warnings.push_back(format("track %u: chunk is not tagged MTrk", k));
        const std::uint32_t m = *chunk_len & 0xFFFF;
        const TrackScan scan = scan_track(data, c + 8, c + 8 + m, t.events);
        if (scan.past_block || (m > 0 && !data.byte(c + 8 + m - 1)))
            t.warnings.push_back(format("track %u: data runs past the end of the block", k));
        else if (!scan.ended)
            t.warnings.push_back(format("track %u: no end-of-track event", k));
        tempo_at_zero = tempo_at_zero || scan.tempo_at_zero;
        c = (c + 8 + m) & 0xFFFF;
    }
    TuneEvents& ev = t.events;
    if (!tempo_at_zero) {
        ev.tempo_min = ev.tempo_min == 0 ? kStartTempo : std::min(ev.tempo_min, kStartTempo);
        ev.tempo_max = std::max(ev.tempo_max, kStartTempo);
    }
}

}  // namespace

const char* packing_name(TunePacking p) {
    switch (p) {
    case TunePacking::C: return "C";
    case TunePacking::c: return "c";
    default: return "plain";
    }
}

BlockCheck check_block(std::span<const std::uint8_t> block, std::size_t file_size) {
    BlockCheck r;
    if (block.size() > kMaxLoadedBytes) block = block.first(kMaxLoadedBytes);
    r.size = block.size();
    if (file_size > kMaxLoadedBytes)
        r.warnings.push_back(format("file is %zu bytes; only the first %zu are loaded", file_size, kMaxLoadedBytes));
    if (block.empty()) {
        r.errors.push_back("is empty");
        return r;
    }
    r.count = block[0];
    if (r.count == 0) {
        r.errors.push_back("holds no tunes (its count is 0)");
        return r;
    }
    const std::size_t table_end = 2 + 2 * std::size_t{r.count};
    if (table_end > block.size())
        r.warnings.push_back(format("offset table of %u tunes runs past the end of the block (%zu bytes)", r.count, block.size()));
    if (r.count > 128) r.warnings.push_back(format("tunes 128 to %u can never be started", r.count - 1));
    for (unsigned i = 0; i < r.count; ++i) {
        TuneCheck t;
        t.index = i;
        if (3 + 2 * i >= block.size()) {
            t.errors.push_back("its offset-table entry lies past the end of the block");
        } else {
            t.offset = static_cast<std::uint16_t>(block[2 + 2 * i] | (block[3 + 2 * i] << 8));
            check_tune(block, t);
        }
        if (i >= 128) t.warnings.push_back("tune numbers above 127 can never be started");
        r.tunes.push_back(std::move(t));
    }
    return r;
}

}  // namespace formats

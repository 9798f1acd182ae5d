#include <algorithm>
#include <string>

#include "midi/smf.h"

namespace midi {
namespace {

void put_be(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A delta time is at most four bytes of seven bits; a longer gap cannot be written as it is.
void append_delta(std::vector<uint8_t>& out, uint32_t delta) {
    if (delta > 0x0FFFFFFF)
        throw SmfError("a gap of " + std::to_string(delta) + " ticks between events is longer than a MIDI file can hold");
    append_vlq(out, delta);
}

std::vector<uint8_t> track_body(const SmfTrack& track) {
    std::vector<uint8_t> out;
    uint32_t now = 0;
    uint8_t running = 0;
    for (const auto& e : track.events) {
        append_delta(out, e.time >= now ? e.time - now : 0);
        now = std::max(now, e.time);
        if (e.is_channel()) {
            if (e.status != running) out.push_back(e.status);
            running = e.status;
            out.insert(out.end(), e.data.begin(), e.data.end());
            continue;
        }
        running = 0;
        out.push_back(e.status);
        if (e.status == 0xFF) out.push_back(e.meta_type);
        append_vlq(out, static_cast<uint32_t>(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    append_delta(out, track.end_time > now ? track.end_time - now : 0);
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    return out;
}

}  // namespace

void append_vlq(std::vector<uint8_t>& out, uint32_t value) {
    value &= 0x0FFFFFFF;
    uint8_t buf[4];
    int n = 0;
    do {
        buf[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n > 1) out.push_back(buf[--n] | 0x80);
    out.push_back(buf[0]);
}

std::vector<uint8_t> write_smf(const SmfFile& file) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, file.format, 2);
    put_be(out, static_cast<uint32_t>(file.tracks.size()), 2);
    put_be(out, file.division, 2);
    for (const auto& t : file.tracks) {
        auto body = track_body(t);
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put_be(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace midi

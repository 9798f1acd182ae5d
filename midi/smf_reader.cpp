#include <algorithm>
#include <cstring>
#include <string>

#include "midi/smf.h"

namespace midi {
namespace {

class Cursor {
public:
    Cursor(std::span<const uint8_t> bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

    bool at_end() const { return pos_ >= bytes_.size(); }
    size_t pos() const { return pos_; }

    uint8_t u8() {
        if (at_end()) throw SmfError(what_ + " is truncated");
        return bytes_[pos_++];
    }
    uint8_t peek() {
        if (at_end()) throw SmfError(what_ + " is truncated");
        return bytes_[pos_];
    }
    uint32_t be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | u8();
        return v;
    }
    uint32_t vlq() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = u8();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        throw SmfError(what_ + " has a variable-length number longer than four bytes");
    }
    std::vector<uint8_t> take(uint32_t n) {
        if (n > bytes_.size() - pos_) throw SmfError(what_ + " is truncated");
        std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }

private:
    std::span<const uint8_t> bytes_;
    std::string what_;
    size_t pos_ = 0;
};

// Data bytes after a status in 0xF1..0xFE: they are not part of a file's event stream, but
// some writers leave them in; they are skipped.
int system_message_length(uint8_t status) {
    switch (status) {
        case 0xF1: case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

SmfTrack read_track(std::span<const uint8_t> data, int index) {
    const std::string what = "track " + std::to_string(index);
    Cursor c(data, what);
    SmfTrack track;
    uint32_t time = 0;
    // Running status is kept across meta and system-exclusive events: files that rely on that
    // are common, and it costs well-formed files nothing.
    uint8_t running = 0;
    while (!c.at_end()) {
        time += c.vlq();
        uint8_t status = c.peek();
        if (status >= 0x80) {
            c.u8();
        } else if (running) {
            status = running;
        } else {
            throw SmfError(what + " has a data byte where a status byte belongs");
        }
        SmfEvent ev;
        ev.time = time;
        ev.status = status;
        if (status < 0xF0) {
            running = status;
            int n = (status & 0xE0) == 0xC0 ? 1 : 2;
            for (int i = 0; i < n; ++i) ev.data.push_back(c.u8() & 0x7F);
        } else if (status == 0xF0 || status == 0xF7) {
            ev.data = c.take(c.vlq());
        } else if (status == 0xFF) {
            ev.meta_type = c.u8();
            ev.data = c.take(c.vlq());
            if (ev.meta_type == 0x2F) {
                track.end_time = time;
                return track;
            }
        } else {
            c.take(static_cast<uint32_t>(system_message_length(status)));
            continue;
        }
        track.events.push_back(std::move(ev));
    }
    track.end_time = track.events.empty() ? 0 : track.events.back().time;
    return track;
}

// Frames per second and ticks per frame to ticks per quarter note: the ticks stay as they are,
// and a tempo at time 0 gives each quarter note (nominal frames per second x ticks per frame)
// ticks' worth of real time.
void convert_time_code(SmfFile& file, uint16_t raw_division) {
    int fps = -static_cast<int8_t>(raw_division >> 8);
    int tpf = raw_division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || tpf == 0)
        throw SmfError("invalid time-code division");
    int nominal = fps == 29 ? 30 : fps;
    file.division = static_cast<uint16_t>(nominal * tpf);
    double ticks_per_second = (fps == 29 ? 29.97 : fps) * tpf;
    auto tempo = static_cast<uint32_t>(file.division * 1e6 / ticks_per_second + 0.5);
    for (auto& t : file.tracks)
        std::erase_if(t.events, [](const SmfEvent& e) { return e.is_meta(0x51); });
    SmfEvent ev;
    ev.status = 0xFF;
    ev.meta_type = 0x51;
    ev.data = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)};
    if (file.tracks.empty()) file.tracks.emplace_back();
    file.tracks[0].events.insert(file.tracks[0].events.begin(), ev);
}

}  // namespace

SmfFile read_smf(std::span<const uint8_t> bytes) {
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw SmfError("not a standard MIDI file");
    Cursor c(bytes, "the header");
    c.take(4);
    uint32_t header_len = c.be(4);
    if (header_len < 6) throw SmfError("the header chunk is shorter than 6 bytes");
    SmfFile file;
    uint32_t format = c.be(2);
    uint32_t ntracks = c.be(2);
    uint32_t division = c.be(2);
    if (format == 2) throw SmfError("format 2 (independent sequences) is not supported");
    if (format > 2) throw SmfError("unknown format " + std::to_string(format));
    if (division == 0) throw SmfError("the division is 0");
    file.format = static_cast<uint16_t>(format);
    file.division = static_cast<uint16_t>(division);
    c.take(header_len - 6);

    while (file.tracks.size() < ntracks) {
        if (c.at_end())
            throw SmfError("the file ends after " + std::to_string(file.tracks.size()) + " of " +
                           std::to_string(ntracks) + " tracks");
        auto tag = c.take(4);
        uint32_t len = c.be(4);
        if (len > bytes.size() - c.pos())
            throw SmfError("track " + std::to_string(file.tracks.size()) + " is truncated");
        auto body = c.take(len);
        if (std::memcmp(tag.data(), "MTrk", 4) != 0) continue;  // unknown chunks are skipped
        file.tracks.push_back(read_track(body, static_cast<int>(file.tracks.size())));
    }
    // Track chunks past the count the header gives: a header that undercounts (0 with one
    // track, 1 with two) would otherwise lose notes without a word. They are played too.
    std::size_t extra = 0;
    while (!c.at_end() && bytes.size() - c.pos() >= 8) {
        auto tag = c.take(4);
        uint32_t len = c.be(4);
        if (len > bytes.size() - c.pos()) break;
        auto body = c.take(len);
        if (std::memcmp(tag.data(), "MTrk", 4) != 0) continue;
        try {
            file.tracks.push_back(read_track(body, static_cast<int>(file.tracks.size())));
            ++extra;
        } catch (const SmfError&) {
            break;
        }
    }
    if (extra) {
        file.warnings.push_back("the header gives " + std::to_string(ntracks) + (ntracks == 1 ? " track" : " tracks") +
                                ", the file holds " + std::to_string(file.tracks.size()) +
                                (file.tracks.size() == 1 ? "; it is played" : "; all " + std::to_string(file.tracks.size()) + " are played"));
        if (file.tracks.size() > 1) file.format = 1;
    }
    if (division & 0x8000) convert_time_code(file, static_cast<uint16_t>(division));
    return file;
}

}  // namespace midi

// The Standard MIDI File reader on any bytes, and the writer on whatever the reader accepts.
//
// Checked: the reader either returns or throws SmfError; what it returns, written out again,
// reads back with the same tracks, division and events. The reader adds up the deltas of the
// system messages it drops, so a gap can come out longer than a four-byte delta can say; the
// writer refuses exactly those files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/smf.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same_events(const formats::SmfTrack& a, const formats::SmfTrack& b) {
    if (a.events.size() != b.events.size()) return false;
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        const formats::SmfEvent& x = a.events[i];
        const formats::SmfEvent& y = b.events[i];
        if (x.time != y.time || x.status != y.status || x.meta_type != y.meta_type || x.data != y.data) return false;
    }
    return true;
}

// Whether every gap of a track, the one to its end included, fits the 28 bits of a delta time.
bool gaps_fit(const formats::SmfTrack& track) {
    std::uint32_t now = 0;
    for (const formats::SmfEvent& e : track.events) {
        if (e.time >= now && e.time - now > 0x0FFF'FFFFu) return false;
        now = std::max(now, e.time);
    }
    return !(track.end_time > now && track.end_time - now > 0x0FFF'FFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    formats::SmfFile file;
    try {
        file = formats::read_smf(std::span<const std::uint8_t>{bytes, size});
    } catch (const formats::SmfError&) {
        return 0;
    }
    bool all_fit = true;
    for (const formats::SmfTrack& t : file.tracks) all_fit = all_fit && gaps_fit(t);
    std::vector<std::uint8_t> written;
    try {
        written = formats::write_smf(file);
    } catch (const formats::SmfError&) {
        FUZZ_CHECK(!all_fit, "the writer refuses only gaps too long for a delta");
        return 0;
    }
    FUZZ_CHECK(all_fit, "the writer refuses a gap too long for a delta");
    formats::SmfFile again;
    try {
        again = formats::read_smf(written);
    } catch (const formats::SmfError& e) {
        FUZZ_CHECK(false, e.what());
    }
    FUZZ_CHECK(again.division == file.division, "division survives a write");
    FUZZ_CHECK(again.tracks.size() == file.tracks.size(), "tracks survive a write");
    for (std::size_t t = 0; t < file.tracks.size(); ++t)
        FUZZ_CHECK(same_events(file.tracks[t], again.tracks[t]), "events survive a write");
    return 0;
}

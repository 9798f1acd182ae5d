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

bool same_events(const midi::SmfTrack& a, const midi::SmfTrack& b) {
    if (a.events.size() != b.events.size()) return false;
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        const midi::SmfEvent& x = a.events[i];
        const midi::SmfEvent& y = b.events[i];
        if (x.time != y.time || x.status != y.status || x.meta_type != y.meta_type || x.data != y.data) return false;
    }
    return true;
}

// Whether every gap of a track, the one to its end included, fits the 28 bits of a delta time.
bool gaps_fit(const midi::SmfTrack& track) {
    std::uint32_t now = 0;
    for (const midi::SmfEvent& e : track.events) {
        if (e.time >= now && e.time - now > 0x0FFF'FFFFu) return false;
        now = std::max(now, e.time);
    }
    return !(track.end_time > now && track.end_time - now > 0x0FFF'FFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    midi::SmfFile file;
    try {
        file = midi::read_smf(std::span<const std::uint8_t>{bytes, size});
    } catch (const midi::SmfError&) {
        return 0;
    }
    bool all_fit = true;
    for (const midi::SmfTrack& t : file.tracks) all_fit = all_fit && gaps_fit(t);
    std::vector<std::uint8_t> written;
    try {
        written = midi::write_smf(file);
    } catch (const midi::SmfError&) {
        FUZZ_CHECK(!all_fit, "the writer refuses only gaps too long for a delta");
        return 0;
    }
    FUZZ_CHECK(all_fit, "the writer refuses a gap too long for a delta");
    midi::SmfFile again;
    try {
        again = midi::read_smf(written);
    } catch (const midi::SmfError& e) {
        FUZZ_CHECK(false, e.what());
    }
    FUZZ_CHECK(again.division == file.division, "division survives a write");
    FUZZ_CHECK(again.tracks.size() == file.tracks.size(), "tracks survive a write");
    for (std::size_t t = 0; t < file.tracks.size(); ++t)
        FUZZ_CHECK(same_events(file.tracks[t], again.tracks[t]), "events survive a write");
    return 0;
}

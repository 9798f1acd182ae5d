#include "player/play_tune.h"

#include <cstdio>

namespace player {
namespace {

// Between a start (or the driver's restart) and the tune's first dispatch, its slot is active
// with last_time 0; any dispatch that leaves the tune playing moves last_time past 0. So a slot
// of the tune in that state right after a tick means the driver restarted it in that tick.
bool restarted_in_last_tick(const driver::MusicDriver& music, std::uint8_t tune) {
    for (const auto& slot : music.tune_slots)
        if (slot.active && slot.tune == tune && slot.last_time == 0) return true;
    return false;
}

}  // namespace

std::string ReadPastEnd::message() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "reads past the end of the file (%u bytes); stopped there", file_size);
    return buf;
}

std::optional<std::uint32_t> offset_read_past_end(Rig& rig, std::uint8_t tune) {
    const std::uint32_t end = static_cast<std::uint32_t>(rig.loaded_bytes());
    const std::uint16_t base = rig.block_address().off;
    for (const auto& slot : rig.music().tune_slots) {
        if (!slot.active || slot.tune != tune) continue;
        const std::uint16_t tracks = driver::MusicDriver::tracks_in_play(slot.track_count);
        for (std::uint16_t i = 0; i < tracks; ++i) {
            // An ended track reads no more; an open one has read every byte before its position.
            if (slot.track_status[i] == driver::kTrackEnded || slot.track_pos[i] == 0) continue;
            const auto last = static_cast<std::uint16_t>(slot.track_pos[i] - 1);
            const auto at = static_cast<std::uint16_t>(slot.packing ? driver::kPackedCodesAt + (last >> 1) : last);
            // Counted without the 16-bit wrap: a tune near the block's top that runs past
            // 0xFFFF reads on from the segment's start, which is past the file too.
            const std::uint32_t offset = std::uint32_t{slot.data_offset} + at - base;
            if (offset >= end) return offset;
        }
    }
    return std::nullopt;
}

PlayOutcome play_tune(Rig& rig, const PlayRequest& request, const AfterTick& after_tick) {
    PlayOutcome out;
    // Without a board the cold start fails, yet the block is recorded and tunes play on
    // (silently): the timing is the same, which is all some callers want.
    rig.init(0);
    out.start_time = rig.clock().now();
    const auto tune_byte = static_cast<std::uint8_t>(request.tune | (request.repeat ? 0x80 : 0));
    if (!rig.start(tune_byte, request.voice_base)) throw StartRefused{};
    for (;;) {
        const pc::PitTime t = rig.next_tick_time();
        if (t > request.limit) {
            out.how = PlayEnd::limit;
            out.end_tick = rig.ticks();
            out.end_time = request.limit;
            return out;
        }
        rig.tick();
        if (const auto past = offset_read_past_end(rig, request.tune)) throw ReadPastEnd{*past, static_cast<std::uint32_t>(rig.loaded_bytes())};
        const bool restarted = request.repeat && restarted_in_last_tick(rig.music(), request.tune);
        if (after_tick) after_tick(t, restarted);
        if (request.repeat) {
            if (!restarted) continue;
            out.restarts.push_back(t);
            if (out.restarts.size() < request.plays) continue;
            rig.stop(request.tune);
            out.how = PlayEnd::plays_done;
        } else {
            if (rig.playing(request.tune)) continue;
            out.how = PlayEnd::finished;
        }
        out.end_tick = rig.ticks();
        out.end_time = t;
        return out;
    }
}

}  // namespace player

namespace player {

PlayOutcome dry_run(std::span<const std::uint8_t> block, const PlayRequest& request) {
    Rig rig{false};
    rig.load_block_bytes(block);
    return play_tune(rig, request, nullptr);
}

}  // namespace player

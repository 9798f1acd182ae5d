// The playback clock: each update counts every playing slot down by one driver tick; a slot
// whose countdown runs out dispatches every event due at that MIDI time, merges its tracks by
// earliest next event, and starts the next countdown in 16.16 driver ticks.
#include "driver/music_driver.h"

namespace driver {
namespace {

// Delays longer than this in timer clocks do not fit a 16-bit count of driver ticks.
constexpr std::uint64_t kLongestDelay = std::uint64_t{0x10000} * kPeriodsPerDriverTick;

}  // namespace

void MusicDriver::UPDATE_TUNE() {
    for (std::size_t n = 0; n < tune_slots.size(); ++n) UPDATE_SLOT(n);
}

void MusicDriver::UPDATE_SLOT(std::size_t slot_number) {
    TuneSlot& slot = tune_slots[slot_number];
    if (slot.active == 0) return;
    slot.timeout_ticks = static_cast<std::uint16_t>(slot.timeout_ticks - 1);
    if (slot.timeout_ticks == 0) TEST_EVENT(slot);
}

std::uint32_t MusicDriver::delay_in_driver_ticks(std::uint16_t delay, std::uint16_t tick_factor) {
    const std::uint32_t periods = std::uint32_t{delay} * tick_factor;
    if (periods >= kLongestDelay) return 0xFFFF'0000;  // held at 65,535 whole ticks
    std::uint32_t whole = periods / kPeriodsPerDriverTick;
    std::uint32_t frac = ((periods % kPeriodsPerDriverTick) << 16) / kPeriodsPerDriverTick;
    if (whole == 0) {
        // Anything shorter than a tick waits exactly one; its fraction is dropped.
        whole = 1;
        frac = 0;
    }
    return (whole << 16) | frac;
}

void MusicDriver::TEST_EVENT(TuneSlot& slot) {
    const std::uint16_t delay = DO_EVENT(slot);
    if (slot.finished != 0 && slot.repeat != 0) {
        // The slot is free again, so the restart lands in it or in an earlier free one and is
        // not visited again in this tick.
        START_TUNE(static_cast<std::uint8_t>(slot.tune | 0x80), slot.voice_base);
        return;
    }
    STARTTIMEOUT(slot, delay_in_driver_ticks(delay, slot.tick_factor));
}

void MusicDriver::STARTTIMEOUT(TuneSlot& slot, std::uint32_t delay) {
    const std::uint64_t sum = ((std::uint64_t{slot.timeout_ticks} << 16) | slot.timeout_frac) + delay;
    const std::uint64_t whole = sum >> 16;
    slot.timeout_ticks = whole > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(whole);
    slot.timeout_frac = static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::uint16_t MusicDriver::DO_EVENT(TuneSlot& slot) {
    if (slot.active == 0) return 1;
    for (unsigned dispatched = 1;; ++dispatched) {
        std::uint16_t& pos = *slot.cur_pos_ptr;
        const std::uint8_t byte = GET_BYTE_BX(slot, pos);
        if (byte >= 0x80) {
            *slot.cur_status_ptr = byte;
            pos = static_cast<std::uint16_t>(pos + 1);
        }
        const std::uint8_t status = *slot.cur_status_ptr;
        if (status == 0xF0 || status == 0xF7) SYSEX_EVENT(slot);
        else if (status == 0xFF) META_EVENT(slot);
        else MIDI_EVENT(slot, status);

        const auto delay = static_cast<std::uint16_t>(GET_NEXT_DELAY(slot));
        if (delay != 0) return delay;
        if (slot.finished != 0) return 1;
        // Events at one MIDI time go on; a block that never moves time on is cut off here.
        if (dispatched == kMaxEventsPerDispatch) return 1;
    }
}

std::uint32_t MusicDriver::GET_NEXT_DELAY(TuneSlot& slot) {
    const std::uint16_t c = slot.cur_track;
    if (slot.track_status[c] == kTrackEnded) {
        slot.track_time[c] = kTrackEndedTime;
    } else {
        const std::uint32_t delta = GET_LENGTH(slot);
        slot.track_time[c] = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.track_time[c]) + delta);
    }

    std::uint16_t best = 0;
    const std::uint16_t tracks = tracks_in_play(slot.track_count);
    for (std::uint16_t k = 1; k < tracks; ++k) {
        if (slot.track_time[k] < slot.track_time[best] && slot.track_status[k] != kTrackEnded) best = k;
    }
    if (slot.track_status[best] == kTrackEnded) {
        slot.finished = 1;
        slot.active = 0;
        return 0;
    }
    const auto delay = static_cast<std::uint32_t>(slot.track_time[best]) - static_cast<std::uint32_t>(slot.last_time);
    slot.last_time = slot.track_time[best];
    slot.cur_track = best;
    slot.cur_pos_ptr = &slot.track_pos[best];
    slot.cur_status_ptr = &slot.track_status[best];
    return delay;
}

}  // namespace driver

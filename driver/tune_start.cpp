// Tune start: take the first free slot, walk the tune's header and track chunks, read each
// track's first delta time and arm a countdown of one driver tick.
#include <algorithm>

#include "driver/music_driver.h"

namespace driver {

std::uint16_t MusicDriver::tracks_in_play(std::uint16_t track_count) {
    // Track 0 always; then on while the index is below the count taken as signed; never past
    // the slot's room (a tune with more tracks plays its first sixteen).
    const auto count = static_cast<std::int16_t>(track_count);
    if (count <= 1) return 1;
    return static_cast<std::uint16_t>(std::min<int>(count, kMaxTracks));
}

std::uint8_t MusicDriver::block_byte(std::uint16_t offset) const {
    return memory_.read8(tune_block_addr.plus(offset));
}

bool MusicDriver::START_TUNE(std::uint8_t tune_byte, std::uint8_t voice_base) {
    const auto tune = static_cast<std::uint8_t>(tune_byte & 0x7F);
    if (tune >= block_byte(0)) return false;
    const std::uint16_t entry = memory_.read16(tune_block_addr.plus(static_cast<std::uint16_t>(2 + 2 * tune)));
    const auto data_offset = static_cast<std::uint16_t>(tune_block_addr.off + entry);

    auto free_slot = std::find_if(tune_slots.begin(), tune_slots.end(), [](const TuneSlot& s) { return s.active == 0; });
    if (free_slot == tune_slots.end()) return false;

    TuneSlot& slot = *free_slot;
    slot = TuneSlot{};
    slot.tune = tune;
    slot.repeat = static_cast<std::uint8_t>(tune_byte & 0x80);
    slot.data_segment = tune_block_addr.seg;
    slot.data_offset = data_offset;
    const std::uint8_t first = memory_.read8(pc::FarPtr{slot.data_segment, slot.data_offset});
    slot.packing = (first == kPackedMarkImageAt0 || first == kPackedMarkImageAt1) ? first : std::uint8_t{0};
    MIDI_PLAY(static_cast<std::size_t>(free_slot - tune_slots.begin()), voice_base);
    return true;
}

void MusicDriver::MIDI_PLAY(std::size_t slot_number, std::uint8_t voice_base) {
    TuneSlot& slot = tune_slots[slot_number];
    slot.voice_base = voice_base;
    const std::uint16_t start = slot.packing == kPackedMarkImageAt1 ? 1 : 0;
    SETUP_DATA(slot, start);
    START_MELO(slot);
}

void MusicDriver::SETUP_DATA(TuneSlot& slot, std::uint16_t start_pos) {
    slot.last_time = 0;
    slot.cur_track = 0;
    const auto header_length = static_cast<std::uint16_t>(GET_LONG(slot, static_cast<std::uint16_t>(start_pos + 4)));
    slot.track_count = GET_WORD(slot, static_cast<std::uint16_t>(start_pos + 10));
    slot.division = GET_WORD(slot, static_cast<std::uint16_t>(start_pos + 12));
    SETUP_TRACKS(slot, slot.track_count, static_cast<std::uint16_t>(start_pos + 8 + header_length));
    const std::uint16_t tracks = tracks_in_play(slot.track_count);
    for (std::uint16_t k = 0; k < tracks; ++k) {
        slot.cur_pos_ptr = &slot.track_pos[k];
        slot.track_time[k] = static_cast<std::int32_t>(GET_LENGTH(slot));
        slot.track_status[k] = GET_BYTE_BX(slot, slot.track_pos[k]);
    }
}

void MusicDriver::SETUP_TRACKS(TuneSlot& slot, std::uint16_t track_count, std::uint16_t first_chunk) {
    const std::uint16_t tracks = tracks_in_play(track_count);
    std::uint16_t chunk = first_chunk;
    for (std::uint16_t k = 0; k < tracks; ++k) {
        const auto length = static_cast<std::uint16_t>(GET_LONG(slot, static_cast<std::uint16_t>(chunk + 4)));
        slot.track_pos[k] = static_cast<std::uint16_t>(chunk + 8);
        chunk = static_cast<std::uint16_t>(chunk + 8 + length);
    }
}

void MusicDriver::START_MELO(TuneSlot& slot) {
    slot.cur_pos_ptr = &slot.track_pos[0];
    slot.cur_status_ptr = &slot.track_status[0];
    slot.finished = 0;
    SET_TEMPO(slot, kStartTempo, slot.division);
    const std::uint16_t delay = DO_EVENT(slot);  // not active yet: gives 1
    slot.timeout_frac = 0;
    slot.timeout_ticks = 0;
    STARTTIMEOUT(slot, std::uint32_t{delay} << 16);
    slot.active = 1;
}

}  // namespace driver

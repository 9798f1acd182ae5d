// Tune events: channel events become FM voice operations; system exclusive is skipped; meta
// events give end of track, tempo and the board's own sequencer event (timbre, mode, bend range).
#include "driver/music_driver.h"

namespace driver {
namespace {

constexpr std::uint16_t kVoicesDriven = 11;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaSequencer = 0x7F;
constexpr std::uint16_t kCodeTimbre = 1;
constexpr std::uint16_t kCodeMode = 2;
constexpr std::uint16_t kCodePitchRange = 3;

std::uint16_t advanced(std::uint16_t pos, std::uint32_t by) { return static_cast<std::uint16_t>(pos + by); }

}  // namespace

void MusicDriver::MIDI_EVENT(TuneSlot& slot, std::uint8_t status) {
    const unsigned kind = (status >> 4) & 7u;
    const auto voice = static_cast<std::uint8_t>((status & 15) + slot.voice_base);
    std::uint16_t& pos = *slot.cur_pos_ptr;
    if (voice < kVoicesDriven) {
        const std::uint8_t d1 = GET_BYTE_BX(slot, pos);
        const std::uint8_t d2 = GET_BYTE_BX(slot, advanced(pos, 1));
        switch (kind) {
        case 0: fm_.NOTEOFF(voice); break;
        case 1: MYNOTEON(voice, d1, d2); break;
        case 2: fm_.SETVOICEVOLUME(voice, d2); break;
        case 5: fm_.SETVOICEVOLUME(voice, d1); break;
        case 6: fm_.SETVOICEPITCH(voice, static_cast<std::uint16_t>((d2 << 7) | d1)); break;
        default: break;  // control change, program change, system messages
        }
    }
    // System messages (kind 7) have no data bytes of their own here: none are skipped.
    if (kind < data_byte_counts.size()) pos = advanced(pos, data_byte_counts[kind]);
}

void MusicDriver::MYNOTEON(std::uint16_t voice, std::uint16_t note, std::uint16_t velocity) {
    if (velocity == 0) {
        fm_.NOTEOFF(voice);
        return;
    }
    fm_.SETVOICEVOLUME(voice, velocity);
    fm_.NOTEOFF(voice);
    fm_.NOTEON(voice, note);
}

void MusicDriver::SYSEX_EVENT(TuneSlot& slot) {
    const std::uint32_t length = GET_LENGTH(slot);
    *slot.cur_pos_ptr = advanced(*slot.cur_pos_ptr, length);
}

void MusicDriver::META_EVENT(TuneSlot& slot) {
    std::uint16_t& pos = *slot.cur_pos_ptr;
    const std::uint8_t type = GET_BYTE_BX(slot, pos);
    if (type == kMetaEndOfTrack) {
        *slot.cur_status_ptr = kTrackEnded;
        return;
    }
    if (type == kMetaTempo) {
        // Always type, length and three bytes, whatever the length byte says.
        const std::uint32_t tempo = (std::uint32_t{GET_BYTE_BX(slot, advanced(pos, 2))} << 16) |
                                    (std::uint32_t{GET_BYTE_BX(slot, advanced(pos, 3))} << 8) |
                                    GET_BYTE_BX(slot, advanced(pos, 4));
        pos = advanced(pos, 5);
        SET_TEMPO(slot, tempo, slot.division);
        return;
    }
    pos = advanced(pos, 1);
    const std::uint32_t length = GET_LENGTH(slot);
    if (type == kMetaSequencer) {
        const std::uint16_t p = pos;
        if (GET_BYTE_BX(slot, p) == 0x00 && GET_BYTE_BX(slot, advanced(p, 1)) == 0x00 &&
            GET_BYTE_BX(slot, advanced(p, 2)) == 0x3F) {
            BOARD_SPECIFIC(slot, GET_WORD(slot, advanced(p, 3)), advanced(p, 5));
        }
    }
    pos = advanced(pos, length);
}

void MusicDriver::BOARD_SPECIFIC(TuneSlot& slot, std::uint16_t code, std::uint16_t payload_pos) {
    const std::uint8_t first = GET_BYTE_BX(slot, payload_pos);
    switch (code) {
    case kCodeTimbre: {
        for (std::uint16_t i = 0; i < timbre_buffer.size(); ++i)
            timbre_buffer[i] = GET_BYTE_BX(slot, advanced(payload_pos, 1u + i));
        fm_.SETVOICETIMBRE(static_cast<std::uint8_t>(first + slot.voice_base), timbre_buffer.data());
        break;
    }
    case kCodeMode: fm_.SETMODE(first); break;
    case kCodePitchRange: fm_.SETPITCHRANGE(first); break;
    default: break;
    }
}

void MusicDriver::SET_TEMPO(TuneSlot& slot, std::uint32_t tempo, std::uint16_t division) {
    if (division == 0) {
        slot.tick_factor = 1;
        return;
    }
    // tempo * 1194 / 1000 in two parts, as the 16-bit driver does it; the sum fits 32 bits for
    // every 24-bit tempo, and 64 bits hold it for any other.
    const std::uint64_t scaled = std::uint64_t{tempo / 1000} * 1194 + (tempo % 1000) * 1194 / 1000;
    const std::uint64_t factor = scaled / division;
    // Too slow a tempo for its division would not fit: it is held at the longest MIDI tick.
    slot.tick_factor = factor > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(factor);
}

}  // namespace driver

// The music driver: nine tune slots playing Standard MIDI File tunes straight out of a tune
// block in real-mode memory, on the FM voice driver.
//
// Callers use one entry, DRIVER_ENTRY, with a request code and its arguments:
//   driver::DriverRequest req{.code = driver::kInitSound, .block_segment = seg};
//   bool failed = music.DRIVER_ENTRY(req);   // req.code is now 0x00 (success) or 0xFE (failure)
// Request 2 (update) is one driver tick; the timer tick issues it 50 times a second.
//
// The other routines are public so that tests and tools can reach each step; they expect what
// the entry provides (interrupts held, one request at a time). All state is in this object, in
// fixed tables; nothing allocates.
#pragma once
#include <array>
#include <cstdint>

#include "driver/fm_voices.h"
#include "pc/interrupt_flag.h"
#include "pc/real_memory.h"

namespace driver {

// Request codes of DRIVER_ENTRY.
inline constexpr std::uint8_t kInitSound = 0;
inline constexpr std::uint8_t kStartTune = 1;
inline constexpr std::uint8_t kUpdateTune = 2;
inline constexpr std::uint8_t kStopTunes = 3;
inline constexpr std::uint8_t kStopTune = 4;
inline constexpr std::uint8_t kCheckTune = 5;
inline constexpr std::uint8_t kSetChanVol = 6;
inline constexpr std::uint8_t kSetChanFreq = 7;

// What the code byte comes back as.
inline constexpr std::uint8_t kRequestSucceeded = 0x00;
inline constexpr std::uint8_t kRequestFailed = 0xFE;

inline constexpr std::size_t kTuneSlotCount = 9;
inline constexpr std::size_t kMaxTracks = 16;
inline constexpr std::uint16_t kBoardPort = 0x388;
inline constexpr std::uint32_t kStartTempo = 416'667;           // microseconds per quarter note
inline constexpr std::uint32_t kPeriodsPerDriverTick = 23'864;  // timer input clocks per update
inline constexpr std::int32_t kTrackEndedTime = 0x7FFF'FFFF;
inline constexpr std::uint8_t kTrackEnded = 0x2F;
inline constexpr std::uint8_t kPackedMarkImageAt0 = 0x43;  // 'C': image from logical byte 0
inline constexpr std::uint8_t kPackedMarkImageAt1 = 0x63;  // 'c': logical byte 0 is a filler
inline constexpr std::uint16_t kPackedCodesAt = 513;       // after the mark and 256 pairs

// The caller's side of a request. Each request reads only its own fields; every field comes
// back as it was passed except code.
struct DriverRequest {
    std::uint8_t code = 0;
    std::uint16_t block_segment = 0;  // 0: the tune block's far address
    std::uint16_t block_offset = 0;
    std::uint8_t init = 0;             // 0: 0 = cold start with board detection
    std::uint8_t tune = 0;             // 1, 4, 5 (for 1: bit 7 is the repeat flag)
    std::uint8_t voice_base = 0;       // 1
    std::uint8_t voice = 0;            // 6, 7
    std::uint8_t volume = 0;           // 6
    std::uint16_t freq_factor = 0;     // 7
    bool operator==(const DriverRequest&) const = default;
};

// One playing tune. All zero when free and unused; START_TUNE zeroes it when it takes it.
struct TuneSlot {
    std::uint16_t tick_factor;                 // timer input clocks per MIDI tick
    std::uint16_t track_count;                 // as the header says; compared signed
    std::uint16_t division;                    // MIDI ticks per quarter note
    std::uint16_t* cur_pos_ptr;                // &track_pos[cur_track]
    std::uint16_t data_offset;                 // tune data's far address: block offset + entry
    std::uint16_t data_segment;
    std::uint8_t* cur_status_ptr;              // &track_status[cur_track]
    std::int32_t last_time;                    // MIDI time of the event dispatched last
    std::uint16_t cur_track;
    std::array<std::uint16_t, kMaxTracks> track_pos;    // logical position of the next unread byte
    std::array<std::int32_t, kMaxTracks> track_time;    // MIDI time of the next event
    std::uint16_t timeout_frac;                         // countdown, 16.16 driver ticks
    std::uint16_t timeout_ticks;
    std::array<std::uint8_t, kMaxTracks> track_status;  // running status; kTrackEnded once ended
    std::uint8_t active;
    std::uint8_t finished;
    std::uint8_t voice_base;
    std::uint8_t packing;  // 0, or the packing mark
    std::uint8_t tune;
    std::uint8_t repeat;   // 0x80 or 0

    bool operator==(const TuneSlot&) const = default;
};

class MusicDriver {
public:
    MusicDriver(FmVoices& fm, pc::RealMemory& memory, pc::InterruptFlag& interrupts)
        : fm_(fm), memory_(memory), interrupts_(interrupts) {}
    MusicDriver(const MusicDriver&) = delete;
    MusicDriver& operator=(const MusicDriver&) = delete;

    // The one entry. Returns the failure flag (true: the request failed).
    bool DRIVER_ENTRY(DriverRequest& request);

    // ---- Requests (entry and requests) ----
    bool INIT_SOUND(std::uint16_t segment, std::uint16_t offset, std::uint8_t init);
    bool STOP_TUNES();
    bool STOP_TUNE(std::uint8_t tune);
    bool CHECK_TUNE(std::uint8_t tune);
    bool SET_CHAN_VOL(std::uint8_t voice, std::uint8_t volume);
    bool SET_CHAN_FREQ(std::uint8_t voice, std::uint16_t factor);

    // ---- Tune data reader ----
    std::uint8_t GET_BYTE_BX(const TuneSlot& slot, std::uint16_t pos) const;
    std::uint16_t GET_WORD(const TuneSlot& slot, std::uint16_t pos) const;
    std::uint32_t GET_LONG(const TuneSlot& slot, std::uint16_t pos) const;
    std::uint32_t GET_LENGTH(TuneSlot& slot) const;

    // ---- Tune events ----
    void MIDI_EVENT(TuneSlot& slot, std::uint8_t status);
    void MYNOTEON(std::uint16_t voice, std::uint16_t note, std::uint16_t velocity);
    void SYSEX_EVENT(TuneSlot& slot);
    void META_EVENT(TuneSlot& slot);
    void BOARD_SPECIFIC(TuneSlot& slot, std::uint16_t code, std::uint16_t payload_pos);
    static void SET_TEMPO(TuneSlot& slot, std::uint32_t tempo, std::uint16_t division);

    // ---- Tune start ----
    bool START_TUNE(std::uint8_t tune_byte, std::uint8_t voice_base);
    void MIDI_PLAY(std::size_t slot_number, std::uint8_t voice_base);
    void SETUP_DATA(TuneSlot& slot, std::uint16_t start_pos);
    void SETUP_TRACKS(TuneSlot& slot, std::uint16_t track_count, std::uint16_t first_chunk);
    void START_MELO(TuneSlot& slot);

    // ---- Playback clock and scheduling ----
    void UPDATE_TUNE();
    void UPDATE_SLOT(std::size_t slot_number);
    void TEST_EVENT(TuneSlot& slot);
    std::uint16_t DO_EVENT(TuneSlot& slot);
    std::uint32_t GET_NEXT_DELAY(TuneSlot& slot);
    static void STARTTIMEOUT(TuneSlot& slot, std::uint32_t delay);
    // The 16.16 driver-tick count of a delay in MIDI ticks (TEST_EVENT's conversion).
    static std::uint32_t delay_in_driver_ticks(std::uint16_t delay, std::uint16_t tick_factor);

    // Tracks a slot walks: the header's count, at least one and at most kMaxTracks.
    static std::uint16_t tracks_in_play(std::uint16_t track_count);

    // ---- Driver data ----
    std::array<TuneSlot, kTuneSlotCount> tune_slots{};
    pc::FarPtr tune_block_addr{};
    static constexpr std::array<std::uint16_t, 7> data_byte_counts = {2, 2, 2, 2, 1, 1, 2};
    std::array<std::uint16_t, fm::kTimbreWords> timbre_buffer{};
    // The real-mode driver switches to this private stack for every request. On the host each
    // request runs on the calling thread's stack; the area is kept so the data is complete.
    std::array<std::uint8_t, 256> driver_stack{};

    // Whether a request 0 has recorded a block, and whether a cold one has run.
    bool block_recorded() const { return block_recorded_; }
    bool cold_started() const { return cold_started_; }

    // A bound on one dispatch, so a malformed block cannot hold the timer interrupt for long.
    static constexpr unsigned kMaxEventsPerDispatch = 4096;

private:
    bool run_request(const DriverRequest& request);
    std::uint8_t block_byte(std::uint16_t offset) const;
    void silence_all_voices();

    FmVoices& fm_;
    pc::RealMemory& memory_;
    pc::InterruptFlag& interrupts_;
    const DriverRequest* caller_frame_ = nullptr;  // set while a request runs
    bool block_recorded_ = false;
    bool cold_started_ = false;
};

}  // namespace driver

// The driver's one entry and the requests that are neither tune start nor playback.
#include <cassert>

#include "driver/music_driver.h"

namespace driver {
namespace {

constexpr std::uint16_t kVoices = 11;
constexpr std::uint8_t kMelodicVoiceLimit = 9;
constexpr std::uint8_t kPercussiveVoiceLimit = 11;

}  // namespace

bool MusicDriver::DRIVER_ENTRY(DriverRequest& request) {
    // The caller's values are taken first and given back as they came; interrupts stay held
    // for the whole request and come back as the caller had them.
    const DriverRequest saved = request;
    bool ok = false;
    {
        pc::InterruptsHeld held{interrupts_};
        // One request at a time: the driver has one saved caller frame, so a request made from
        // inside another is a fault of the caller.
        assert(caller_frame_ == nullptr && "music driver entered from inside a request");
        if (caller_frame_ == nullptr) {
            caller_frame_ = &saved;
            ok = run_request(saved);
            caller_frame_ = nullptr;
        }
    }
    request = saved;
    request.code = ok ? kRequestSucceeded : kRequestFailed;
    return !ok;
}

bool MusicDriver::run_request(const DriverRequest& r) {
    switch (r.code) {
    case kInitSound: return INIT_SOUND(r.block_segment, r.block_offset, r.init);
    case kStartTune: return block_recorded_ && START_TUNE(r.tune, r.voice_base);
    case kUpdateTune: UPDATE_TUNE(); return true;
    case kStopTunes: return STOP_TUNES();
    case kStopTune: return block_recorded_ && STOP_TUNE(r.tune);
    case kCheckTune: return block_recorded_ && CHECK_TUNE(r.tune);
    case kSetChanVol: return SET_CHAN_VOL(r.voice, r.volume);
    case kSetChanFreq: return SET_CHAN_FREQ(r.voice, r.freq_factor);
    default: return false;
    }
}

void MusicDriver::silence_all_voices() {
    for (std::uint16_t v = 0; v < kVoices; ++v) {
        fm_.SETVOICEVOLUME(v, 0);
        fm_.NOTEOFF(v);
    }
}

bool MusicDriver::INIT_SOUND(std::uint16_t segment, std::uint16_t offset, std::uint8_t init) {
    // A warm start needs the board's port, which only a cold start gives the FM driver.
    if (init != 0 && !cold_started_) return false;
    tune_block_addr = pc::FarPtr{segment, offset}.normalized();
    block_recorded_ = true;
    if (init == 0) {
        cold_started_ = true;
        if (!fm_.SOUNDCOLDINIT(kBoardPort)) return false;
    }
    silence_all_voices();
    for (TuneSlot& slot : tune_slots) slot.active = 0;
    return true;
}

bool MusicDriver::STOP_TUNES() {
    if (!cold_started_) return false;
    silence_all_voices();
    for (TuneSlot& slot : tune_slots) slot.active = 0;
    return true;
}

bool MusicDriver::STOP_TUNE(std::uint8_t tune) {
    if (tune >= block_byte(0)) return false;
    bool stopped = false;
    for (TuneSlot& slot : tune_slots) {
        if (slot.active != 0 && slot.tune == tune) {
            slot.active = 0;
            stopped = true;
        }
    }
    return stopped;
}

bool MusicDriver::CHECK_TUNE(std::uint8_t tune) {
    if (tune >= block_byte(0)) return false;
    for (const TuneSlot& slot : tune_slots)
        if (slot.active != 0 && slot.tune == tune) return true;
    return false;
}

bool MusicDriver::SET_CHAN_VOL(std::uint8_t voice, std::uint8_t volume) {
    if (voice >= (fm_.percussive_mode() ? kPercussiveVoiceLimit : kMelodicVoiceLimit)) return false;
    fm_.set_channel_volume(voice, volume);
    return true;
}

bool MusicDriver::SET_CHAN_FREQ(std::uint8_t voice, std::uint16_t factor) {
    if (voice >= (fm_.percussive_mode() ? kPercussiveVoiceLimit : kMelodicVoiceLimit)) return false;
    fm_.set_channel_frequency(voice, factor);
    return true;
}

}  // namespace driver

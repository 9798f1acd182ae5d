// Plays one tune live: the rig's driver, ticked on the clock that the host's sound gives it
// (the audio device's demand, or the host's clock when there is no device), as the tester does.
// Ends when the tune has finished and its release has faded, at a time limit, or on a signal,
// and then stops all tunes so that nothing is left sounding.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "host/audio_host.h"
#include "player/rig.h"

namespace tuneblk {

struct LivePlayRequest {
    std::uint8_t tune = 0;
    bool repeat = false;
    std::uint8_t voice_base = 0;
    std::optional<pc::PitTime> limit;  // --seconds, as PIT time from the start
    // After the tune finishes: the output counts as faded once it has been silent this long,
    // and the wait for that ends after at most max_tail.
    pc::PitTime quiet = pc::kPitHz / 10;
    pc::PitTime max_tail = pc::PitTime{5} * pc::kPitHz;
};

enum class LivePlayEnd { faded, limit, signal };

struct LivePlayStatus {
    pc::PitTime elapsed = 0;  // since the start request
    std::uint64_t ticks = 0;
    bool playing = false;
};

struct LivePlayOutcome {
    LivePlayEnd how = LivePlayEnd::faded;
    int signo = 0;
    std::uint64_t ticks = 0;
    pc::PitTime elapsed = 0;
};

// The block must be loaded; sound must be hung on the rig's chip and clock. status is called
// after every tick. Throws StartRefused (player/play_tune.h) when the driver will not start it.
LivePlayOutcome live_play(Rig& rig, pc::AudioHost& sound, const LivePlayRequest& request,
                          const std::function<void(const LivePlayStatus&)>& status);

}  // namespace tuneblk

#include "tools/tuneblk/live_play.h"

#include "host/signals.h"
#include "player/play_tune.h"

namespace tuneblk {

LivePlayOutcome live_play(Rig& rig, pc::AudioHost& sound, const LivePlayRequest& request,
                          const std::function<void(const LivePlayStatus&)>& status) {
    // Without a board the cold start fails, yet the tune is timed as usual (silently).
    rig.init(0);
    const pc::PitTime start = rig.clock().now();
    const auto tune_byte = static_cast<std::uint8_t>(request.tune | (request.repeat ? 0x80 : 0));
    if (!rig.start(tune_byte, request.voice_base)) throw StartRefused{};

    LivePlayOutcome out;
    std::optional<pc::PitTime> finished_at;
    const pc::PitTime quiet_samples = request.quiet / pc::kPitPeriodsPerChipSample;
    for (;;) {
        const pc::PitTime t = rig.next_tick_time();
        if (request.limit && t - start > *request.limit) {
            out.how = LivePlayEnd::limit;
            break;
        }
        const pc::Wake woke = sound.pacer().wait_until(rig.clock(), t, -1);
        if (woke == pc::Wake::kSignal || pc::host_signals::pending()) {
            out.how = LivePlayEnd::signal;
            out.signo = pc::host_signals::pending();
            break;
        }
        if (woke != pc::Wake::kTick) continue;
        rig.tick();
        const bool playing = rig.playing(request.tune);
        if (!playing && !finished_at) finished_at = t;
        if (status) status(LivePlayStatus{t - start, rig.ticks(), playing});
        if (finished_at && (sound.quiet_samples() >= quiet_samples || t - *finished_at >= request.max_tail)) {
            out.how = LivePlayEnd::faded;
            break;
        }
    }
    // A clean stop: every note keyed off at this moment, its release left to the device's queue.
    rig.stop_all();
    out.ticks = rig.ticks();
    out.elapsed = rig.clock().now() - start;
    return out;
}

}  // namespace tuneblk

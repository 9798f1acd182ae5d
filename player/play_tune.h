// Plays one tune of a loaded block on the rig, tick by tick, as the tester would: cold start,
// start request, update requests on the virtual clock. It knows when the tune ends, when a
// repeating tune is restarted by the driver, and when a time limit is reached.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/port_bus.h"
#include "player/rig.h"

namespace player {

// A tune runs at most this long when nothing else stops it (a tune that never ends).
inline constexpr pc::PitTime kPlayCap = pc::PitTime{3600} * pc::kPitHz;

struct PlayRequest {
    std::uint8_t tune = 0;  // 0..127
    bool repeat = false;    // started with the repeat flag: the driver restarts it itself
    unsigned plays = 1;     // a repeating tune stops at the restart that would begin play plays + 1
    std::uint8_t voice_base = 0;
    pc::PitTime limit = kPlayCap;  // never played past this time
};

enum class PlayEnd { finished, plays_done, limit };

struct PlayOutcome {
    PlayEnd how = PlayEnd::finished;
    std::uint64_t end_tick = 0;         // the tick in which it ended (finish or last restart)
    pc::PitTime end_time = 0;           // that tick's time, or the limit
    pc::PitTime start_time = 0;         // when the start request was made
    std::vector<pc::PitTime> restarts;  // times of the ticks in which the driver restarted it
};

// A failed start: the driver refused the start request.
struct StartRefused {};

// The tune read beyond the end of the block's file (into the zeros the tester also plays as
// events without end): the tools stop there instead of playing on for the hour.
struct ReadPastEnd {
    std::uint32_t offset;     // a block offset read, at or past the file's size
    std::uint32_t file_size;  // the bytes loaded
    unsigned tune = 0;        // the tune that read it
    std::string message() const;
};

// The block offset beyond the loaded file that a track of the tune has read, if any.
std::optional<std::uint32_t> offset_read_past_end(Rig& rig, std::uint8_t tune);

// Cold start and start request, then ticks until the tune ends, its plays are done or the limit
// is reached. after_tick runs after every tick with the tick's time and whether the driver
// restarted the tune in it (to feed the chip's output, to mark a loop). Throws StartRefused when
// the start request fails, ReadPastEnd when the tune reads beyond the block's file.
using AfterTick = std::function<void(pc::PitTime t, bool restarted)>;
PlayOutcome play_tune(Rig& rig, const PlayRequest& request, const AfterTick& after_tick);

// The time at which a tick starts: its update request runs from there.
inline pc::PitTime tick_time(std::uint64_t tick) { return tick * pc::kPitPeriodsPerDriverTick; }

// Follows the chip's address/data protocol on its two ports and hands on each register write.
class RegisterTap final : public pc::PortWriteObserver {
public:
    using Handler = std::function<void(std::uint8_t reg, std::uint8_t value, pc::PitTime t)>;
    explicit RegisterTap(Handler handler, std::uint16_t base = 0x388) : handler_(std::move(handler)), base_(base) {}
    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override {
        if (port == base_) address_ = value;
        else if (port == base_ + 1) handler_(address_, value, now);
    }

private:
    Handler handler_;
    std::uint16_t base_;
    std::uint8_t address_ = 0;
};

}  // namespace player

namespace player {

// Plays the tune without a chip (no sound is made, the timing is the same): how long it runs.
PlayOutcome dry_run(std::span<const std::uint8_t> block, const PlayRequest& request);

}  // namespace player

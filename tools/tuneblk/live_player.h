// tuneblk play as a player: the tunes of a block, live through the host's sound, with keys to
// pause, restart, seek, and move between tunes, and a view of what plays.
//
// Every jump (a restart, a seek, another tune) builds a fresh machine and replays the tune on
// it silently, tick by tick and sample by sample, up to the target: what plays from there is
// exactly what a render of the tune has at that place. The host's sound then takes its output
// from the new chip without a break in the device's stream.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio_options.h"
#include "host/serial_opl.h"
#include "pc/clock.h"
#include "player/player.h"

namespace tuneblk {

// Where keys come from: a terminal in raw mode (fd to wait on, -1 when none or ended; next
// hands out what DOS would read: characters, and 0 then a scan code for cursor keys).
struct PlayerKeys {
    std::function<int()> fd;
    std::function<bool(std::uint8_t&)> next;
};

enum class PlayerDisplay { none, line, screen };

struct PlayerSetup {
    std::string block_name;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> tunes;  // the block's playable tunes, in order
    std::size_t first = 0;            // where in tunes to begin
    bool repeat = false;
    std::uint8_t voice_base = 0;
    std::optional<pc::PitTime> limit;  // --seconds, for each tune
    bool list = false;                 // when a tune ends, the next one plays
    PlayerDisplay display = PlayerDisplay::none;
    int display_fd = 2;
    PlayerKeys keys;  // fd() -1: no keys
    // A chip board that follows the machine that plays (after a jump: the new one, from the
    // chip's state there); the caller silences it at the end.
    host::SerialOpl* board = nullptr;
    // After a tune finishes: its output counts as faded once silent this long, and the wait for
    // that ends after at most max_tail.
    pc::PitTime quiet = pc::kPitHz / 10;
    pc::PitTime max_tail = pc::PitTime{5} * pc::kPitHz;
};

enum class PlayerEnd { done, quit, signal };

struct PlayerOutcome {
    PlayerEnd how = PlayerEnd::done;
    int signo = 0;
    std::string summary;  // the host's sound summary (AudioHost::summary), if it played live
};

// Seeking moves by this much.
inline constexpr double kSeekSeconds = 10.0;

// A fresh machine with the block loaded and tune_byte started (start: the start request's
// time), played silently for ticks ticks (fewer when the tune ends first), its chip's samples
// made and dropped up to the clock: the machine a render of the tune has there. Throws
// StartRefused when the driver will not start the tune.
std::unique_ptr<player::Rig> replay_to(std::span<const std::uint8_t> block, std::uint8_t tune_byte, std::uint8_t voice_base,
                               std::uint64_t ticks, pc::PitTime& start);

// Plays until the last tune ends (or the first, without list), a quit key, or a signal. Throws
// StartRefused when the driver will not start a tune, audio::AudioFileError when the recording
// fails.
PlayerOutcome run_player(const PlayerSetup& setup, const host::AudioOptions& audio);

}  // namespace tuneblk

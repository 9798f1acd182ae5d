#include "tools/tuneblk/live_player.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "host/audio_host.h"
#include "host/console_keys.h"
#include "host/signals.h"
#include "tools/tuneblk/level_hold.h"
#include "tools/tuneblk/player_view.h"
#include "player/player.h"

namespace tuneblk {
namespace {

using Steady = std::chrono::steady_clock;

// The view is redrawn this often (and at once after a key).
constexpr auto kRedraw = std::chrono::milliseconds(200);
// A stop's release gets at most this long to fade before the next tune or the end.
constexpr pc::PitTime kFadeLimit = pc::kPitHz;

const std::uint64_t kSeekTicks =
    static_cast<std::uint64_t>(std::llround(kSeekSeconds * pc::kPitHz / pc::kPitPeriodsPerDriverTick));

class Player {
public:
    Player(const PlayerSetup& setup, const host::AudioOptions& audio)
        : s_(setup), audio_mode_(audio.mode), index_(setup.first), lengths_(setup.tunes.size()) {
        rig_ = fresh_rig(tune(), 0, start_);
        follow(*rig_);
        length();
        sound_ = std::make_unique<host::AudioHost>(audio, rig_->chip(), rig_->clock(), false);
        if (s_.display == PlayerDisplay::screen) sound_->keep_notice();
    }

    PlayerOutcome run();

private:
    std::uint8_t tune() const { return s_.tunes[index_]; }
    std::unique_ptr<player::Rig> fresh_rig(std::uint8_t tune, std::uint64_t ticks, pc::PitTime& start);
    void jump(std::size_t index, std::uint64_t ticks);
    // The board takes this machine's chip as it is and follows its bus from here.
    void follow(player::Rig& rig);
    // The tune that ended is followed by the next one, if the list goes on.
    bool next_in_list();
    // Stops all and lets the release fade; false on a signal.
    bool fade_out();
    // Acts on the keys waiting; false when one of them quits.
    bool handle_keys();
    void wait_paused();
    void redraw(bool now);
    const std::optional<double>& length();
    // The view's line on the sound: the device and its underruns, or why there is none.
    std::string sound_text() const;

    const PlayerSetup& s_;
    host::AudioMode audio_mode_;
    std::size_t index_;
    std::unique_ptr<player::Rig> rig_;
    std::unique_ptr<host::AudioHost> sound_;
    pc::PitTime start_ = 0;  // the start request's time on rig_
    std::optional<pc::PitTime> finished_at_;
    bool paused_ = false;
    bool pending_zero_ = false;  // a 0 came: the scan code follows
    std::vector<std::optional<std::optional<double>>> lengths_;
    InPlaceView view_{s_.display_fd};
    LevelHold levels_;
    Steady::time_point last_draw_{};
};

std::unique_ptr<player::Rig> Player::fresh_rig(std::uint8_t tune, std::uint64_t ticks, pc::PitTime& start) {
    return replay_to(s_.block, static_cast<std::uint8_t>(tune | (s_.repeat ? 0x80 : 0)), s_.voice_base, ticks, start);
}

void Player::jump(std::size_t index, std::uint64_t ticks) {
    // The replay takes a while (a render's time to the target): the device waits meanwhile
    // rather than run dry and count underruns that no stall of the machine caused.
    if (!paused_) sound_->pause(true);
    pc::PitTime start = 0;
    std::unique_ptr<player::Rig> rig;
    try {
        rig = fresh_rig(s_.tunes[index], ticks, start);
    } catch (...) {
        if (!paused_) sound_->pause(false);
        throw;
    }
    sound_->rebind(rig->chip(), rig->clock());
    if (s_.board) rig_->bus().remove_observer(*s_.board);
    follow(*rig);
    rig_ = std::move(rig);
    start_ = start;
    index_ = index;
    finished_at_.reset();
    length();  // the tune's length comes from a run of its own
    levels_.reset();
    if (!paused_) sound_->pause(false);
    redraw(true);
}

void Player::follow(player::Rig& rig) {
    if (!s_.board) return;
    s_.board->load_registers(rig.chip().registers(), rig.clock().now());
    rig.bus().add_observer(*s_.board);
}

bool Player::next_in_list() {
    if (!s_.list || index_ + 1 >= s_.tunes.size()) return false;
    jump(index_ + 1, 0);
    return true;
}

bool Player::fade_out() {
    rig_->stop_all();
    const pc::PitTime end = rig_->clock().now() + kFadeLimit;
    while (sound_->quiet_samples() < s_.quiet / pc::kPitPeriodsPerChipSample && rig_->clock().now() < end) {
        const pc::PitTime t = rig_->clock().now() + pc::kPitPeriodsPerDriverTick;
        if (sound_->pacer().wait_until(rig_->clock(), t, -1) == pc::Wake::kSignal || host::host_signals::pending())
            return false;
    }
    return true;
}

bool Player::handle_keys() {
    std::uint8_t c = 0;
    bool any = false;
    while (s_.keys.next && s_.keys.next(c)) {
        any = true;
        if (pending_zero_) {
            pending_zero_ = false;
            const std::uint64_t now = rig_->ticks();
            if (c == host::scan::kLeft) jump(index_, now > kSeekTicks ? now - kSeekTicks : 0);
            else if (c == host::scan::kRight) jump(index_, now + kSeekTicks);
            continue;
        }
        switch (c) {
        case 0: pending_zero_ = true; break;
        case 'q': case 'Q': case 0x1B: return false;
        case ' ':
            paused_ = !paused_;
            sound_->pause(paused_);
            // The board's held notes would sound on through a pause: it is silenced, and given
            // the chip's state again on resuming.
            if (s_.board && paused_) s_.board->silence();
            else if (s_.board) s_.board->load_registers(rig_->chip().registers(), rig_->clock().now());
            break;
        case 'r': case 'R': jump(index_, 0); break;
        case 'n': case 'N': jump((index_ + 1) % s_.tunes.size(), 0); break;
        case 'p': case 'P': jump((index_ + s_.tunes.size() - 1) % s_.tunes.size(), 0); break;
        default: break;
        }
    }
    if (any) redraw(true);
    return true;
}

void Player::wait_paused() {
    const int key_fd = s_.keys.fd ? s_.keys.fd() : -1;
    pollfd fds[2] = {{key_fd, POLLIN, 0}, {host::host_signals::wake_fd(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(kRedraw.count()));
}

const std::optional<double>& Player::length() {
    auto& known = lengths_[index_];
    if (!known) {
        const player::PlayOutcome o = player::dry_run(s_.block, player::PlayRequest{.tune = tune(), .repeat = s_.repeat});
        known = o.how == player::PlayEnd::limit ? std::nullopt
                                        : std::optional<double>(static_cast<double>(o.end_time - o.start_time) / pc::kPitHz);
    }
    return *known;
}

void Player::redraw(bool now) {
    if (s_.display == PlayerDisplay::none) return;
    const auto t = Steady::now();
    if (!now && t - last_draw_ < kRedraw) return;
    last_draw_ = t;
    PlayerScreen screen;
    screen.block = s_.block_name;
    screen.tune = tune();
    screen.position = static_cast<unsigned>(index_);
    screen.count = static_cast<unsigned>(s_.tunes.size());
    screen.repeat = s_.repeat;
    screen.elapsed = static_cast<double>(rig_->clock().now() - start_) / pc::kPitHz;
    screen.total = length();
    screen.state = paused_ ? PlayerState::paused : finished_at_ ? PlayerState::finished : PlayerState::playing;
    // The release after the end is not more of the tune.
    if (finished_at_ && screen.total) screen.elapsed = std::min(screen.elapsed, *screen.total);
    if (s_.display == PlayerDisplay::line) {
        view_.draw_line(status_line(screen));
        return;
    }
    screen.percussive = (rig_->chip().registers()[0xBD] & 0x20) != 0;
    screen.voices = read_voices(rig_->chip());
    levels_.frame(screen.voices);
    screen.sound = sound_text();
    view_.draw(screen_lines(screen));
}

std::string Player::sound_text() const {
    if (const audio::SdlOutput* device = sound_->device()) {
        std::string text = "sound: " + device->driver() + ", " + std::to_string(device->rate()) + " Hz";
        if (device->driver() == "dummy" || device->driver() == "disk") text += " (SDL's stand-in: nothing is heard)";
        if (const audio::LiveStream* stream = sound_->stream(); stream && stream->underruns() > 0)
            text +=
                ", " + std::to_string(stream->underruns()) + (stream->underruns() == 1 ? " underrun" : " underruns");
        return text;
    }
    if (audio_mode_ == host::AudioMode::none) return "sound: none (--audio none)";
    return "sound: none" + (sound_->notice().empty() ? std::string() : ", " + sound_->notice());
}

PlayerOutcome Player::run() {
    PlayerOutcome out;
    // The device opens before the first frame, so that frame can say how the sound goes.
    sound_->start();
    redraw(true);
    for (;;) {
        if (const int signo = host::host_signals::pending()) {
            out.how = PlayerEnd::signal;
            out.signo = signo;
            break;
        }
        redraw(false);
        if (paused_) {
            wait_paused();
            if (!host::host_signals::pending() && !handle_keys()) {
                out.how = PlayerEnd::quit;
                break;
            }
            continue;
        }
        const pc::PitTime t = rig_->next_tick_time();
        if (s_.limit && t - start_ > *s_.limit) {
            if (!fade_out()) continue;  // the signal is taken at the loop's top
            if (next_in_list()) continue;
            out.how = PlayerEnd::done;
            break;
        }
        const int key_fd = s_.keys.fd ? s_.keys.fd() : -1;
        const pc::Wake woke = sound_->pacer().wait_until(rig_->clock(), t, key_fd);
        if (woke == pc::Wake::kSignal) continue;
        if (woke == pc::Wake::kKey) {
            if (!handle_keys()) {
                out.how = PlayerEnd::quit;
                break;
            }
            continue;
        }
        if (woke != pc::Wake::kTick) continue;
        // The levels of the tick that ends, before this one's writes: a drum hit between two
        // frames of the view still shows.
        if (s_.display == PlayerDisplay::screen) levels_.sample(read_voices(rig_->chip()));
        rig_->tick();
        if (const auto past = player::offset_read_past_end(*rig_, tune())) {
            rig_->stop_all();
            view_.finish();
            sound_->finish();
            throw player::ReadPastEnd{*past, static_cast<std::uint32_t>(rig_->loaded_bytes()), tune()};
        }
        if (!rig_->playing(tune()) && !finished_at_) finished_at_ = t;
        if (finished_at_ && (sound_->quiet_samples() >= s_.quiet / pc::kPitPeriodsPerChipSample ||
                             t - *finished_at_ >= s_.max_tail)) {
            if (next_in_list()) continue;
            out.how = PlayerEnd::done;
            break;
        }
    }
    // A clean stop: every note keyed off, its release let fade (not after a signal).
    if (out.how == PlayerEnd::signal) rig_->stop_all();
    else if (!fade_out()) {
        out.how = PlayerEnd::signal;
        out.signo = host::host_signals::pending();
    }
    redraw(true);
    view_.finish();
    sound_->finish();
    out.summary = sound_->summary();
    return out;
}

}  // namespace

std::unique_ptr<player::Rig> replay_to(std::span<const std::uint8_t> block, std::uint8_t tune_byte, std::uint8_t voice_base,
                               std::uint64_t ticks, pc::PitTime& start) {
    auto rig = std::make_unique<player::Rig>();
    rig->load_block_bytes(block);
    // Without a board the cold start fails, yet the tune is timed as usual (silently).
    rig->init(0);
    start = rig->clock().now();
    if (!rig->start(tune_byte, voice_base)) throw player::StartRefused{};
    // The render's own steps: tick after tick, the chip's samples made as the bus reaches them.
    const auto tune = static_cast<std::uint8_t>(tune_byte & 0x7F);
    while (rig->ticks() < ticks && rig->playing(tune)) rig->tick();
    rig->chip().advance_to(rig->clock().now());
    return rig;
}

PlayerOutcome run_player(const PlayerSetup& setup, const host::AudioOptions& audio) {
    Player player(setup, audio);
    return player.run();
}

}  // namespace tuneblk

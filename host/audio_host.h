// The host's sound: where the chip's output goes (device, recording) and how the PC's clock
// moves (the device's demand, the host's clock, or a virtual clock); the options are in
// audio_options.h. Every way of running feeds the chip's output through the same path: output
// level (audio/output_level.h), then the device's queue and the recorder.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/dc_blocker.h"
#include "audio/live_recorder.h"
#include "audio/live_stream.h"
#include "audio/sdl_output.h"
#include "opl/sample_sink.h"
#include "opl/ym3812.h"
#include "host/audio_options.h"
#include "host/audio_pacer.h"
#include "pc/clock.h"
#include "pc/tick_source.h"
#include "host/tick_source_pacers.h"

namespace host {

// The chip's sample rate: one sample every 24 PIT periods.
inline constexpr double kChipRate = static_cast<double>(pc::kPitHz) / pc::kPitPeriodsPerChipSample;

class AudioHost final : private opl::SampleSink, private pc::ClockPacer {
public:
    // Hangs the chip's output on the recorder now, and on the device when the clock is first
    // asked to move (so a run that fails before it starts opens no device and says nothing).
    // headless: the run has a key script. Throws audio::AudioFileError when the --wav file
    // cannot be made.
    AudioHost(const AudioOptions& options, opl::Ym3812& chip, pc::Clock& clock, bool headless);
    ~AudioHost();
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // The pacer for the tick source (or for whatever waits for ticks).
    pc::ClockPacer& pacer() { return *this; }
    // Opens the device (if the options want one) and chooses the clock; done by the first
    // use of the pacer, or earlier by calling it.
    void start();
    // The device plays and drives the clock.
    bool live() const { return device_ != nullptr; }
    // The device pacer, when live (measurement runs).
    AudioPacer* audio_pacer() { return audio_pacer_; }
    const audio::LiveStream* stream() const { return stream_.get(); }
    const audio::SdlOutput* device() const { return device_.get(); }
    // Quiet chip samples in a row, up to the last one made (a release has faded).
    std::uint64_t quiet_samples() const { return quiet_; }
    // Why the run has no sound ("no audio device: ..."), empty while it has. By default it is
    // also printed on standard error when the device fails to open; a program that shows it
    // itself (a full-screen view, which a printed line would disturb) keeps it instead.
    void keep_notice() { print_notice_ = false; }
    const std::string& notice() const { return notice_; }

    // The chip's output now comes from another chip on another clock (a player that replayed a
    // tune to a new place on a fresh machine): the sound goes on from where it is, and the new
    // clock keeps the old one's lead. The old chip is let go.
    void rebind(opl::Ym3812& chip, pc::Clock& clock);
    // Pauses the sound and the clock together (what is queued plays on resuming), or resumes.
    void pause(bool paused);

    // A summary of a live run for --stats (empty when no device played): the device, the
    // underruns, the queue's range and, with options.measure, the key-to-sound figures.
    // Ready after finish().
    const std::string& summary() const { return summary_; }

    // The end, while the chip still exists: makes the chip's output up to the clock's present,
    // lets the device play what is queued (unless a host signal is pending: then it stops at
    // once), stops it, and closes the recording (throws audio::AudioFileError on failure);
    // keep_recording false drops it, leaving any old file. Without it, destruction just stops,
    // and the recording replaces no file.
    void finish(bool keep_recording = true);

private:
    void consume(const std::int16_t* samples, std::size_t count) override;
    void catch_up(pc::Clock& clock) override {
        start();
        pacer_->catch_up(clock);
    }
    pc::Wake wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) override {
        start();
        const pc::Wake woke = pacer_->wait_until(clock, t, key_fd);
        // The chip's samples are made as time passes, not all at its next register write: a
        // virtual clock that ran far ahead of a silent chip would otherwise leave minutes of
        // samples to make at one write, the exit path's included.
        chip_->advance_to(clock.now());
        return woke;
    }
    void write_stats(const char* path) const;
    std::string make_summary() const;

    // The foreground's raised priority while live (on the thread that made it; Linux keeps a
    // priority per thread).
    class LivePriority {
    public:
        LivePriority();
        ~LivePriority();
        LivePriority(const LivePriority&) = delete;
        LivePriority& operator=(const LivePriority&) = delete;

    private:
        std::optional<int> saved_;
        std::optional<std::uint64_t> slice_;
    };

    AudioOptions options_;
    bool headless_;
    opl::Ym3812* chip_;
    pc::Clock* clock_;
    std::unique_ptr<audio::SdlOutput> device_;
    std::unique_ptr<audio::LiveStream> stream_;
    std::unique_ptr<audio::LiveRecorder> recorder_;
    std::optional<AudioPacer> device_pacer_;
    std::optional<HostClockPacer> host_pacer_;
    std::optional<VirtualPacer> virtual_pacer_;
    pc::ClockPacer* pacer_ = nullptr;
    AudioPacer* audio_pacer_ = nullptr;
    std::uint64_t quiet_ = 0;
    audio::DcBlocker dc_blocker_{kChipRate};  // used with options_.dc_block
    bool finished_ = false;
    bool print_notice_ = true;
    std::string notice_;
    std::string summary_;
    std::optional<LivePriority> priority_;
};

}  // namespace host

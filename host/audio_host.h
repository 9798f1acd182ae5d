// The host's sound: where the chip's output goes (device, recording) and how the PC's clock
// moves (the device's demand, the host's clock, or a virtual clock); the options are in
// audio_options.h. Every way of running feeds the chip's output through the same path: output
// level (audio/output_level.h), then the device's queue and the recorder.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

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

namespace pc {

// The chip's sample rate: one sample every 24 PIT periods.
inline constexpr double kChipRate = static_cast<double>(kPitHz) / kPitPeriodsPerChipSample;

class AudioHost final : private opl::SampleSink, private ClockPacer {
public:
    // Hangs the chip's output on the recorder now, and on the device when the clock is first
    // asked to move (so a run that fails before it starts opens no device and says nothing).
    // headless: the run has a key script. Throws audio::AudioFileError when the --wav file
    // cannot be made.
    AudioHost(const AudioOptions& options, opl::Ym3812& chip, Clock& clock, bool headless);
    ~AudioHost();
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // The pacer for the tick source (or for whatever waits for ticks).
    ClockPacer& pacer() { return *this; }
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

    // The end, while the chip still exists: makes the chip's output up to the clock's present,
    // lets the device play what is queued, stops it, and closes the recording (throws
    // audio::AudioFileError on failure). Without it, destruction just stops and closes.
    void finish();

private:
    void consume(const std::int16_t* samples, std::size_t count) override;
    void catch_up(Clock& clock) override {
        start();
        pacer_->catch_up(clock);
    }
    Wake wait_until(Clock& clock, PitTime t, int key_fd) override {
        start();
        return pacer_->wait_until(clock, t, key_fd);
    }
    void write_stats(const char* path) const;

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
    opl::Ym3812& chip_;
    Clock& clock_;
    std::unique_ptr<audio::SdlOutput> device_;
    std::unique_ptr<audio::LiveStream> stream_;
    std::unique_ptr<audio::LiveRecorder> recorder_;
    std::optional<AudioPacer> device_pacer_;
    std::optional<HostClockPacer> host_pacer_;
    std::optional<VirtualPacer> virtual_pacer_;
    ClockPacer* pacer_ = nullptr;
    AudioPacer* audio_pacer_ = nullptr;
    std::uint64_t quiet_ = 0;
    bool finished_ = false;
    std::optional<LivePriority> priority_;
};

}  // namespace pc

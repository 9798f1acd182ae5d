#include "pc/audio_host.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/output_level.h"

namespace pc {
namespace {

// At or below this the output counts as silence: the chip's DAC idles near, not always at, zero.
constexpr int kQuietLevel = 2;

// Room in the device's queue: a second, far beyond any lead.
constexpr std::size_t kQueueFrames = 1 << 16;

}  // namespace

AudioHost::AudioHost(const AudioOptions& options, opl::Ym3812& chip, Clock& clock, bool headless)
    : options_(options), headless_(headless), chip_(chip), clock_(clock) {
    chip_.advance_to(clock_.now());  // what came before is not part of the recording
    if (options.wav) recorder_ = std::make_unique<audio::LiveRecorder>(*options.wav, kChipRate, options.wav_rate);
    chip_.set_sink(this);
}

void AudioHost::start() {
    if (pacer_) return;
    const bool want_device =
        options_.mode == AudioMode::sdl || (options_.mode == AudioMode::automatic && !headless_);
    if (want_device) {
        std::string why;
        device_ = audio::SdlOutput::open(audio::DeviceRequest{.rate = 48000, .period_us = options_.buffer_ms * 500}, why);
        if (!device_) std::fprintf(stderr, "%s; running without sound\n", why.c_str());
    }
    if (device_) {
        // Samples made so far (before the clock first moved) go to the recording only.
        chip_.advance_to(clock_.now());
        stream_ = std::make_unique<audio::LiveStream>(kChipRate, device_->rate(), kQueueFrames);
        // The clock runs two device periods ahead of the callback, plus what the resampler holds
        // back: the next callback's frames are always queued, with one period to spare for the
        // foreground to wake and make more.
        const std::uint64_t lead_frames = 2 * device_->buffer_frames() + stream_->resampler_holdback_frames();
        const PitTime lead = lead_frames * kPitHz / device_->rate();
        audio_pacer_ = &device_pacer_.emplace(clock_, chip_, *stream_, lead);
        if (std::getenv("TUNEBLK_LIVE_PROBE")) audio_pacer_->set_probe(true);
        pacer_ = audio_pacer_;
        device_->start(*stream_);
    } else if (headless_) {
        pacer_ = &virtual_pacer_.emplace();
    } else {
        pacer_ = &host_pacer_.emplace(clock_);
    }
}

AudioHost::~AudioHost() {
    // Without finish() the chip may be gone already: stop the device and end the file as is.
    if (finished_) return;
    if (device_) device_->stop();
    if (recorder_) {
        try {
            recorder_->close();
        } catch (...) {
        }
    }
}

void AudioHost::consume(const std::int16_t* samples, std::size_t count) {
    std::array<std::int16_t, 512> out;
    while (count > 0) {
        const std::size_t n = std::min(count, out.size());
        audio::to_output_level(samples, out.data(), n);
        for (std::size_t i = 0; i < n; ++i) quiet_ = std::abs(out[i]) <= kQuietLevel ? quiet_ + 1 : 0;
        if (stream_) stream_->push(out.data(), n);
        if (recorder_) recorder_->push(out.data(), n);
        samples += n;
        count -= n;
    }
}

void AudioHost::finish() {
    if (finished_) return;
    finished_ = true;
    chip_.advance_to(clock_.now());
    chip_.set_sink(nullptr);
    if (device_) {
        stream_->end();
        // Let the device play out the queue (bounded: a device that stopped calling back
        // must not hold up the exit).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (stream_->played_frames() < stream_->queued_total() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        device_->stop();
        if (const char* path = std::getenv("TUNEBLK_LIVE_STATS")) write_stats(path);
        device_.reset();
    }
    if (recorder_) recorder_->close();
}

// Figures of a live run for measurement scripts (TUNEBLK_LIVE_STATS=FILE).
void AudioHost::write_stats(const char* path) const {
    if (std::FILE* f = std::fopen(path, "w")) {
        const audio::LiveStats s = stream_->stats();
        std::fprintf(f, "device %s\nlead_frames %llu\ncallbacks %llu\nunderruns %llu\nshort_frames %llu\n"
                     "overflow_frames %llu\nplayed_frames %llu\nmax_queued %zu\nchip_samples %llu\n",
                     device_->describe().c_str(),
                     static_cast<unsigned long long>(audio_pacer_->lead() * device_->rate() / kPitHz),
                     static_cast<unsigned long long>(s.callbacks), static_cast<unsigned long long>(s.underruns),
                     static_cast<unsigned long long>(s.short_frames),
                     static_cast<unsigned long long>(s.overflow_frames),
                     static_cast<unsigned long long>(s.played_frames), s.max_queued,
                     static_cast<unsigned long long>(stream_->chip_samples()));
        std::array<std::int64_t, audio::LiveStream::kMaxProbes> ns{};
        std::array<PitTime, AudioPacer::kMaxProbes> gaps{};
        const std::size_t n = std::min(stream_->probe_results(ns), audio_pacer_->probe_gaps(gaps));
        for (std::size_t i = 0; i < n; ++i)
            std::fprintf(f, "probe key_to_tick_sample_us %lld tick_gap_us %llu\n",
                         static_cast<long long>(ns[i] / 1000),
                         static_cast<unsigned long long>(gaps[i] * 1'000'000 / kPitHz));
        std::fclose(f);
    }
}

}  // namespace pc

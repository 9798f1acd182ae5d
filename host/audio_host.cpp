#include "host/audio_host.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/output_gain.h"
#include "audio/output_level.h"

namespace pc {
namespace {

// At or below this the output counts as silence: the chip's DAC idles near, not always at, zero.
constexpr int kQuietLevel = 2;

// Room in the device's queue: a second, far beyond any lead.
constexpr std::size_t kQueueFrames = 1 << 16;

// While live, the foreground answers each callback within about a period or the device runs
// short; on a busy machine a thread of ordinary priority can wait longer than that for a CPU:
// a woken thread waits out the running one's time slice. Asking for a short slice lets the
// foreground in at once, and a higher priority (privileged) keeps its share. It mostly sleeps,
// so either costs others little. Not real time: the program it runs may spin. Where the
// kernel or the privileges say no, the thread stays as it was.
constexpr int kLiveNice = -10;
constexpr std::uint64_t kLiveSliceNs = 200'000;

// The kernel's sched_attr, first version (the C library has no wrapper for it).
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t sched_policy = 0;
    std::uint64_t sched_flags = 0;
    std::int32_t sched_nice = 0;
    std::uint32_t sched_priority = 0;
    std::uint64_t sched_runtime = 0, sched_deadline = 0, sched_period = 0;
};

// Sets the slice of the calling thread; returns the one it had. Kernels before 6.12 take the
// call and ignore the slice.
std::optional<std::uint64_t> set_slice(std::uint64_t ns) {
    SchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_OTHER)
        return std::nullopt;
    const std::uint64_t was = attr.sched_runtime;
    attr.size = sizeof attr;
    attr.sched_runtime = ns;
    attr.sched_flags = 0;
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) != 0) return std::nullopt;
    return was;
}

}  // namespace

AudioHost::LivePriority::LivePriority() {
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now > kLiveNice && ::setpriority(PRIO_PROCESS, 0, kLiveNice) == 0) saved_ = now;
    slice_ = set_slice(kLiveSliceNs);
}

AudioHost::LivePriority::~LivePriority() {
    if (slice_) set_slice(*slice_);
    if (saved_) ::setpriority(PRIO_PROCESS, 0, *saved_);
}

namespace {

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
        // Named after the program (testfm or tuneblk), as its other messages are.
        if (!device_) std::fprintf(stderr, "%s: %s; running without sound\n", program_invocation_short_name, why.c_str());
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
        priority_.emplace();
        if (std::getenv("TUNEBLK_LIVE_PROBE")) audio_pacer_->set_probe(true);
        // A wake later than one period leaves the next callback to the last period queued.
        audio_pacer_->set_late_wake(static_cast<std::int64_t>(device_->buffer_frames() * 1'000'000'000 / device_->rate()));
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
        if (options_.gain != 1.0) audio::apply_gain(out.data(), n, options_.gain);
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
        priority_.reset();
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
                     "overflow_frames %llu\nplayed_frames %llu\nmax_queued %zu\nmin_queued %zu\nchip_samples %llu\n",
                     device_->describe().c_str(),
                     static_cast<unsigned long long>(audio_pacer_->lead() * device_->rate() / kPitHz),
                     static_cast<unsigned long long>(s.callbacks), static_cast<unsigned long long>(s.underruns),
                     static_cast<unsigned long long>(s.short_frames),
                     static_cast<unsigned long long>(s.overflow_frames),
                     static_cast<unsigned long long>(s.played_frames), s.max_queued, s.min_queued,
                     static_cast<unsigned long long>(stream_->chip_samples()));
        std::fprintf(f, "callback_gap_us min %lld mean %lld max %lld late %llu\n",
                     static_cast<long long>(s.min_gap_ns / 1000), static_cast<long long>(s.mean_gap_ns / 1000),
                     static_cast<long long>(s.max_gap_ns / 1000), static_cast<unsigned long long>(s.late_callbacks));
        std::fprintf(f, "underrun_frames first %llu last %llu\n", static_cast<unsigned long long>(s.first_underrun_frame),
                     static_cast<unsigned long long>(s.last_underrun_frame));
        std::fprintf(f, "foreground_wake_us max %lld late %llu\n",
                     static_cast<long long>(audio_pacer_->max_wake_ns() / 1000),
                     static_cast<unsigned long long>(audio_pacer_->late_wakes()));
        std::array<audio::LiveStream::ProbeResult, audio::LiveStream::kMaxProbes> out{};
        std::array<AudioPacer::KeyProbe, AudioPacer::kMaxProbes> keys{};
        const std::size_t n_out = stream_->probe_results(out);
        const std::size_t n_keys = audio_pacer_->probes(keys);
        // Both lists are in the keys' order; a key whose frame never came out has no result.
        for (std::size_t i = 0, j = 0; i < n_keys; ++i) {
            while (j < n_out && out[j].frame < keys[i].frame) ++j;
            const bool got = j < n_out && out[j].frame == keys[i].frame;
            std::fprintf(f, "probe woke_ns %lld out_ns %lld tick_gap_us %llu\n",
                         static_cast<long long>(keys[i].woke_ns), got ? static_cast<long long>(out[j].out_ns) : -1LL,
                         static_cast<unsigned long long>(keys[i].tick_gap * 1'000'000 / kPitHz));
        }
        std::fclose(f);
    }
}

}  // namespace pc

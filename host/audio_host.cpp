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
#include "host/signals.h"

namespace host {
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

// The adaptive queue: a step up for each underrun the foreground sees, a small step down after
// each calm stretch; the first seconds are the start's (the device and the machine settling).
constexpr unsigned kGrowStepMs = 5;
constexpr unsigned kShrinkStepMs = 1;
constexpr unsigned kCalmSeconds = 20;
constexpr unsigned kSettleSeconds = 5;

double pit_ms(pc::PitTime t) { return static_cast<double>(t) * 1000.0 / pc::kPitHz; }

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

AudioHost::AudioHost(const AudioOptions& options, opl::Ym3812& chip, pc::Clock& clock, bool headless)
    : options_(options), headless_(headless), chip_(&chip), clock_(&clock) {
    chip_->advance_to(clock_->now());  // what came before is not part of the recording
    if (options.wav) recorder_ = std::make_unique<audio::LiveRecorder>(*options.wav, kChipRate, options.wav_rate);
    chip_->set_sink(this);
}

void AudioHost::rebind(opl::Ym3812& chip, pc::Clock& clock) {
    chip_->advance_to(clock_->now());
    chip_->set_sink(nullptr);
    if (audio_pacer_) audio_pacer_->rebind(*clock_, clock, chip);
    if (host_pacer_) host_pacer_.emplace(clock);
    chip_ = &chip;
    clock_ = &clock;
    quiet_ = 0;
    chip_->set_sink(this);
}

void AudioHost::pause(bool paused) {
    if (device_) {
        device_->pause(paused);
    } else if (host_pacer_ && !paused) {
        // Real time went on meanwhile; the PC's clock takes up from where it stood.
        host_pacer_.emplace(*clock_);
    }
}

void AudioHost::start() {
    if (pacer_) return;
    // A run that a signal is already ending does not open the device only to close it.
    const bool want_device = host_signals::pending() == 0 &&
                             (options_.mode == AudioMode::sdl || (options_.mode == AudioMode::automatic && !headless_));
    if (want_device) {
        std::string why;
        device_ = audio::SdlOutput::open(audio::DeviceRequest{.rate = 48000, .period_us = options_.buffer_ms * 500}, why);
        // Named after the program (testfm or tuneblk), as its other messages are.
        if (!device_) notice_ = why;
        if (!device_ && print_notice_)
            std::fprintf(stderr, "%s: %s; running without sound\n", program_invocation_short_name, why.c_str());
    }
    if (device_) {
        // Samples made so far (before the clock first moved) go to the recording only.
        chip_->advance_to(clock_->now());
        stream_ = std::make_unique<audio::LiveStream>(kChipRate, device_->rate(), kQueueFrames);
        stream_->set_settle_frames(std::uint64_t{kSettleSeconds} * device_->rate());
        // The clock runs two device periods ahead of the callback, plus what the resampler holds
        // back: the next callback's frames are always queued, with one period to spare for the
        // foreground to wake and make more.
        const std::uint64_t lead_frames = 2 * device_->buffer_frames() + stream_->resampler_holdback_frames();
        const pc::PitTime lead = lead_frames * pc::kPitHz / device_->rate();
        audio_pacer_ = &device_pacer_.emplace(*clock_, *chip_, *stream_, lead);
        if (options_.adaptive_buffer) {
            const pc::PitTime holdback = stream_->resampler_holdback_frames() * pc::PitTime{pc::kPitHz} / device_->rate();
            audio_pacer_->set_adaptive(AudioPacer::Adaptive{
                .most = std::max(lead, pc::PitTime{kMaxAdaptiveBufferMs} * pc::kPitHz / 1000 + holdback),
                .grow_step = pc::PitTime{kGrowStepMs} * pc::kPitHz / 1000,
                .shrink_step = pc::PitTime{kShrinkStepMs} * pc::kPitHz / 1000,
                .calm_frames = std::uint64_t{kCalmSeconds} * device_->rate(),
                .settle_frames = std::uint64_t{kSettleSeconds} * device_->rate(),
            });
        }
        priority_.emplace();
        if (options_.measure || std::getenv("TUNEBLK_LIVE_PROBE")) audio_pacer_->set_probe(true);
        // A wake later than one period leaves the next callback to the last period queued.
        audio_pacer_->set_late_wake(static_cast<std::int64_t>(device_->buffer_frames() * 1'000'000'000 / device_->rate()));
        pacer_ = audio_pacer_;
        device_->start(*stream_);
    } else if (headless_) {
        pacer_ = &virtual_pacer_.emplace();
    } else {
        pacer_ = &host_pacer_.emplace(*clock_);
    }
}

AudioHost::~AudioHost() {
    // Without finish() the chip may be gone already: stop the device; the run did not end in
    // order, so the recording replaces no file.
    if (finished_) return;
    if (device_) device_->stop();
    if (recorder_) recorder_->abandon();
}

void AudioHost::consume(const std::int16_t* samples, std::size_t count) {
    std::array<std::int16_t, 512> out;
    while (count > 0) {
        const std::size_t n = std::min(count, out.size());
        audio::to_output_level(samples, out.data(), n);
        for (std::size_t i = 0; i < n; ++i) quiet_ = std::abs(out[i]) <= kQuietLevel ? quiet_ + 1 : 0;
        if (options_.dc_block) dc_blocker_.process(out.data(), n);
        if (options_.gain != 1.0) audio::apply_gain(out.data(), n, options_.gain);
        if (stream_) stream_->push(out.data(), n);
        if (recorder_) recorder_->push(out.data(), n);
        samples += n;
        count -= n;
    }
}

void AudioHost::finish(bool keep_recording) {
    if (finished_) return;
    finished_ = true;
    chip_->advance_to(clock_->now());
    chip_->set_sink(nullptr);
    if (device_) {
        stream_->end();
        // Let the device play out the queue (bounded: a device that stopped calling back
        // must not hold up the exit).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (host_signals::pending() == 0 && stream_->played_frames() < stream_->queued_total() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        device_->stop();
        priority_.reset();
        if (const char* path = std::getenv("TUNEBLK_LIVE_STATS")) write_stats(path);
        summary_ = make_summary();
        device_.reset();
    }
    if (recorder_ && keep_recording) recorder_->close();
    else if (recorder_) recorder_->abandon();
}

// Figures of a live run for measurement scripts (TUNEBLK_LIVE_STATS=FILE).
void AudioHost::write_stats(const char* path) const {
    if (std::FILE* f = std::fopen(path, "w")) {
        const audio::LiveStats s = stream_->stats();
        std::fprintf(f, "device %s\nlead_frames %llu\ncallbacks %llu\nunderruns %llu\nshort_frames %llu\n"
                     "overflow_frames %llu\nplayed_frames %llu\nmax_queued %zu\nmin_queued %zu\nchip_samples %llu\n",
                     device_->describe().c_str(),
                     static_cast<unsigned long long>(audio_pacer_->lead() * device_->rate() / pc::kPitHz),
                     static_cast<unsigned long long>(s.callbacks), static_cast<unsigned long long>(s.underruns),
                     static_cast<unsigned long long>(s.short_frames),
                     static_cast<unsigned long long>(s.overflow_frames),
                     static_cast<unsigned long long>(s.played_frames), s.max_queued, s.min_queued,
                     static_cast<unsigned long long>(stream_->chip_samples()));
        std::fprintf(f, "callback_gap_us min %lld mean %lld max %lld late %llu\n",
                     static_cast<long long>(s.min_gap_ns / 1000), static_cast<long long>(s.mean_gap_ns / 1000),
                     static_cast<long long>(s.max_gap_ns / 1000), static_cast<unsigned long long>(s.late_callbacks));
        std::fprintf(f, "start_wait_us %lld\n", static_cast<long long>(s.start_wait_ns / 1000));
        std::fprintf(f, "underrun_frames first %llu last %llu\n", static_cast<unsigned long long>(s.first_underrun_frame),
                     static_cast<unsigned long long>(s.last_underrun_frame));
        std::fprintf(f, "exit_underruns %llu\n", static_cast<unsigned long long>(s.underruns - audio_pacer_->underruns_at_last_wait()));
        std::fprintf(f, "settled_underruns %llu\nqueue_lead_frames start %llu least %llu most %llu grows %llu shrinks %llu\n",
                     static_cast<unsigned long long>(s.settled_underruns),
                     static_cast<unsigned long long>(audio_pacer_->start_lead() * device_->rate() / pc::kPitHz),
                     static_cast<unsigned long long>(audio_pacer_->least_lead() * device_->rate() / pc::kPitHz),
                     static_cast<unsigned long long>(audio_pacer_->most_lead() * device_->rate() / pc::kPitHz),
                     static_cast<unsigned long long>(audio_pacer_->grows()),
                     static_cast<unsigned long long>(audio_pacer_->shrinks()));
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
            std::fprintf(f, "probe woke_ns %lld out_ns %lld tick_gap_us %llu lead_frames %llu\n",
                         static_cast<long long>(keys[i].woke_ns), got ? static_cast<long long>(out[j].out_ns) : -1LL,
                         static_cast<unsigned long long>(keys[i].tick_gap * 1'000'000 / pc::kPitHz),
                         static_cast<unsigned long long>(keys[i].lead * device_->rate() / pc::kPitHz));
        }
        std::fclose(f);
    }
}

std::string AudioHost::make_summary() const {
    const audio::LiveStats s = stream_->stats();
    const AudioPacer& p = *audio_pacer_;
    char line[512];
    std::snprintf(line, sizeof line,
                  "sound: %s; %llu underruns (%llu after the first %u s, %llu after the last wait); queue %.1f to %.1f ms "
                  "(start %.1f ms, %s)",
                  device_->describe().c_str(), static_cast<unsigned long long>(s.underruns),
                  static_cast<unsigned long long>(s.settled_underruns), kSettleSeconds,
                  static_cast<unsigned long long>(s.underruns - p.underruns_at_last_wait()), pit_ms(p.least_lead()),
                  pit_ms(p.most_lead()), pit_ms(p.start_lead()),
                  options_.adaptive_buffer ? "auto" : "fixed");
    std::string text = line;
    std::array<audio::LiveStream::ProbeResult, audio::LiveStream::kMaxProbes> out{};
    std::array<AudioPacer::KeyProbe, AudioPacer::kMaxProbes> keys{};
    const std::size_t n_out = stream_->probe_results(out);
    const std::size_t n_keys = p.probes(keys);
    if (n_keys == 0) return text;
    // From the moment the foreground saw the key to the callback's taking the first sample of
    // the tick it was waiting for: the driver's wait for its tick plus the queue.
    double least = 1e9, most = 0, sum = 0, start_most = 0;
    std::size_t n = 0, n_start = 0;
    for (std::size_t i = 0, j = 0; i < n_keys; ++i) {
        while (j < n_out && out[j].frame < keys[i].frame) ++j;
        if (j >= n_out || out[j].frame != keys[i].frame) continue;
        const double ms = static_cast<double>(out[j].out_ns - keys[i].woke_ns) / 1e6;
        least = std::min(least, ms);
        most = std::max(most, ms);
        sum += ms;
        ++n;
        if (keys[i].lead == p.start_lead()) {
            start_most = std::max(start_most, ms);
            ++n_start;
        }
    }
    if (n == 0) return text;
    std::snprintf(line, sizeof line, "\nkey to sound: %zu keys, min %.1f mean %.1f max %.1f ms; %zu at the start size, max %.1f ms",
                  n, least, sum / static_cast<double>(n), most, n_start, start_most);
    return text + line;
}

}  // namespace host

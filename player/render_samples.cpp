// The render loop shared by render, export and loudness: the tune played on the rig with the
// tail rule, the chip's samples handed on exactly up to where the output ends. It needs no audio
// library, so builds without them (the web module) link it too.
#include "player/render_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace player {

ReleaseTracker::ReleaseTracker(const opl::Opl2Synth& synth, std::uint64_t sample)
    : synth_(std::make_unique<opl::Opl2Synth>(synth)), sample_(sample), silent_since_(sample) {}

void ReleaseTracker::run_to(std::uint64_t sample) {
    if (sample <= sample_) return;
    const std::uint64_t n = sample - sample_;
    const std::uint64_t quiet = synth_->run_envelopes(static_cast<std::size_t>(n));
    if (quiet < n) silent_since_ = sample - quiet;
    sample_ = sample;
}

void ReleaseTracker::write(std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
    write_at_sample(chip_samples_until(t), reg, value);
}

void ReleaseTracker::write_at_sample(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    run_to(sample);
    synth_->write(reg, value);
}

std::uint64_t ReleaseTracker::release_end(std::uint64_t from, std::uint64_t cap) {
    // Steps of a few hundred samples: a release rarely outlasts its end by much.
    constexpr std::uint64_t kStep = 512;
    for (;;) {
        if (synth_->heard_at_rest() && synth_->settled()) {
            // Silent from silent_since_ on for good. Its last sound left the DAC a sample later.
            return std::clamp(silent_since_ + 1, from, std::max(from, cap));
        }
        if (sample_ >= cap) return std::max(from, cap);
        run_to(std::min(cap, sample_ + kStep));
    }
}

std::uint64_t tail_end(ReleaseTracker& tracker, pc::PitTime end, double tail_seconds, pc::PitTime limit) {
    const std::uint64_t end_sample = chip_samples_until(end);
    const auto tail = static_cast<std::uint64_t>(std::llround(tail_seconds * kChipRate));
    return std::min(tracker.release_end(end_sample, end_sample + tail), chip_samples_until(limit));
}

namespace {

// Passes the chip's samples on up to a released point and a limit. Samples the chip makes ahead
// of the release (when its write queue fills during a tick) wait here, so the output ends
// exactly at the limit even when that is set later.
class RenderSink final : public opl::SampleSink {
public:
    explicit RenderSink(const SampleOut& out) : out_(out) {}

    void consume(const std::int16_t* samples, std::size_t count) override {
        if (pending_.empty()) {
            const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(count, open_ - index_));
            pass(samples, now);
            samples += now;
            count -= now;
        }
        if (count > 0 && index_ + pending_.size() < limit_) pending_.insert(pending_.end(), samples, samples + count);
    }

    // From here on samples before `until` (and the limit) pass at once.
    void release(std::uint64_t until) {
        open_ = std::max(index_, std::min(until, limit_));
        if (pending_.empty()) return;
        const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(pending_.size(), open_ - index_));
        pass(pending_.data(), now);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(now));
        if (done()) pending_.clear();
    }

    void set_limit(std::uint64_t n) {
        limit_ = std::min(limit_, n);
        open_ = std::min(open_, std::max(index_, limit_));
    }
    bool done() const { return index_ >= limit_; }
    std::uint64_t samples() const { return index_; }

private:
    void pass(const std::int16_t* samples, std::size_t n) {
        if (n == 0) return;
        if (out_) out_(samples, n);
        index_ += n;
    }

    const SampleOut& out_;
    std::vector<std::int16_t> pending_;
    std::uint64_t index_ = 0;
    std::uint64_t open_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace

RenderReport play_with_tail(Rig& rig, const RenderSettings& settings, const SampleOut& out) {
    RenderSink sink(out);
    sink.set_limit(chip_samples_until(settings.play.limit));

    opl::Ym3812& chip = rig.chip();
    chip.set_sink(&sink);
    struct Detach {
        opl::Ym3812& chip;
        ~Detach() { chip.set_sink(nullptr); }
    } detach{chip};

    std::uint64_t shown = 0;
    auto feed = [&](pc::PitTime t) {
        sink.release(chip_samples_until(t));
        chip.advance_to(t);
        if (settings.progress && sink.samples() - shown >= 50'000) {
            shown = sink.samples();
            settings.progress(shown);
        }
    };

    // The chip runs behind the driver, at least a tick, so that the tail can start from the
    // tune's last sample: whether that one still sounds decides whether there is a tail at all.
    // It is fed every few ticks: the fewer the runs, the fewer the short blocks at their ends
    // (its writes wait in its queue, and its samples do not depend on how they are asked for).
    constexpr pc::PitTime kFeedEvery = 16 * pc::kPitPeriodsPerDriverTick;
    RenderReport report;
    pc::PitTime previous = 0, fed = 0;
    report.outcome = play_tune(rig, settings.play, [&](pc::PitTime t, bool) {
        if (previous - fed >= kFeedEvery) {
            feed(previous);
            fed = previous;
        }
        previous = t;
    });
    const pc::PitTime end = report.outcome.end_time;
    if (report.outcome.how != PlayEnd::limit) {
        // The tail's length from the envelopes as the chip has them, with the writes it has yet
        // to take; then the tail itself, on the clock as the tune ran (the driver is not asked
        // for more).
        feed((chip_samples_until(end) - 1) * pc::kPitPeriodsPerChipSample);
        ReleaseTracker tracker(chip.synth(), chip.samples_produced());
        chip.visit_queued_writes([&](std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
            tracker.write_at_sample(sample, reg, value);
        });
        sink.set_limit(tail_end(tracker, end, settings.tail_seconds, settings.play.limit));
        pc::PitTime t = end;
        feed(t);
        while (!sink.done()) {
            t += pc::kPitPeriodsPerDriverTick;
            feed(t);
        }
    } else {
        feed(end);
    }
    report.chip_samples = sink.samples();
    return report;
}

}  // namespace player

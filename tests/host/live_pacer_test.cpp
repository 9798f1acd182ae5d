// The device's demand as the clock, with an adaptive lead: underruns grow it in steps up to
// its ceiling, a calm stretch shrinks it back no further than it began, and waits for a tick
// still end at the tick's exact time. The test plays the device's callback itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "audio/live_stream.h"
#include "opl/sample_sink.h"
#include "opl/ym3812.h"
#include "host/audio_pacer.h"

namespace {

constexpr double kChipRate = 1193182.0 / 24;
constexpr std::uint32_t kRate = 48000;
constexpr pc::PitTime frames_to_pit(std::uint64_t frames) { return frames * pc::kPitHz / kRate; }

class StreamSink final : public opl::SampleSink {
public:
    explicit StreamSink(audio::LiveStream& stream) : stream_(stream) {}
    void consume(const std::int16_t* samples, std::size_t count) override { stream_.push(samples, count); }

private:
    audio::LiveStream& stream_;
};

class AdaptiveLead : public ::testing::Test {
protected:
    static constexpr pc::PitTime kStart = frames_to_pit(256);
    static constexpr pc::PitTime kGrow = frames_to_pit(240);
    static constexpr pc::PitTime kShrink = frames_to_pit(48);
    static constexpr pc::PitTime kMost = kStart + 2 * kGrow + frames_to_pit(300);
    static constexpr std::uint64_t kCalm = 4800;

    void SetUp() override {
        ASSERT_EQ(::pipe(key_), 0);
        chip_.set_sink(&sink_);
        pacer_.set_adaptive({.most = kMost, .grow_step = kGrow, .shrink_step = kShrink, .calm_frames = kCalm});
    }
    void TearDown() override {
        ::close(key_[0]);
        ::close(key_[1]);
    }
    // A wait that a key ends at once: the pacer makes what the demand asks and sees the callbacks.
    void settle() {
        const char k = 'k';
        ASSERT_EQ(::write(key_[1], &k, 1), 1);
        EXPECT_EQ(pacer_.wait_until(clock_, pc::Pit::kNever, key_[0]), pc::Wake::kKey);
        char c = 0;
        ASSERT_EQ(::read(key_[0], &c, 1), 1);
    }
    // The device takes frames (more than are queued: an underrun).
    void callback(std::size_t frames) {
        std::vector<float> out(frames);
        stream_.pull(out.data(), frames);
    }
    std::size_t queued() const { return stream_.queued_total() - stream_.played_frames(); }

    pc::Clock clock_;
    opl::Ym3812 chip_;
    audio::LiveStream stream_{kChipRate, kRate, 1 << 16};
    StreamSink sink_{stream_};
    host::AudioPacer pacer_{clock_, chip_, stream_, kStart};
    int key_[2] = {-1, -1};
};

TEST_F(AdaptiveLead, AnUnderrunGrowsItByTheShortfallAndAStepUpToTheCeiling) {
    settle();
    EXPECT_EQ(pacer_.lead(), kStart);
    const std::size_t at_start = queued();
    callback(queued() + 48);  // 48 frames short
    settle();
    EXPECT_EQ(pacer_.lead(), kStart + frames_to_pit(48) + kGrow);
    callback(queued() + 96);
    settle();
    EXPECT_EQ(pacer_.lead(), kStart + frames_to_pit(144) + 2 * kGrow);
    callback(queued() + 48);
    settle();
    EXPECT_EQ(pacer_.lead(), kMost);
    callback(queued() + 48);
    settle();
    EXPECT_EQ(pacer_.lead(), kMost);
    EXPECT_EQ(pacer_.grows(), 3u);
    EXPECT_EQ(pacer_.most_lead(), kMost);
    EXPECT_EQ(pacer_.least_lead(), kStart);
    // The queue holds the larger lead now.
    EXPECT_GT(queued(), at_start + 400);
}

// A stall shows as a burst of short callbacks before the foreground looks: the lead must
// cover all of it.
TEST_F(AdaptiveLead, ABurstOfUnderrunsIsOneStallCoveredWhole) {
    settle();
    callback(queued() + 64);
    callback(128);
    callback(128);
    settle();
    EXPECT_EQ(stream_.stats().underruns, 3u);
    EXPECT_EQ(pacer_.lead(), std::min(kMost, kStart + frames_to_pit(320) + kGrow));
}

TEST_F(AdaptiveLead, AnUnderrunSoonAfterAShrinkDoublesTheCalmItWaitsFor) {
    settle();
    callback(queued() + 64);
    settle();
    std::uint64_t fed = 0;
    while (pacer_.shrinks() == 0) {
        callback(128);
        fed += 128;
        settle();
    }
    EXPECT_GE(fed, kCalm);
    callback(queued() + 64);  // the smaller lead failed at once
    settle();
    const pc::PitTime grown = pacer_.lead();
    for (fed = 0; fed < kCalm + 256; fed += 128) {
        callback(128);
        settle();
    }
    EXPECT_EQ(pacer_.lead(), grown) << "no shrink after one calm stretch";
    for (; fed < 2 * kCalm + 256; fed += 128) {
        callback(128);
        settle();
    }
    EXPECT_LT(pacer_.lead(), grown) << "but after two";
}

TEST_F(AdaptiveLead, CalmShrinksItSlowlyNoFurtherThanTheStart) {
    settle();
    callback(queued() + 64);
    settle();
    const pc::PitTime grown = kStart + frames_to_pit(64) + kGrow;
    ASSERT_EQ(pacer_.lead(), grown);
    std::uint64_t fed = 0;
    while (fed < 4 * kCalm + 1000) {
        callback(128);  // always less than is queued
        fed += 128;
        settle();
    }
    EXPECT_EQ(stream_.stats().underruns, 1u);
    EXPECT_EQ(pacer_.shrinks(), 4u) << "one step per calm stretch";
    EXPECT_EQ(pacer_.lead(), grown - 4 * kShrink);
    while (fed < 30 * kCalm) {
        callback(128);
        fed += 128;
        settle();
    }
    EXPECT_EQ(pacer_.lead(), kStart);
}

TEST_F(AdaptiveLead, UnderrunsWhileSettlingDoNotGrowIt) {
    pacer_.set_adaptive({.most = kMost, .grow_step = kGrow, .shrink_step = kShrink, .calm_frames = kCalm,
                         .settle_frames = 1000});
    settle();
    callback(queued() + 64);
    settle();
    EXPECT_EQ(pacer_.lead(), kStart) << "the start's underrun";
    for (std::uint64_t fed = 0; fed < 1000; fed += 128) {
        callback(128);
        settle();
    }
    callback(queued() + 64);
    settle();
    EXPECT_EQ(pacer_.lead(), kStart + frames_to_pit(64) + kGrow);
}

TEST_F(AdaptiveLead, TicksKeepTheirExactTimeWhateverTheLead) {
    settle();
    for (int i = 0; i < 3; ++i) {
        callback(queued() + 64);
        settle();
    }
    ASSERT_EQ(pacer_.lead(), kMost);
    // A tick within the lead: the wait ends with the clock exactly at it and its samples made.
    const pc::PitTime t = clock_.now() + 1;
    callback(1000);
    EXPECT_EQ(pacer_.wait_until(clock_, t + pc::kPitPeriodsPerDriverTick / 100, -1), pc::Wake::kTick);
    EXPECT_EQ(clock_.now(), t + pc::kPitPeriodsPerDriverTick / 100);
    EXPECT_EQ(chip_.samples_produced(), (clock_.now() + 23) / 24);
}

}  // namespace

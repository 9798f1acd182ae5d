// The DC blocker takes a constant offset away and passes the music as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dc_blocker.h"

namespace {

constexpr double kRate = 49'716.0;

// An offset under a tone, filtered in pieces of odd sizes (the state carries across them).
std::vector<std::int16_t> blocked(double offset, double amplitude, double hz, double seconds) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(offset + amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate)));
    audio::DcBlocker dc(kRate);
    for (std::size_t at = 0; at < s.size(); at += 997)
        dc.process(s.data() + at, std::min<std::size_t>(997, s.size() - at));
    return s;
}

TEST(DcBlocker, TakesTheOffsetAwayAndKeepsTheToneAboveTheCorner) {
    struct Case {
        double hz, kept;  // the tone's frequency, its amplitude after the filter (share)
    } cases[] = {{1000, 1.0}, {100, 0.995}, {audio::kDcBlockCornerHz, std::sqrt(0.5)}};
    for (const Case& c : cases) {
        const auto s = blocked(8000, 4000, c.hz, 3.0);
        // After a second (50 time constants of the corner), the mean is gone and the tone stays.
        const std::size_t from = static_cast<std::size_t>(kRate), period = static_cast<std::size_t>(kRate / c.hz);
        const std::size_t to = from + period * static_cast<std::size_t>((s.size() - from) / period);
        double sum = 0, peak = 0;
        for (std::size_t i = from; i < to; ++i) {
            sum += s[i];
            peak = std::max(peak, std::fabs(static_cast<double>(s[i])));
        }
        EXPECT_LT(std::fabs(sum / static_cast<double>(to - from)), 4000 * 0.01) << c.hz;
        EXPECT_NEAR(peak / 4000, c.kept, 0.01) << c.hz;
    }
}

TEST(DcBlocker, ResetStartsAgainFromSilence) {
    audio::DcBlocker dc(kRate);
    std::int16_t a[64], b[64];
    for (auto& v : a) v = 1000;
    for (auto& v : b) v = 1000;
    dc.process(a, 64);
    dc.reset();
    dc.process(b, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

}  // namespace

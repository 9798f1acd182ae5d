// Integrated loudness (EBU R128, LUFS) and true peak (dBTP) of a mono 16-bit stream, for render
// --normalize. Loudness is libebur128's. The true peak is the larger of libebur128's and the
// stream's own peak at 4x oversampling through libsoxr's steep interpolation filter: the short
// interpolator of libebur128 alone reads some peaks lower than other meters (ffmpeg's ebur128)
// do, and a ceiling set by it alone was passed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

class LoudnessMeter {
public:
    explicit LoudnessMeter(double rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const std::int16_t* samples, std::size_t count);
    // -HUGE_VAL for silence (nothing above the absolute gate).
    double integrated_lufs() const;
    // -HUGE_VAL for silence. Reads what has been added; the interpolator's last few samples
    // count once the stream is finished (finish(), or the first call here).
    double true_peak_dbtp();
    // Drains the oversampler at the end of the stream.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How --normalize sets the level: the gain in dB that brings a stream of loudness lufs and true
// peak peak_dbtp to target_lufs, lowered where needed so the peak stays at or below
// ceiling_dbtp (with a margin for meters that read peaks a little higher). Zero for silence.
// held_back_db is how far the ceiling lowered it (0 if not).
inline constexpr double kTruePeakCeilingDbtp = -1.0;
struct NormalizingGain {
    double gain_db = 0.0;
    double held_back_db = 0.0;
};
NormalizingGain normalizing_gain(double lufs, double peak_dbtp, double target_lufs,
                                 double ceiling_dbtp = kTruePeakCeilingDbtp);

}  // namespace audio

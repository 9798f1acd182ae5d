// Integrated loudness (EBU R128, LUFS) and true peak (dBTP) of a mono 16-bit stream, measured by
// libebur128, for render --normalize.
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
    double true_peak_dbtp() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The gain in dB that brings a stream of loudness lufs and true peak peak_dbtp to target_lufs,
// lowered where needed so the peak stays at or below ceiling_dbtp. Zero for silence.
double normalizing_gain_db(double lufs, double peak_dbtp, double target_lufs, double ceiling_dbtp = -1.0);

}  // namespace audio

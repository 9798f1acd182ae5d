#include "audio/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace audio {

struct LoudnessMeter::State {
    ebur128_state* st;
};

LoudnessMeter::LoudnessMeter(double rate)
    : state_(std::make_unique<State>(State{
          ebur128_init(1, static_cast<unsigned long>(std::lround(rate)), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)})) {
    if (!state_->st) throw std::runtime_error("cannot start the loudness meter");
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy(&state_->st); }

void LoudnessMeter::add(const std::int16_t* samples, std::size_t count) {
    ebur128_add_frames_short(state_->st, samples, count);
}

double LoudnessMeter::integrated_lufs() const {
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(state_->st, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}

double LoudnessMeter::true_peak_dbtp() const {
    double peak = 0;
    if (ebur128_true_peak(state_->st, 0, &peak) != EBUR128_SUCCESS || peak <= 0) return -HUGE_VAL;
    return 20.0 * std::log10(peak);
}

double normalizing_gain_db(double lufs, double peak_dbtp, double target_lufs, double ceiling_dbtp) {
    if (!std::isfinite(lufs)) return 0.0;
    double gain = target_lufs - lufs;
    if (std::isfinite(peak_dbtp)) gain = std::min(gain, ceiling_dbtp - peak_dbtp);
    return gain;
}

}  // namespace audio

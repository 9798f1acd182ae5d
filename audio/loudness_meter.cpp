#include "audio/loudness_meter.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace audio {
namespace {

constexpr double kOversampling = 4.0;
// Held below the ceiling by this much more: ffmpeg's ebur128 meter interpolates with a shorter
// filter whose images add up to 0.06 dB to the peaks of the chip's square-edged waves.
constexpr double kOtherMetersMarginDb = 0.15;

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    soxr_t up = nullptr;  // the stream at 4x its rate, for its peak
    std::array<float, 4096> upsampled{};
    float peak = 0.0f;  // of the upsampled stream, full scale 1
    bool finished = false;

    void upsample(const std::int16_t* samples, std::size_t count) {
        for (;;) {
            std::size_t used = 0, made = 0;
            if (soxr_error_t e = soxr_process(up, samples, count, &used, upsampled.data(), upsampled.size(), &made))
                throw std::runtime_error(std::string("loudness meter: ") + e);
            for (std::size_t i = 0; i < made; ++i) peak = std::max(peak, std::fabs(upsampled[i]));
            samples = samples ? samples + used : nullptr;
            count -= used;
            if (count == 0 && made < upsampled.size()) break;
        }
    }
};

LoudnessMeter::LoudnessMeter(double rate) : state_(std::make_unique<State>()) {
    state_->st =
        ebur128_init(1, static_cast<unsigned long>(std::lround(rate)), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!state_->st) throw std::runtime_error("cannot start the loudness meter");
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    state_->up = soxr_create(rate, rate * kOversampling, 1, &error, &io, &quality, nullptr);
    if (error) {
        ebur128_destroy(&state_->st);
        throw std::runtime_error(std::string("cannot start the loudness meter: ") + error);
    }
}

LoudnessMeter::~LoudnessMeter() {
    soxr_delete(state_->up);
    ebur128_destroy(&state_->st);
}

void LoudnessMeter::add(const std::int16_t* samples, std::size_t count) {
    if (count == 0) return;
    ebur128_add_frames_short(state_->st, samples, count);
    state_->upsample(samples, count);
}

void LoudnessMeter::finish() {
    if (state_->finished) return;
    state_->finished = true;
    state_->upsample(nullptr, 0);
}

double LoudnessMeter::integrated_lufs() const {
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(state_->st, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}

double LoudnessMeter::true_peak_dbtp() {
    finish();
    double peak = 0;
    if (ebur128_true_peak(state_->st, 0, &peak) != EBUR128_SUCCESS) peak = 0;
    peak = std::max(peak, static_cast<double>(state_->peak));
    if (peak <= 0) return -HUGE_VAL;
    return 20.0 * std::log10(peak);
}

NormalizingGain normalizing_gain(double lufs, double peak_dbtp, double target_lufs, double ceiling_dbtp) {
    if (!std::isfinite(lufs)) return {};
    const double wanted = target_lufs - lufs;
    NormalizingGain g{wanted, 0.0};
    const double room = ceiling_dbtp - kOtherMetersMarginDb - peak_dbtp;
    if (std::isfinite(peak_dbtp) && room < wanted) {
        g.gain_db = room;
        g.held_back_db = wanted - g.gain_db;
    }
    return g;
}

}  // namespace audio

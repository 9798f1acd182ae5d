#include "audio/resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

namespace audio {

Resampler::Resampler(double input_rate, double output_rate, Output output)
    : output_(std::move(output)), ratio_(output_rate / input_rate) {
    soxr_error_t error = nullptr;
    // No dither: the same chip output always gives the same file, so renders can be compared.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
    buffer_.resize(4096);
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::process(const std::int16_t* samples, std::size_t count) {
    if (count > 0) run(samples, count);
}

void Resampler::flush() { run(nullptr, 0); }

void Resampler::run(const std::int16_t* samples, std::size_t count) {
    // Enough room for this block's output; soxr keeps the remainder for the next call.
    const auto want = static_cast<std::size_t>(static_cast<double>(count) * ratio_) + 64;
    if (buffer_.size() < want) buffer_.resize(want);
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_error_t error = soxr_process(soxr_, samples, count, &used, buffer_.data(), buffer_.size(), &made);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        if (made > 0) output_(buffer_.data(), made);
        samples = samples ? samples + used : nullptr;
        count -= used;
        // Input consumed and the output not full: nothing more to take out now.
        if (count == 0 && made < buffer_.size()) break;
    }
}

}  // namespace audio

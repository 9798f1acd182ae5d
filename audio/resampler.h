// Streaming sample-rate conversion of 16-bit mono audio (the chip's 49,716 Hz to a file's or a
// device's rate). Input goes in as it comes; converted output is handed to a callback in blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct soxr;  // libsoxr's resampler, kept out of this header

namespace audio {

class Resampler {
public:
    using Output = std::function<void(const std::int16_t* samples, std::size_t count)>;

    Resampler(double input_rate, double output_rate, Output output);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void process(const std::int16_t* samples, std::size_t count);
    // Drains what the filter still holds; call once at the end of the stream.
    void flush();

private:
    void run(const std::int16_t* samples, std::size_t count);

    ::soxr* soxr_ = nullptr;
    Output output_;
    std::vector<std::int16_t> buffer_;
    double ratio_;
};

}  // namespace audio

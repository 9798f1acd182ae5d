#pragma once
#include <cstddef>
#include <cstdint>

namespace opl {

// Receives the chip's output as it is produced: the linear value of each DAC word
// (signed 16-bit), one per chip sample (49,715.9 Hz).
class SampleSink {
public:
    virtual void consume(const std::int16_t* samples, std::size_t count) = 0;

protected:
    ~SampleSink() = default;
};

}  // namespace opl

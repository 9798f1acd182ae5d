// Records the chip's output to a WAV or FLAC file while the PC runs, sample for sample at the
// chip's rate (written as 49,716 Hz) or resampled to another rate. The disk is written from a
// thread of its own, so neither the tick path nor the audio callback ever waits on it; the
// foreground only waits when it makes samples faster than the disk takes them (a virtual clock).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/live_ring.h"

namespace audio {

class AudioFileWriter;
class Resampler;

// The rate a chip-rate recording is written with.
inline constexpr std::uint32_t kChipFileRate = 49716;

class LiveRecorder {
public:
    // Opens the file now (throws AudioFileError naming it); file_rate kChipFileRate keeps the
    // chip's samples as they are.
    LiveRecorder(const std::filesystem::path& path, double chip_rate, std::uint32_t file_rate);
    ~LiveRecorder();
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    // Samples at the output level.
    void push(const std::int16_t* samples, std::size_t count);
    // Writes what is left and closes the file; throws AudioFileError if anything failed.
    void close();
    // Stops the writer and drops the recording: a file of that name stays as it was.
    void abandon() noexcept;
    std::uint64_t samples_in() const { return samples_in_; }

private:
    void run();

    std::unique_ptr<AudioFileWriter> writer_;
    std::unique_ptr<Resampler> resampler_;
    LiveRing<std::int16_t> ring_;
    std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable wake_producer_;
    bool closing_ = false;
    bool closed_ = false;
    std::exception_ptr error_;
    std::uint64_t samples_in_ = 0;
    std::thread thread_;
};

}  // namespace audio

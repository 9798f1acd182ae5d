#include "audio/live_recorder.h"

#include <array>
#include <filesystem>

#include "audio/audio_file_writer.h"
#include "audio/resampler.h"

namespace audio {
namespace {

constexpr std::size_t kRingSamples = 1 << 18;  // about five seconds of the chip

}  // namespace

LiveRecorder::LiveRecorder(const std::filesystem::path& path, double chip_rate, std::uint32_t file_rate)
    : ring_(kRingSamples) {
    FileKind kind = FileKind::wav;
    if (!file_kind_for(path, kind)) kind = FileKind::wav;
    writer_ = std::make_unique<AudioFileWriter>(path, kind, file_rate);
    if (file_rate != kChipFileRate) {
        resampler_ = std::make_unique<Resampler>(chip_rate, file_rate, [this](const std::int16_t* s, std::size_t n) {
            writer_->write(s, n);
        });
    }
    thread_ = std::thread([this] { run(); });
}

LiveRecorder::~LiveRecorder() { abandon(); }

void LiveRecorder::abandon() noexcept {
    if (!closed_) {
        closed_ = true;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_writer_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    writer_->abandon();
}

void LiveRecorder::push(const std::int16_t* samples, std::size_t count) {
    samples_in_ += count;
    while (count > 0) {
        const std::size_t n = ring_.push(samples, count);
        samples += n;
        count -= n;
        if (n > 0) wake_writer_.notify_one();
        if (count == 0) break;
        // Full: the disk is behind a producer that runs faster than real time.
        std::unique_lock lock(mutex_);
        wake_producer_.wait_for(lock, std::chrono::milliseconds(10), [&] { return ring_.size() < ring_.capacity() || error_; });
        if (error_) return;
    }
}

void LiveRecorder::run() {
    std::array<std::int16_t, 4096> chunk;
    for (;;) {
        const std::size_t n = ring_.pop(chunk.data(), chunk.size());
        if (n > 0) {
            wake_producer_.notify_one();
            try {
                if (resampler_) resampler_->process(chunk.data(), n);
                else writer_->write(chunk.data(), n);
            } catch (...) {
                std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                wake_producer_.notify_all();
                return;
            }
            continue;
        }
        std::unique_lock lock(mutex_);
        if (closing_ && ring_.size() == 0) return;
        wake_writer_.wait_for(lock, std::chrono::milliseconds(50), [&] { return closing_ || ring_.size() > 0; });
    }
}

void LiveRecorder::close() {
    if (closed_) return;
    closed_ = true;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_writer_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
    if (resampler_) resampler_->flush();
    writer_->close();
}

}  // namespace audio

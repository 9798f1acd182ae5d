// The computer's audio device through SDL2's audio API. The device asks for frames at its own
// rate, format and channel count; the callback takes mono frames from a LiveStream and writes
// them to every channel, as 16-bit integers or floats as the device wants them.
//
// A build without SDL2 keeps this interface: open() then always fails, saying why.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/live_stream.h"

namespace audio {

// Whether this build can open an audio device at all.
bool sdl_available();

struct DeviceRequest {
    std::uint32_t rate = 48000;  // what we ask for; the device may choose another
    unsigned period_us = 4000;   // the device's period: frames per callback
};

class SdlOutput {
public:
    // Opens the default output device (paused); nullptr and a one-line reason when none opens.
    static std::unique_ptr<SdlOutput> open(const DeviceRequest& request, std::string& why);
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    std::uint32_t rate() const { return rate_; }
    std::size_t buffer_frames() const { return frames_; }
    int channels() const { return channels_; }
    bool float_samples() const { return float_; }
    // SDL's name of the driver that opened it ("pulseaudio", "alsa", "dummy").
    const std::string& driver() const { return driver_; }
    // "pulseaudio, 48000 Hz, f32, 2 ch, 256 frames, callback real-time" (how the callback's
    // thread is scheduled once it has run)
    std::string describe() const;

    // The callback plays stream from now on (it must outlive stop() or the destructor).
    void start(LiveStream& stream);
    // Stops the callback; after it returns the stream is no longer touched.
    void stop();
    // Holds the callback off (the stream keeps what is queued), or lets it run again.
    void pause(bool paused);

private:
    SdlOutput() = default;
    static void callback(void* self, std::uint8_t* out, int bytes);
    void fill(std::uint8_t* out, std::size_t bytes) noexcept;

    std::uint32_t device_ = 0;
    std::uint32_t rate_ = 0;
    std::size_t frames_ = 0;
    int channels_ = 1;
    bool float_ = true;
    std::string driver_;
    std::vector<float> mono_;  // one callback's frames, allocated at open
    std::atomic<LiveStream*> stream_{nullptr};
    std::atomic<int> callback_policy_{-1};
    int callback_nice_ = 0;  // published by callback_policy_
};

}  // namespace audio

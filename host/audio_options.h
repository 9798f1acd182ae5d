// The host options of sound:
//   --audio=auto   the device if one opens, else a one-line notice on standard error and
//                  real-time silent running (the host's monotonic clock)
//   --audio=sdl    the device, or the notice and the same silent running
//   --audio=none   no device: real-time silent running
//   --wav FILE     also record what the chip produced, sample for sample, whatever the device does
//   --rate HZ      that file's rate (49716: the chip's samples as they are; else resampled)
//   --buffer MS    the sound queued ahead of the device, fixed: two device periods of at most
//                  MS/2 (a power of two of frames), which with what the resampler holds back is
//                  how far the clock runs ahead of the device's demand
//   --buffer auto  (the default) the same queue to start with, grown in steps after an
//                  underrun up to kMaxAdaptiveBufferMs and shrunk slowly back while the device
//                  is fed in time
// A headless run (key script) keeps its virtual clock unless --audio=sdl asks for the device;
// with the device, the device's demand is the clock and the run takes real time, yet makes the
// very samples of the virtual run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class AudioMode { automatic, sdl, none };

// One driver tick (20 ms) plus this buffer (and the resampler's few milliseconds) stays under
// 30 ms from key to sound.
inline constexpr unsigned kDefaultBufferMs = 6;
// The most an adaptive queue grows to: still well under the time a listener takes for a pause.
inline constexpr unsigned kMaxAdaptiveBufferMs = 60;

struct AudioOptions {
    AudioMode mode = AudioMode::automatic;
    std::optional<std::string> wav;
    std::uint32_t wav_rate = 49716;
    unsigned buffer_ms = kDefaultBufferMs;  // the queue's start size
    bool adaptive_buffer = true;            // --buffer auto
    double gain = 1.0;  // factor on the output level, device and recording alike (tuneblk play --gain)
    bool dc_block = false;  // the chip's DC taken away before the gain (tuneblk play --dc-block)
    // Keep the key-to-sound figures of the run (a probe per key), for a summary at the end.
    bool measure = false;
};

// For a host option parser: name is the option without its value ("--audio"); all four take a
// value. Returns false when name is none of them; otherwise sets error (one line) if value is bad.
bool parse_audio_option(std::string_view name, std::string_view value, AudioOptions& options, std::string& error);
// The help lines of the four options (says so when this build has no SDL2).
std::string audio_options_help();

// Whether the option name (without its value) is one of the four above: all take a value.
bool is_audio_option(std::string_view name);

}  // namespace host

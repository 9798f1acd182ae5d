#include "host/audio_options.h"

#include <charconv>

#include "audio/audio_file_writer.h"
#include "audio/sdl_output.h"

namespace host {
namespace {

template <typename T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool is_audio_option(std::string_view name) {
    return name == "--audio" || name == "--wav" || name == "--rate" || name == "--buffer";
}

bool parse_audio_option(std::string_view name, std::string_view value, AudioOptions& o, std::string& error) {
    if (name == "--audio") {
        if (value == "auto") o.mode = AudioMode::automatic;
        else if (value == "sdl") o.mode = AudioMode::sdl;
        else if (value == "none") o.mode = AudioMode::none;
        else error = "option --audio wants auto, sdl or none, not '" + std::string(value) + "'";
    } else if (name == "--wav") {
        audio::FileKind kind;
        if (value.empty()) error = "option --wav needs a file name";
        else if (value != "-" && !audio::file_kind_for(std::string(value), kind))
            error = "option --wav writes " + std::string(audio::kFileKindNames) + " files, not '" + std::string(value) + "'";
        else o.wav = std::string(value);
    } else if (name == "--rate") {
        std::uint32_t hz = 0;
        if (!parse_number(value, hz) || hz < 8000 || hz > 192000)
            error = "option --rate wants a rate from 8000 to 192000 Hz, not '" + std::string(value) + "'";
        else o.wav_rate = hz;
    } else if (name == "--buffer") {
        unsigned ms = 0;
        if (value == "auto") {
            o.buffer_ms = kDefaultBufferMs;
            o.adaptive_buffer = true;
        } else if (!parse_number(value, ms) || ms < 1 || ms > 500) {
            error = "option --buffer wants auto or milliseconds from 1 to 500, not '" + std::string(value) + "'";
        } else {
            o.buffer_ms = ms;
            o.adaptive_buffer = false;
        }
    } else {
        return false;
    }
    return true;
}

std::string audio_options_help() {
    std::string text =
        "  --audio=MODE        auto (default): the audio device if one opens, else silent real time;\n"
        "                      sdl: the audio device; none: silent real time. With --keys, only sdl\n"
        "                      plays the script through the device (in real time)\n"
        "  --wav FILE          also record what the chip produced to FILE (WAV; .flac for FLAC)\n"
        "  --rate HZ           the recording's rate (default 49716: the chip's own samples)\n"
        "  --buffer MS|auto    sound queued ahead of the audio device: MS milliseconds, fixed, or\n"
        "                      auto (default): " +
        std::to_string(kDefaultBufferMs) + " ms to start with, grown after an underrun up to " +
        std::to_string(kMaxAdaptiveBufferMs) + " ms\n";
    if (!audio::sdl_available()) text += "                      (built without SDL2: no audio device, only --audio=none)\n";
    return text;
}

}  // namespace host

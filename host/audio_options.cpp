#include "host/audio_options.h"

#include <charconv>

#include "audio/sdl_output.h"

namespace pc {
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
        if (value.empty()) error = "option --wav needs a file name";
        else o.wav = std::string(value);
    } else if (name == "--rate") {
        std::uint32_t hz = 0;
        if (!parse_number(value, hz) || hz < 8000 || hz > 192000)
            error = "option --rate wants a rate from 8000 to 192000 Hz, not '" + std::string(value) + "'";
        else o.wav_rate = hz;
    } else if (name == "--buffer") {
        unsigned ms = 0;
        if (!parse_number(value, ms) || ms < 1 || ms > 500)
            error = "option --buffer wants milliseconds from 1 to 500, not '" + std::string(value) + "'";
        else o.buffer_ms = ms;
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
        "  --buffer MS         sound queued ahead of the audio device, in milliseconds (default " +
        std::to_string(kDefaultBufferMs) + ")\n";
    if (!audio::sdl_available()) text += "                      (built without SDL2: no audio device, only --audio=none)\n";
    return text;
}

}  // namespace pc

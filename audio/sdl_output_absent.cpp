// A build without SDL2: there is no audio device to open.
#include "audio/sdl_output.h"

namespace audio {

bool sdl_available() { return false; }

std::unique_ptr<SdlOutput> SdlOutput::open(const DeviceRequest&, std::string& why) {
    why = "no audio: built without SDL2";
    return nullptr;
}

SdlOutput::~SdlOutput() = default;
std::string SdlOutput::describe() const { return {}; }
void SdlOutput::start(LiveStream&) {}
void SdlOutput::stop() {}
void SdlOutput::pause(bool) {}
void SdlOutput::callback(void*, std::uint8_t*, int) {}
void SdlOutput::fill(std::uint8_t*, std::size_t) noexcept {}

}  // namespace audio

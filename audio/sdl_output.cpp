#include "audio/sdl_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace audio {
namespace {

// The largest power of two that fits the period (SDL's drivers want one, and some misbehave
// when they have to round it themselves).
std::uint32_t frames_for(std::uint32_t rate, unsigned us) {
    const auto want = static_cast<std::uint32_t>(std::uint64_t{rate} * us / 1'000'000);
    std::uint32_t n = 64;
    while (n * 2 <= want && n < 8192) n *= 2;
    return n;
}

// Sound libraries under SDL (ALSA's, say) print their own complaints while SDL probes them;
// our one-line notice says what matters, so standard error is closed to them meanwhile.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace

bool sdl_available() { return true; }

std::unique_ptr<SdlOutput> SdlOutput::open(const DeviceRequest& request, std::string& why) {
    // The host layer handles signals itself; SDL must not take SIGINT from it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const auto period =
        static_cast<Uint16>(std::min<std::uint32_t>(frames_for(request.rate, request.period_us), 32768));
    // SDL asks a PulseAudio server (or PipeWire's) for one period in all; the server then
    // requests every period in pieces and SDL's thread answers each, which costs more CPU than
    // the rest of the live path together. Two periods keep it to one write a callback for a
    // millisecond or two more. The user's own setting wins.
    const std::string pulse_ms = std::to_string((2u * period * 1000u + request.rate / 2) / request.rate);
    ::setenv("PULSE_LATENCY_MSEC", pulse_ms.c_str(), 0);
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlOutput> out{new SdlOutput};
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(request.rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = period;
    want.callback = &SdlOutput::callback;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    if (dev != 0 && have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
        // A format we do not write: let SDL convert from floats.
        SDL_CloseAudioDevice(dev);
        allowed &= ~SDL_AUDIO_ALLOW_FORMAT_CHANGE;
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    }
    if (dev == 0) {
        why = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->device_ = dev;
    out->rate_ = static_cast<std::uint32_t>(have.freq);
    out->frames_ = have.samples;
    out->channels_ = std::max<int>(1, have.channels);
    out->float_ = have.format == AUDIO_F32SYS;
    const char* driver = SDL_GetCurrentAudioDriver();
    out->driver_ = driver ? driver : "?";
    // Room for the largest callback SDL could ask for, whatever format it settled on.
    out->mono_.assign(std::max<std::size_t>(have.samples, 1024), 0.0f);
    return out;
}

SdlOutput::~SdlOutput() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

std::string SdlOutput::describe() const {
    std::string text = driver_ + ", " + std::to_string(rate_) + " Hz, " + (float_ ? "f32" : "s16") + ", " +
                       std::to_string(channels_) + " ch, " + std::to_string(frames_) + " frames";
    const int policy = callback_policy_.load(std::memory_order_acquire);
    if (policy >= 0) {
        text += policy == SCHED_FIFO || policy == SCHED_RR ? ", callback real-time"
                                                           : ", callback nice " + std::to_string(callback_nice_);
    }
    return text;
}

void SdlOutput::start(LiveStream& stream) {
    stream_.store(&stream, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlOutput::stop() {
    SDL_PauseAudioDevice(device_, 1);
    // Pausing waits for a running callback to finish; taking the lock makes sure of it.
    SDL_LockAudioDevice(device_);
    stream_.store(nullptr, std::memory_order_release);
    SDL_UnlockAudioDevice(device_);
}

void SdlOutput::pause(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

void SdlOutput::callback(void* self, std::uint8_t* out, int bytes) {
    static_cast<SdlOutput*>(self)->fill(out, static_cast<std::size_t>(bytes));
}

void SdlOutput::fill(std::uint8_t* out, std::size_t bytes) noexcept {
    if (callback_policy_.load(std::memory_order_relaxed) < 0) {
        // Once, on the device's thread: the callback only copies from a queue, so it may run
        // real-time, and on a busy machine a callback that waits for a CPU is sound that comes
        // late. Where real time is not allowed, the priority SDL gave the thread stays.
        const sched_param param{.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9};
        ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
        callback_nice_ = ::getpriority(PRIO_PROCESS, 0);
        callback_policy_.store(::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, std::memory_order_release);
    }
    LiveStream* stream = stream_.load(std::memory_order_acquire);
    const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * (float_ ? sizeof(float) : sizeof(std::int16_t));
    std::size_t frames = bytes / frame_bytes;
    if (!stream) {
        std::memset(out, 0, bytes);
        return;
    }
    while (frames > 0) {
        const std::size_t n = std::min(frames, mono_.size());
        stream->pull(mono_.data(), n);
        if (float_) {
            auto* o = reinterpret_cast<float*>(out);
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c) *o++ = mono_[i];
        } else {
            auto* o = reinterpret_cast<std::int16_t*>(out);
            for (std::size_t i = 0; i < n; ++i) {
                const float v = std::clamp(mono_[i] * 32768.0f, -32768.0f, 32767.0f);
                for (int c = 0; c < channels_; ++c) *o++ = static_cast<std::int16_t>(v);
            }
        }
        out += n * frame_bytes;
        frames -= n;
    }
}

}  // namespace audio

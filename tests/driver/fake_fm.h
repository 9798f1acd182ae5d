// A recording stand-in for the FM voice driver: every operation the music driver calls, as text.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "driver/fm_voices.h"

namespace driver_test {

class FakeFm final : public driver::FmVoices {
public:
    std::vector<std::string> calls;
    bool board_answers = true;
    bool percussive = false;
    std::array<std::uint8_t, 11> chan_vol{};
    std::array<std::uint16_t, 11> chan_freq{};
    std::array<std::uint16_t, 28> last_timbre{};
    std::function<void()> on_call;  // runs inside every operation (to look at the machine then)

    bool SOUNDCOLDINIT(std::uint16_t port) override { return log("cold " + hex(port)), board_answers; }
    void SETVOICEVOLUME(std::uint16_t v, std::uint16_t x) override { log("vol " + num(v) + " " + num(x)); }
    void SETVOICETIMBRE(std::uint16_t v, const std::uint16_t* t) override {
        std::copy(t, t + 28, last_timbre.begin());
        log("timbre " + num(v));
    }
    void SETMODE(std::uint16_t m) override { log("mode " + num(m)); }
    void NOTEON(std::uint16_t v, std::uint16_t n) override { log("on " + num(v) + " " + num(n)); }
    void NOTEOFF(std::uint16_t v) override { log("off " + num(v)); }
    void SETVOICEPITCH(std::uint16_t v, std::uint16_t b) override { log("pitch " + num(v) + " " + num(b)); }
    void SETPITCHRANGE(std::uint16_t r) override { log("range " + num(r)); }
    bool percussive_mode() const override { return percussive; }
    void set_channel_volume(std::uint8_t v, std::uint8_t x) override { chan_vol[v] = x; }
    void set_channel_frequency(std::uint8_t v, std::uint16_t f) override { chan_freq[v] = f; }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    static std::string num(unsigned v) { return std::to_string(v); }
    static std::string hex(unsigned v) {
        char s[8];
        std::snprintf(s, sizeof s, "0x%x", v);
        return s;
    }
    void log(std::string s) {
        calls.push_back(std::move(s));
        if (on_call) on_call();
    }
};

}  // namespace driver_test

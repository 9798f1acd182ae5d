// Turns what a terminal sends for a key press into what DOS direct console input hands a
// program: characters in code page 437, and cursor and function keys as 0 then the scan code.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace host {

namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53;
inline constexpr std::uint8_t kF11 = 0x85, kF12 = 0x86;
}  // namespace scan

class KeyDecoder {
public:
    // One byte from the terminal; the DOS bytes of any key it completes go to out.
    void feed(std::uint8_t byte, std::deque<std::uint8_t>& out);
    // The terminal has gone quiet: an ESC still waiting for its sequence was the ESC key
    // itself, and an unfinished sequence is dropped.
    void flush(std::deque<std::uint8_t>& out);
    // True while a sequence has begun and not ended (an ESC may be a key or a prefix).
    bool pending() const { return state_ != State::kGround; }

private:
    enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFn, kUtf8 };

    void csi_final(std::uint8_t final, std::deque<std::uint8_t>& out);
    void ground(std::uint8_t byte, std::deque<std::uint8_t>& out);

    State state_ = State::kGround;
    std::array<std::uint8_t, 16> params_{};
    std::size_t param_len_ = 0;
    char32_t code_point_ = 0;
    int utf8_left_ = 0;
};

}  // namespace host

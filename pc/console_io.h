// The console as DOS reaches it: characters out to the screen, and direct console input without
// waiting. The terminal, the headless key script and test fakes all stand behind this.
#pragma once
#include <cstdint>

namespace pc {

class ConsoleIo {
public:
    // One byte of screen output (code page 437; CR and LF as themselves).
    virtual void write_char(std::uint8_t c) = 0;
    // Direct console input without waiting: true and the byte if one is ready. Extended keys
    // arrive as two bytes, 0 then the scan code.
    virtual bool read_char_nowait(std::uint8_t& c) = 0;

protected:
    ~ConsoleIo() = default;
};

}  // namespace pc

// The trace's register writes in words: a table of writes, each after the writes before it.
#include "formats/register_decode.h"

#include <gtest/gtest.h>

namespace {

TEST(RegisterDecode, EachWriteInWords) {
    struct Case {
        std::uint8_t reg, value;
        const char* words;
    };
    const Case cases[] = {
        {0x01, 0x20, "waveform select on"},
        {0x04, 0x80, "timer IRQ reset"},
        {0x20, 0xE1, "ch0 modulator multiple 1 tremolo vibrato sustained"},
        {0x33, 0x12, "ch6 carrier multiple 2 decaying KSR"},
        {0x43, 0x8A, "ch0 carrier level -7.50 dB (TL 10), KSL 1.5 dB/oct"},
        {0x75, 0xF4, "ch8 carrier attack 15 decay 4"},
        {0x88, 0x35, "ch3 modulator sustain level -9 dB (SL 3) release 5"},
        {0xF5, 0x03, "ch8 carrier waveform 3 (quarter sine)"},
        {0xC2, 0x07, "ch2 feedback 3, additive"},
        // A4 on channel 3, written low half first: until B3 comes the block is the old one.
        {0xA3, 0x44, "ch3 F-num 0x044 block 0 (3.2 Hz)"},
        {0xB3, 0x32, "ch3 key-on block 4 F-num 0x244 (A4, 440.0 Hz)"},
        {0xB3, 0x12, "ch3 key-off block 4 F-num 0x244 (A4, 440.0 Hz)"},
        {0xBD, 0x3A, "tremolo depth 1 dB, vibrato depth 7 cents, percussive mode, keyed: bass drum snare cymbal"},
        {0xBD, 0xC0, "tremolo depth 4.8 dB, vibrato depth 14 cents, melodic mode"},
        {0x06, 0x00, "no register"},
    };
    formats::RegisterDecoder decoder;
    for (const Case& c : cases) EXPECT_EQ(decoder.decode(c.reg, c.value), c.words) << std::hex << int(c.reg);
}

}  // namespace

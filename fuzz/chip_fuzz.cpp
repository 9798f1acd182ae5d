// The YM3812 on any stream of register writes, output runs, status reads and resets: the sound
// synthesis alone, and the chip as a device on the port bus with its timers.
//
// Input: three-byte steps (operation, two argument bytes).
// Checked: no undefined behaviour anywhere in the synthesis; every output word is a word the DAC
// takes (exponent 1 to 7) and the linear output is that word's value, sample for sample; the
// device's status has only its flag bits set, and its IRQ bit when a timer flag is set.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "opl/dac_word.h"
#include "opl/opl2_synth.h"
#include "opl/ym3812.h"
#include "pc/clock.h"
#include "pc/port_bus.h"

namespace {

constexpr std::size_t kMaxRun = 512;         // samples per output step
constexpr std::size_t kMaxTotal = 1u << 13;  // samples per input (a sixth of a second), so one input stays quick

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    opl::Opl2Synth values_synth;
    opl::Opl2Synth words_synth;
    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 device;
    device.attach(bus);

    std::array<std::int16_t, kMaxRun> values{};
    std::array<opl::DacWord, kMaxRun> words{};
    std::size_t total = 0;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint8_t op = bytes[i], a = bytes[i + 1], b = bytes[i + 2];
        switch (op % 4) {
        case 0:
        case 1:  // writes are the common step
            values_synth.write(a, b);
            words_synth.write(a, b);
            bus.out8(opl::Ym3812::kDefaultBase, a);
            bus.out8(opl::Ym3812::kDefaultBase + 1, b);
            break;
        case 2: {
            const std::size_t n = std::min<std::size_t>((std::size_t{b} << 8 | a) % kMaxRun + 1, kMaxTotal - total);
            total += n;
            values_synth.generate(values.data(), n);
            words_synth.generate_words(words.data(), n);
            for (std::size_t s = 0; s < n; ++s) {
                const unsigned exponent = (words[s] >> 10) & 7;
                FUZZ_CHECK(words[s] < (1u << 13) && exponent >= 1, "a word the DAC takes");
                FUZZ_CHECK(opl::dac_value(words[s]) == values[s], "the output is its word's value");
            }
            clock.advance_to(clock.now() + n * pc::kPitPeriodsPerChipSample);
            device.advance_to(clock.now());
            break;
        }
        default:
            if (a & 1) {
                values_synth.reset();
                words_synth.reset();
                device.reset();
            } else {
                const std::uint8_t status = bus.in8(opl::Ym3812::kDefaultBase);
                FUZZ_CHECK((status & 0x19) == 0, "status has only its flag bits and bits 1, 2");
                FUZZ_CHECK(((status & 0x80) != 0) == ((status & 0x60) != 0), "IRQ flag is the timer flags' OR");
            }
            break;
        }
        if (total >= kMaxTotal) break;
    }
    return 0;
}

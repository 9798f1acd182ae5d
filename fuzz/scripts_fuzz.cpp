// The text inputs of the tools on any text: tuneblk trace's request script, a chip register
// stream (NAME.txt of the chip command and the reference clips) and the --tune choice.
//
// Input: a kind byte (0 script, 1 register stream, 2 tune choice), then the text.
// Checked: each parser returns or throws its own error; a register stream it accepts has its
// writes in time order within its length, and renders.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "opl/register_stream.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/trace_script.h"

namespace {

constexpr std::uint64_t kMaxRender = 4096;  // samples rendered of an accepted stream

void script(std::string_view text) {
    std::vector<tuneblk::ScriptItem> items;
    try {
        items = tuneblk::parse_trace_script(text);
    } catch (const tuneblk::ScriptError&) {
        return;
    }
    for (std::size_t i = 1; i < items.size(); ++i)
        FUZZ_CHECK(items[i - 1].step <= items[i].step, "items in step order");
}

void stream(const std::string& text) {
    std::string error;
    const auto parsed = opl::parse_register_stream(text, error);
    if (!parsed) {
        FUZZ_CHECK(!error.empty(), "a rejected stream says why");
        return;
    }
    for (std::size_t i = 0; i < parsed->writes.size(); ++i) {
        FUZZ_CHECK(i == 0 || parsed->writes[i - 1].sample <= parsed->writes[i].sample, "writes in time order");
        FUZZ_CHECK(parsed->writes[i].sample <= parsed->length, "writes within the length");
    }
    if (parsed->length > kMaxRender) return;
    opl::Opl2Synth synth;
    std::vector<std::int16_t> out(parsed->length);
    opl::render_register_stream(*parsed, synth, out.data());
    // The piecewise render (tuneblk chip) makes the same samples.
    const auto piece_synth = std::make_unique<opl::Opl2Synth>();
    std::vector<std::int16_t> pieces;
    opl::render_register_stream(*parsed, *piece_synth, [&](const std::int16_t* samples, std::size_t count) {
        pieces.insert(pieces.end(), samples, samples + count);
    });
    FUZZ_CHECK(pieces == out, "pieces and whole agree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    switch (bytes[0] % 3) {
    case 0: script(text); break;
    case 1: stream(text); break;
    default: (void)report::parse_tune_choice(text); break;
    }
    return 0;
}

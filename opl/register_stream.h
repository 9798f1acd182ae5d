// A register stream at the chip's sample resolution: lines "SAMPLE RR VV" (the write is made
// just before output sample SAMPLE), ending with "SAMPLE end", the stream's length in samples.
// Used to drive the chip alone, sample-exactly, from tools, tests and benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opl/opl2_synth.h"

namespace opl {

struct TimedWrite {
    std::uint64_t sample;
    std::uint8_t reg;
    std::uint8_t value;
};

struct RegisterStream {
    std::vector<TimedWrite> writes;  // in time order
    std::uint64_t length = 0;
};

// The longest stream taken: one hour of the chip's output (49,716 samples a second).
inline constexpr std::uint64_t kMaxStreamLength = std::uint64_t{3600} * 49'716;

// Parses the text of a stream; on failure returns nothing and sets error to "line N: what".
std::optional<RegisterStream> parse_register_stream(const std::string& text, std::string& error);
// Reads and parses a file; error names what is wrong (the caller adds the file name).
std::optional<RegisterStream> load_register_stream(const std::string& path, std::string& error);

// Plays the stream into a freshly powered-up synth: out[n] is output sample n, with every write
// at sample n made before it. out must hold stream.length values.
void render_register_stream(const RegisterStream& stream, Opl2Synth& synth, std::int16_t* out);
// The same, handed out in pieces of at most a few thousand samples, so memory stays flat
// however long the stream is.
void render_register_stream(const RegisterStream& stream, Opl2Synth& synth,
                            const std::function<void(const std::int16_t* samples, std::size_t count)>& out);

}  // namespace opl

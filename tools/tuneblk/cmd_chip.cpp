// tuneblk chip: the YM3812 alone, driven by a register stream at sample resolution.
//   chip render STREAM -o OUT      writes the output samples (signed 16-bit little-endian)
//   chip compare STREAM EXPECTED   compares the chip's output with an expected output file
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "opl/register_stream.h"
#include "tools/tuneblk/command_registry.h"

namespace tuneblk {
namespace {

// Runs a register stream through an emulated chip and either saves the samples or checks them
// against a file. Both subcommands share render, which gives the whole output as one vector;
// write_samples and read_samples convert between such vectors and little-endian bytes. Bad files
// end with exit code 2 through fail, while a comparison that finds differences gives 1, so a
// script can tell the two apart.
[[noreturn]] void fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "tuneblk: chip: %s: %s\n", file.c_str(), what.c_str());
    throw ExitCode{2};
}

std::vector<std::int16_t> render(const std::string& path) {
    std::string error;
    const auto stream = opl::load_register_stream(path, error);
    if (!stream) fail(path, error);
    // The renderer gets only a bare pointer, so the buffer must already hold stream->length
    // samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(stream->length));
    // A new chip for each call, so no register state carries over from an earlier stream.
    auto synth = std::make_unique<opl::Opl2Synth>();
    opl::render_register_stream(*stream, *synth, samples.data());
    return samples;
}

void write_samples(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Made unsigned before it is split, so the shift brings in zeros. Sample -2 becomes 0xFFFE
        // and is stored as FE FF, whatever the byte order of the host.
        const auto u = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This also catches a file that could not be opened: the stream is then already in a failed
    // state and the write leaves it so.
    if (!out) fail(path, "cannot write");
}

std::vector<std::int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot open");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % 2 != 0) fail(path, "odd length: not 16-bit samples");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through unsigned char stops a byte of 0x80 or more from being sign-extended and
        // filling the upper bits with ones. FE FF gives 0xFE | 0xFF00 = 0xFFFE, which is -2 again.
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

// Returns 0 when the two are identical in content and length, and 1 otherwise. Two empty outputs
// count as identical.
int compare(const std::string& stream_path, const std::string& expected_path) {
    const auto got = render(stream_path);
    const auto expected = read_samples(expected_path);
    // Samples beyond the shorter of the two count as mismatches.
    const std::size_t total = std::max(got.size(), expected.size());
    const std::size_t common = std::min(got.size(), expected.size());
    if (expected.size() != got.size()) {
        std::printf("%s holds %zu samples, the stream makes %zu\n", expected_path.c_str(), expected.size(), got.size());
    }
    std::size_t matching = 0, first = common, largest_at = 0;  // common: the first sample past the shorter
    bool mismatch_seen = false;
    int largest = 0;
    for (std::size_t i = 0; i < common; ++i) {
        // The subtraction is done in int, so even -32768 against 32767 gives 65535 without
        // overflow.
        const int diff = std::abs(got[i] - expected[i]);
        if (diff == 0) {
            ++matching;
            continue;
        }
        if (!mismatch_seen) {
            first = i;
            mismatch_seen = true;
        }
        // Strictly greater, so among equal differences the earliest sample is reported.
        if (diff > largest) {
            largest = diff;
            largest_at = i;
        }
    }
    std::printf("%zu of %zu samples match\n", matching, total);
    // The total is the longer length, so 100 equal samples against a file of 120 give "100 of 120"
    // and a failure.
    if (matching == total) return 0;
    // Only here is first a valid index into both vectors. If the common part was equal, first
    // still holds the shorter length.
    if (first < common) {
        std::printf("first mismatch at sample %zu: got %d, expected %d\n", first, got[first], expected[first]);
        std::printf("largest difference %d at sample %zu\n", largest, largest_at);
    } else {
        std::printf("first mismatch at sample %zu: past the end of the shorter\n", first);
    }
    return 1;
}

void add_chip(CLI::App& app) {
    auto* chip = app.add_subcommand("chip", "Drive the YM3812 alone from a register stream");
    chip->require_subcommand(1);

    auto* render_cmd = chip->add_subcommand("render", "Render a register stream to signed 16-bit LE samples");
    // Static because the parser fills them and the callbacks read them after this function has
    // returned; the lambdas can then use them without a capture.
    static std::string render_in, render_out;
    render_cmd->add_option("STREAM", render_in, "register stream (SAMPLE RR VV lines)")->required();
    render_cmd->add_option("-o,--output", render_out, "output file")->required();
    render_cmd->callback([] { write_samples(render_out, render(render_in)); });

    auto* compare_cmd = chip->add_subcommand("compare", "Compare the chip's output for a stream with expected samples");
    static std::string compare_in, compare_expected;
    compare_cmd->add_option("STREAM", compare_in, "register stream")->required();
    compare_cmd->add_option("EXPECTED", compare_expected, "expected output (signed 16-bit LE)")->required();
    compare_cmd->callback([] {
        const int code = compare(compare_in, compare_expected);
        // A callback cannot return a value, so the result leaves as an exception.
        if (code != 0) throw ExitCode{code};
    });
}

static CommandRegistration reg{80, &add_chip};

}  // namespace
}  // namespace tuneblk

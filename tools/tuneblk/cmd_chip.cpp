// tuneblk chip: the YM3812 alone, driven by a register stream at sample resolution.
//   chip render STREAM -o OUT      writes the output samples (signed 16-bit little-endian)
//   chip compare STREAM EXPECTED   compares the chip's output with an expected output file
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "opl/register_stream.h"
#include "formats/replacing_file.h"
#include "formats/run_files.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/input_file.h"

namespace tuneblk {
namespace {

// A register stream's text: one line a write, so an hour of the densest stream stays below this.
constexpr std::uintmax_t kMaxStreamFileBytes = std::uintmax_t{64} << 20;

// File faults end with kExitFileError like every command's; a stream that is not one with kExitBadInput.
opl::RegisterStream load(const CommandFrame& frame, const std::string& path) {
    // The kind is judged from the path here and from the bytes after reading, so a file of another
    // sort is named as such instead of failing as a malformed first line.
    if (const auto other = other_kind_of_file(path, formats::InputKind::chip_stream)) frame.fail(*other, kExitBadInput);
    std::string text;
    try {
        text = read_input_file(path, kMaxStreamFileBytes);
    } catch (const InputFileError& e) {
        // A file over the limit could be read but cannot be a usable stream, so it counts as bad
        // input. Other read faults are file errors.
        frame.fail(path + ": " + e.what(), e.too_large ? kExitBadInput : kExitFileError);
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (const auto other = formats::recognise_input(bytes, formats::InputKind::chip_stream))
        frame.fail(formats::other_kind_message(*other, formats::InputKind::chip_stream, path), kExitBadInput);
    std::string error;
    // An empty result means the text did not parse, and error then holds the reason. The stream is
    // moved out at the end to spare a copy of its writes.
    auto stream = opl::parse_register_stream(text, error);
    if (!stream) frame.fail(path + ": " + error, kExitBadInput);
    return std::move(*stream);
}

// Writes the low byte first whatever the machine's own byte order. The sample goes through an
// unsigned type so that the shift brings in no sign bits: -2 becomes 0xFFFE and is stored as FE
// FF.
void put_le16(std::vector<unsigned char>& bytes, const std::int16_t* samples, std::size_t count) {
    // The caller passes the same vector for each block, so its memory is reused once it has grown
    // to the largest block.
    bytes.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto u = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
}

// The samples go to the file as they are made; it replaces the old one only when complete.
void render_to_file(const CommandFrame& frame, const std::string& stream_path, const std::string& out_path) {
    // The stream is parsed and the names compared before the output is opened, so a bad stream or
    // a clash leaves an existing output file as it was.
    const opl::RegisterStream stream = load(frame, stream_path);
    formats::RunFiles files;
    files.input(stream_path, "the input stream");
    files.output(out_path, "the output");
    if (const auto clash = files.clash()) frame.fail(*clash, kExitBadInput);
    try {
        formats::ReplacingFile out(out_path);
        auto synth = std::make_unique<opl::Opl2Synth>();
        std::vector<unsigned char> bytes;
        // Called once for each block of samples. The pointer is used only within the call, as the
        // bytes are converted and written before it returns.
        opl::render_register_stream(stream, *synth, [&](const std::int16_t* samples, std::size_t count) {
            put_le16(bytes, samples, count);
            out.write(bytes.data(), bytes.size());
        });
        // Reached only when the whole render has been written. An exception on the way skips it,
        // and the old file is not replaced.
        out.commit();
    } catch (const formats::OutputFileError& e) {
        frame.fail(e.what(), kExitFileError);
    }
}

// The expected samples, read a piece at a time beside the render.
class SampleReader {
public:
    SampleReader(const CommandFrame& frame, const std::string& path) : frame_(frame), path_(path) {
        std::error_code ec;
        // Asked first because opening a directory for reading can succeed on some systems and fail
        // only at the first read.
        if (std::filesystem::is_directory(path, ec)) frame.fail(path + ": is a directory", kExitFileError);
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) frame.fail(path + ": cannot open (" + std::strerror(errno) + ")", kExitFileError);
    }
    // Needs no null test: the constructor leaves through frame.fail when the open fails, and an
    // object whose constructor did not finish is not destroyed.
    ~SampleReader() { std::fclose(file_); }
    // A copy would share file_ and close it a second time.
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    // Up to count samples; fewer at the end of the file.
    std::size_t read(std::int16_t* out, std::size_t count) {
        unsigned char bytes[2 * 4096];
        std::size_t got = 0;
        while (got < count) {
            // The local buffer limits a pass to 4096 samples, so a request for 5000 is read as
            // 4096 and then 904.
            const std::size_t want = std::min(count - got, sizeof bytes / 2);
            const std::size_t n = std::fread(bytes, 1, want * 2, file_);
            if (std::ferror(file_)) frame_.fail(path_ + ": cannot read (" + std::strerror(errno) + ")", kExitFileError);
            // Set anew by each pass, so it speaks of the last read alone. Its answer means
            // something only once the end of the file has been reached.
            odd_ = n % 2 != 0;
            // Stops before a lone last byte, which is left out of the samples. Bytes 34 12 give
            // 0x1234, on a machine of either byte order.
            for (std::size_t i = 0; i + 1 < n; i += 2)
                out[got++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
            // A short read means the end of the file, as errors were dealt with above.
            if (n < want * 2) break;
        }
        return got;
    }
    bool odd() const { return odd_; }

private:
    // Held by reference, so the reader must not outlive the frame it was given.
    const CommandFrame& frame_;
    std::string path_;
    std::FILE* file_ = nullptr;
    bool odd_ = false;
};

// Returns 0 when all samples match and both sides are equally long, 1 otherwise. Faults in the
// files themselves leave through frame.fail instead, so a difference is kept apart from an error.
int compare(const CommandFrame& frame, const std::string& stream_path, const std::string& expected_path) {
    const opl::RegisterStream stream = load(frame, stream_path);
    SampleReader expected(frame, expected_path);
    auto synth = std::make_unique<opl::Opl2Synth>();
    std::size_t got_total = 0, common = 0, matching = 0, first = 0, largest_at = 0;
    bool mismatch_seen = false, expected_done = false;
    int largest = 0, first_got = 0, first_expected = 0;
    // Sets the largest block that the callback below can take, since the expected samples are read
    // here count at a time.
    std::vector<std::int16_t> want(4096);
    opl::render_register_stream(stream, *synth, [&](const std::int16_t* got, std::size_t count) {
        // Once the file has run out it is not read again. The render still goes on, so that
        // got_total ends as the stream's full length.
        const std::size_t n = expected_done ? 0 : expected.read(want.data(), count);
        if (n < count) expected_done = true;
        for (std::size_t i = 0; i < n; ++i) {
            // Both samples are widened to int before the subtraction, so even -32768 against 32767
            // gives 65535 without overflow.
            const int diff = std::abs(got[i] - want[i]);
            if (diff == 0) {
                ++matching;
                continue;
            }
            if (!mismatch_seen) {
                // common still counts only the earlier blocks, so adding i gives the position in
                // the whole output.
                first = common + i;
                first_got = got[i];
                first_expected = want[i];
                mismatch_seen = true;
            }
            // Strictly greater, so among equal differences the earliest sample is the one
            // reported.
            if (diff > largest) {
                largest = diff;
                largest_at = common + i;
            }
        }
        common += n;
        got_total += count;
    });
    // Whether the expected file holds more than the stream makes: one sample past its end tells,
    // and an endless input (/dev/zero) is read no further.
    std::size_t expected_total = common;
    const bool expected_longer = !expected_done && expected.read(want.data(), 1) == 1;
    // Tested only when the end was reached, because odd() knows nothing of a file that goes on.
    if (!expected_longer && expected.odd()) frame.fail(expected_path + ": odd length: not 16-bit samples", kExitBadInput);
    // One more is enough to keep total above matching. If the stream makes 100 samples, all
    // matching, and the file holds 5000, the result reads "100 of 101 samples match" and the code
    // is 1.
    if (expected_longer) ++expected_total;
    const std::size_t total = std::max(got_total, expected_total);
    if (expected_longer)
        std::printf("%s holds more than the %zu samples the stream makes\n", expected_path.c_str(), got_total);
    else if (expected_total != got_total)
        std::printf("%s holds %zu samples, the stream makes %zu\n", expected_path.c_str(), expected_total, got_total);
    std::printf("%zu of %zu samples match\n", matching, total);
    if (matching == total) return 0;
    if (mismatch_seen) {
        std::printf("first mismatch at sample %zu: got %d, expected %d\n", first, first_got, first_expected);
        std::printf("largest difference %d at sample %zu\n", largest, largest_at);
    } else {
        // What both sides hold agrees, so they differ in length alone: with 3 expected samples and
        // 5 made, the first mismatch is at sample 3.
        std::printf("first mismatch at sample %zu: past the end of the shorter\n", common);
    }
    return 1;
}

}  // namespace

void define_chip(CLI::App& command, const CommandFrame& frame) {
    auto* chip = command.description("Drive the YM3812 alone from a register stream");
    chip->require_subcommand(1);

    auto* render_cmd = chip->add_subcommand("render", "Render a register stream to signed 16-bit LE samples");
    // Static because CLI11 writes to them when it parses, after this function has returned. The
    // callbacks use them without capturing them.
    static std::string render_in, render_out;
    render_cmd->add_option("STREAM", render_in, "register stream (SAMPLE RR VV lines)")->required();
    render_cmd->add_option("-o,--output", render_out, "output file")->required();
    render_cmd->callback([frame] { render_to_file(frame, render_in, render_out); });

    auto* compare_cmd = chip->add_subcommand("compare", "Compare the chip's output for a stream with expected samples");
    static std::string compare_in, compare_expected;
    compare_cmd->add_option("STREAM", compare_in, "register stream")->required();
    compare_cmd->add_option("EXPECTED", compare_expected, "expected output (signed 16-bit LE)")->required();
    compare_cmd->callback([frame] {
        const int code = compare(frame, compare_in, compare_expected);
        // A callback returns nothing, so the result of a comparison leaves as an exception. A full
        // match returns normally.
        if (code != 0) throw ExitCode{code};
    });
}

}  // namespace tuneblk

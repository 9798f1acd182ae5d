// MIDI files into one tune block, one tune per file, in order: what tuneblk build and the web
// page both run, so the same inputs and options give the same block, byte for byte, and the same
// report in the same words.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/block.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"

namespace midi {

struct BlockBuildOptions {
    BuildOptions build;                // mode, cut, late, bank
    std::string pack = "auto";         // auto, none, C or c, as --pack takes it
    std::vector<FitMeasure> measures;  // what may give way, in order (empty: none)
};

// A build that cannot go on: the lines that explain it (an over-full block lists every tune),
// then the one message. Every such fault is the input's (tuneblk's status 2).
struct BlockBuildError : std::runtime_error {
    BlockBuildError(std::vector<std::string> notes_before, const std::string& message)
        : std::runtime_error(message), notes(std::move(notes_before)) {}
    std::vector<std::string> notes;
};

struct BlockBuild {
    std::vector<std::uint8_t> block;
    std::vector<FittedTune> tunes;
    std::vector<std::string> report;  // the builder's report, a line each (without the last, the summary)
};

// The packings --pack allows.
std::vector<formats::TunePacking> allowed_packings(const std::string& pack);

// names[i] is how the report names input i; read(i) gives its bytes (called once each, in order,
// so a file that cannot be read fails where it comes). output names the block in messages.
// Throws BlockBuildError; whatever read throws passes through.
BlockBuild build_block(const std::vector<std::string>& names,
                       const std::function<std::vector<std::uint8_t>(std::size_t)>& read,
                       const BlockBuildOptions& options, const std::string& output);

// The report's last line: "OUT: N tunes, M bytes".
std::string block_summary(const std::string& output, const BlockBuild& build);

}  // namespace midi

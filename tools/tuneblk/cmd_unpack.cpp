// tuneblk unpack: every tune of a block as a plain standard MIDI file, ready for any MIDI tool
// and for building again.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "formats/block.h"
#include "tools/tuneblk/command_registry.h"
#include "formats/replacing_file.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/output_file.h"

namespace tuneblk {
namespace {

struct UnpackArgs {
    std::string block;
    std::string dir = ".";
    std::string tune;  // one tune only; with -o - to standard output
};

[[noreturn]] void fail(const std::string& file, const std::string& problem, int code) {
    complain("unpack", file + ": " + problem);
    throw ExitCode{code};
}

void run(const UnpackArgs& a) {
    const BlockFile file = read_block_or_exit("unpack", a.block);
    const std::vector<uint8_t>& block = file.bytes;
    std::vector<std::vector<uint8_t>> images;
    try {
        int count = formats::block_tune_count(block);
        for (int t = 0; t < count; ++t) images.push_back(formats::block_tune_image(block, t));
    } catch (const formats::BlockError& e) {
        fail(a.block, e.what(), kExitBadInput);
    }
    if (!a.tune.empty()) {
        const TuneChoice choice = tune_choice_or_exit("unpack", a.tune, false);
        if (choice.tune >= images.size())
            fail(a.block, "tune " + std::to_string(choice.tune) + ": out of range (the block holds " +
                              std::to_string(images.size()) + (images.size() == 1 ? " tune)" : " tunes)"),
                 kExitBadInput);
        const auto& image = images[choice.tune];
        if (a.dir == "-") {
            // One MIDI file on standard output, for a player that reads it there (timidity -).
            if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0)
                fail("standard output", std::string("cannot write (") + std::strerror(errno) + ")", kExitFileError);
            return;
        }
        images = {image};
    } else if (a.dir == "-") {
        fail("-o -", "standard output takes one tune: add --tune N", kExitBadInput);
    }
    std::error_code ec;
    std::filesystem::create_directories(a.dir, ec);
    if (ec) fail(a.dir, "cannot create the folder (" + ec.message() + ")", kExitFileError);
    auto tune_path = [&](size_t t) {
        char name[32];
        const std::size_t number = a.tune.empty() ? t : parse_tune_choice(a.tune)->tune;
        std::snprintf(name, sizeof name, "tune-%02zu.mid", number);
        return std::filesystem::path(a.dir) / name;
    };
    // Checked for every tune before any is written: no half set over the block.
    for (size_t t = 0; t < images.size(); ++t) {
        if (formats::same_file(tune_path(t), a.block))
            fail(tune_path(t).string(), "is the block being read; give another folder", kExitBadInput);
    }
    for (size_t t = 0; t < images.size(); ++t) {
        const auto path = tune_path(t);
        try {
            write_file_atomically(path, images[t]);
        } catch (const std::runtime_error& e) {
            complain("unpack", e.what());
            throw ExitCode{kExitFileError};
        }
    }
    complain("unpack", a.block + ": " + std::to_string(images.size()) + (images.size() == 1 ? " tune" : " tunes") +
                           " written to " + a.dir);
}

void add_unpack(CLI::App& app) {
    auto args = std::make_shared<UnpackArgs>();
    auto* cmd = app.add_subcommand("unpack", "Write every tune of a block as a standard MIDI file (tune-NN.mid)");
    cmd->add_option("block", args->block, "The tune block")->required();
    cmd->add_option("-o,--output", args->dir,
                    "Folder for the MIDI files (made when missing); with --tune, - for standard output");
    cmd->add_option("--tune", args->tune, "Only this tune (tune-NN.mid, or the MIDI file itself with -o -)");
    cmd->callback([args] { run(*args); });
}

CommandRegistration reg{71, &add_unpack};

}  // namespace
}  // namespace tuneblk

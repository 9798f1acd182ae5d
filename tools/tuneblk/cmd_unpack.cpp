// tuneblk unpack: every tune of a block as a plain standard MIDI file, ready for any MIDI tool
// and for building again.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "formats/block.h"
#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/output_file.h"

namespace tuneblk {
namespace {

struct UnpackArgs {
    std::string block;
    std::string dir = ".";
};

// Leaves by throwing, so callers need no return after it; the exit code travels in ExitCode.
[[noreturn]] void fail(const std::string& file, const std::string& problem, int code) {
    complain("unpack", file + ": " + problem);
    throw ExitCode{code};
}

// Extracts every tune into memory first: a block that fails at one of them then leaves neither a
// new folder nor a file behind.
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
    // A folder that already exists is no error; ec is set only when the folder cannot be made.
    std::error_code ec;
    std::filesystem::create_directories(a.dir, ec);
    if (ec) fail(a.dir, "cannot create the folder (" + ec.message() + ")", kExitFileError);
    for (size_t t = 0; t < images.size(); ++t) {
        // Room for a 64-bit number: 5 characters before it, up to 20 digits, 4 for .mid and the
        // terminator make 30. Tune 3 becomes tune-03.mid and tune 100 becomes tune-100.mid.
        char name[32];
        std::snprintf(name, sizeof name, "tune-%02zu.mid", t);
        auto path = std::filesystem::path(a.dir) / name;
        try {
            // A failure here ends the run, and the files of earlier tunes stay in the folder.
            write_file_atomically(path, images[t]);
        } catch (const std::runtime_error& e) {
            fail(path.string(), e.what(), kExitFileError);
        }
    }
    complain("unpack", a.block + ": " + std::to_string(images.size()) + (images.size() == 1 ? " tune" : " tunes") +
                           " written to " + a.dir);
}

void add_unpack(CLI::App& app) {
    auto args = std::make_shared<UnpackArgs>();
    auto* cmd = app.add_subcommand("unpack", "Write every tune of a block as a standard MIDI file (tune-NN.mid)");
    cmd->add_option("block", args->block, "The tune block")->required();
    cmd->add_option("-o,--output", args->dir, "Folder for the MIDI files (made when missing)");
    cmd->callback([args] { run(*args); });
}

// The unnamed namespace lets each command file have its own reg without a clash at link time.
CommandRegistration reg{71, &add_unpack};

}  // namespace
}  // namespace tuneblk

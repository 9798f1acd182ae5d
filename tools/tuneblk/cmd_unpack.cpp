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
#include "pc/host_output_file.h"
#include "tools/tuneblk/support_output_file.h"
#include "tools/tuneblk/support_render_input.h"
#include "tools/tuneblk/support_rig.h"

namespace tuneblk {
namespace {

struct UnpackArgs {
    std::string block;
    std::string dir;
};

[[noreturn]] void fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "tuneblk unpack: %s: %s\n", file.c_str(), problem.c_str());
    throw ExitCode{1};
}

void run(const UnpackArgs& a) {
    // As the tester loads it: the first 65,535 bytes, however large the file.
    std::vector<uint8_t> block;
    try {
        block = read_block(a.block).bytes;
    } catch (const BlockFileError& e) {
        std::fprintf(stderr, "tuneblk unpack: %s\n", e.what());
        throw ExitCode{1};
    }
    std::vector<std::vector<uint8_t>> images;
    try {
        int count = formats::block_tune_count(block);
        for (int t = 0; t < count; ++t) images.push_back(formats::block_tune_image(block, t));
    } catch (const formats::BlockError& e) {
        fail(a.block, e.what());
    }
    std::error_code ec;
    std::filesystem::create_directories(a.dir, ec);
    if (ec) fail(a.dir, "cannot create the folder: " + ec.message());
    auto tune_path = [&](size_t t) {
        char name[32];
        std::snprintf(name, sizeof name, "tune-%02zu.mid", t);
        return std::filesystem::path(a.dir) / name;
    };
    // Checked for every tune before any is written: no half set over the block.
    for (size_t t = 0; t < images.size(); ++t) {
        if (pc::same_file(tune_path(t), a.block)) {
            std::fprintf(stderr, "tuneblk unpack: %s: is the block being read; give another folder\n",
                         tune_path(t).c_str());
            throw ExitCode{2};
        }
    }
    for (size_t t = 0; t < images.size(); ++t) {
        const auto path = tune_path(t);
        try {
            write_file_atomically(path, images[t]);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "tuneblk unpack: %s\n", e.what());
            throw ExitCode{1};
        }
    }
    std::fprintf(stderr, "%s: %zu tunes written to %s\n", a.block.c_str(), images.size(), a.dir.c_str());
}

void add_unpack(CLI::App& app) {
    auto args = std::make_shared<UnpackArgs>();
    auto* cmd = app.add_subcommand("unpack", "Write every tune of a block as a standard MIDI file (tune-NN.mid)");
    cmd->add_option("block", args->block, "The tune block")->required();
    cmd->add_option("-o,--output", args->dir, "Folder for the MIDI files")->required();
    cmd->callback([args] { run(*args); });
}

CommandRegistration reg{71, &add_unpack};

}  // namespace
}  // namespace tuneblk

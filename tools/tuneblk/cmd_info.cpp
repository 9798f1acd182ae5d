// tuneblk info: what a block holds, tune by tune, as a table or as JSON.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "pc/host_output_file.h"
#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/support_render_info.h"
#include "tools/tuneblk/support_rig.h"

namespace tuneblk {
namespace {

struct InfoOptions {
    std::string block;
    bool json = false;
};

void run_info(const InfoOptions& o) {
    const BlockFile block = read_block_or_exit("info", o.block);
    const BlockInfo info = gather_info(block);
    // A file name that is not UTF-8 gets U+FFFD for each bad byte rather than no output.
    const std::string text = o.json ? info_json(info).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n'
                                    : info_table(info);
    try {
        pc::ReplacingFile out("-");
        out.write(text.data(), text.size());
        out.commit();
    } catch (const pc::OutputFileError& e) {
        std::fprintf(stderr, "tuneblk info: %s\n", e.what());
        throw ExitCode{kExitFileError};
    }
    bool bad = !info.check.errors.empty();
    for (const auto& t : info.check.tunes) bad = bad || !t.errors.empty();
    for (const auto& t : info.tunes) bad = bad || !t.play_errors.empty();
    if (bad) throw ExitCode{kExitBadInput};
}

void add_info(CLI::App& app) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* c = app.add_subcommand("info", "What a tune block holds: tunes, lengths, events, problems");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_flag("--json", o->json, "JSON for scripts instead of the table");
    c->callback([o] { run_info(*o); });
}

CommandRegistration reg{10, &add_info};

}  // namespace
}  // namespace tuneblk

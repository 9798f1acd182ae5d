// tuneblk info: what a block holds, tune by tune, as a table or as JSON.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/info_report.h"
#include "player/rig.h"

namespace tuneblk {
namespace {

struct InfoOptions {
    std::string block;
    bool json = false;
};

void run_info(const InfoOptions& o) {
    const BlockFile block = read_block_or_exit("info", o.block);
    const BlockInfo info = gather_info(block);
    if (o.json) std::cout << info_json(info).dump(2) << '\n';
    else std::cout << info_table(info);
    std::cout.flush();
    bool bad = !info.check.errors.empty();
    for (const auto& t : info.check.tunes) bad = bad || !t.errors.empty();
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

// tuneblk trace: runs the driver on the virtual clock and prints every chip register write
// and every scripted request with its result.
#include <cstdio>
#include <iostream>
#include <string>

#include "formats/register_trace.h"
#include "formats/replacing_file.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/trace_script.h"

namespace tuneblk {
namespace {

struct TraceOptions {
    BlockOption block;
    std::string script;
    std::uint32_t steps = 0;
    bool no_board = false;
    bool decode = false;
};

// The writer takes the arguments as a braced list, whose length is fixed where it is written, so
// each count needs its own call. From two arguments up, the first two are printed.
void report_request(formats::RegisterTraceWriter& trace, const ScriptItem& item, bool ok) {
    switch (item.args.size()) {
    case 0: trace.request(item.name, {}, ok); break;
    case 1: trace.request(item.name, {item.args[0]}, ok); break;
    default: trace.request(item.name, {item.args[0], item.args[1]}, ok); break;
    }
}

// The script is parsed and its steps checked before the block is read, so a fault in it ends the
// command with code 2 before any trace line is printed.
void run_trace(const CommandFrame& frame, const TraceOptions& options) {
    std::vector<ScriptItem> items;
    try {
        items = parse_trace_script(options.script);
    } catch (const ScriptError& e) {
        frame.fail(e.what(), kExitBadInput);
    }
    // Steps count from 0: with --steps 10 the last usable one is 9, and an item at step 10 is
    // refused, since the loop below would end without issuing it.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].step >= options.steps) {
            frame.fail("script step " + std::to_string(items[i].step) + " is not below --steps " +
                           std::to_string(options.steps),
                       kExitBadInput);
        }
    }

    const report::BlockFile block = frame.read_block(options.block.block);
    player::Rig rig{!options.no_board};
    rig.chip().set_synthesis(false);  // the trace is of the writes: no sample is used
    rig.load_block_bytes(block.bytes);

    // Through the replacing file's stream on standard output: a failed write keeps its reason.
    formats::ReplacingFile out("-");
    formats::ReplacingFileStream stream(out);
    formats::RegisterTraceWriter trace{stream};
    trace.set_decode(options.decode);
    // Attached before request 0 runs, so that the writes of the cold start are traced too.
    rig.bus().add_observer(trace);

    // The call to init is an argument here, so it runs to its end first and its writes come out
    // ahead of its result line.
    trace.request("init", {0}, rig.init(0));
    std::size_t next = 0;
    for (std::uint32_t step = 0; step < options.steps; ++step) {
        trace.set_step(step);
        // next only moves forward, so the items must be in ascending step order: one for step 2
        // placed after one for step 5 would never match and would hold back all behind it.
        for (; next < items.size() && items[next].step == step; ++next) {
            ScriptItem& item = items[next];
            // The block's address comes from the rig that loaded it, so it is filled in here, over
            // whatever the parsed request held.
            if (item.request.code == driver::kInitSound) {
                item.request.block_segment = rig.block_address().seg;
                item.request.block_offset = rig.block_address().off;
            }
            const bool ok = rig.request(item.request);
            if (!item.is_update) report_request(trace, item, ok);
        }
        rig.tick();
    }
    // trace is declared after rig and so destroyed before it; detaching it leaves the bus no
    // reference to a writer that is gone.
    rig.bus().remove_observer(trace);
    // Hands what the stream still holds to out, so it has to come before the commit.
    stream.flush();
    try {
        out.commit();
    } catch (const formats::OutputFileError& e) {
        frame.fail(e.what(), kExitFileError);
    }
}

}  // namespace

void define_trace(CLI::App& command, const CommandFrame& frame) {
    // Shared with the callback, which runs after this function has returned: the options CLI11
    // fills in must still be alive then.
    auto options = std::make_shared<TraceOptions>();
    CLI::App* cmd = command.description(
        "Register writes and request results of a scripted run:\n"
                 "  trace BLOCK --steps N [--script 'STEP:REQ;...'] [--no-board]\n"
                 "  REQ: init[=B] start=T[,VB] stop=T stopall check=T vol=V,X freq=V,F req=C");
    cmd->footer(std::string(
                    "Runs request 0 (cold start), then for each step 0..N-1 the script's requests for that step\n"
                    "and one update request (one driver tick). Output lines:\n"
                    "  S RR VV                 a chip register write at step S (hex register and value)\n"
                    "  S = NAME ARGS -> ok     a request and its result (-> fail); updates have no line\n") +
                kTraceScriptHelp);
    add_block_option(*cmd, options->block, "BLOCK");
    cmd->add_option("--script", options->script, "Requests to issue, STEP:REQ;... (see below)");
    // A day of ticks, as the longest --seconds: an hour's trace of a busy tune is already
    // hundreds of megabytes.
    cmd->add_option("--steps", options->steps, "Number of driver ticks to run (50 a second), at most a day's")
        ->required()
        ->check(plain_range(0, kMaxSeconds * 50));
    cmd->add_flag("--no-board", options->no_board, "Run without the FM chip on the bus");
    cmd->add_flag("--decode", options->decode,
                  "Each write also in words: register, channel or operator, what it sets (b3 32  ch3 key-on block 4 ...)");
    cmd->callback([frame, options] { run_trace(frame, *options); });
}

}  // namespace tuneblk

// tuneblk info: what a block holds, tune by tune, as a table or as JSON.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "formats/replacing_file.h"
#include "player/player.h"
#include "report/info_report.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/voice_numbering.h"

namespace tuneblk {
namespace {

// Gathers the findings on one block, prints them and turns them into an exit status. define_info
// binds the options to a shared InfoOptions and leaves a callback; when that fires, run_info reads
// the block, has gather_info collect the facts and formats them one of two ways. The report goes
// out before the status is decided, so a faulty block still gets its full table or JSON.
struct InfoOptions {
    BlockOption block;
    bool json = false;
};

void run_info(const CommandFrame& frame, const InfoOptions& o) {
    const report::BlockFile block = frame.read_block(o.block.block);
    const report::BlockInfo info = gather_info(block);
    // A file name that is not UTF-8 gets U+FFFD for each bad byte rather than no output.
    const std::string text = o.json ? report::info_json(info).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n'
                                    : report::info_table(info);
    try {
        // Opening, writing and committing share one try, so a failure at the last step ends with
        // kExitFileError just as one during the write does.
        formats::ReplacingFile out("-");
        out.write(text.data(), text.size());
        out.commit();
    } catch (const formats::OutputFileError& e) {
        frame.fail(e.what(), kExitFileError);
    }
    // One fault from any of three places is enough: the block as a whole, the check of a single
    // tune, or playing it. A sound block whose tune 3 alone has a play error still ends with
    // kExitBadInput.
    bool bad = !info.check.errors.empty();
    for (const auto& t : info.check.tunes) bad = bad || !t.errors.empty();
    for (const auto& t : info.tunes) bad = bad || !t.play_errors.empty();
    if (bad) throw ExitCode{kExitBadInput};
}

}  // namespace

void define_info(CLI::App& command, const CommandFrame& frame) {
    // The parser writes through references into this object after define_info has returned; the
    // callback's copy of the pointer keeps it alive until then.
    auto o = std::make_shared<InfoOptions>();
    CLI::App* c = command.description("What a tune block holds: tunes, lengths, events, problems");
    add_block_option(*c, o->block);
    c->add_flag("--json", o->json, "JSON for scripts instead of the table");
    c->footer(
        "Columns of the table:\n"
        "  tune     tune number (the tester's key: 1-9 for 0-8, a-z for 9-34)\n"
        "  offset   where the tune's image begins in the block\n"
        "  packing  plain, C or c (the block's two packed forms)\n"
        "  fmt trk div  the MIDI header: format, track count, division (MIDI ticks a quarter note)\n"
        "  ticks    length in driver ticks (50 a second) as the driver plays it once\n"
        "  seconds  the same in seconds; + means still playing after an hour, the length is a floor\n"
        "  notes    count of note-on events\n"
        "  voices   the driver voices the tune uses (0-4,7: voices 0 to 4 and 7)\n"
        "  perc     whether the tune switches the chip to percussive mode\n"
        "  timbre tempo pbr  counts of timbre, tempo and pitch-bend-range events\n"
        "  bpm      tempo in beats a minute (a range when the tempo changes)\n\n" +
        std::string(kVoiceNumbering));
    c->callback([frame, o] { run_info(frame, *o); });
}

}  // namespace tuneblk

// tuneblk build's instrument banks on any file: a GENMIDI bank (.op2), a WAD file holding one,
// or an SBI instrument (put in for every program and drum of the built-in bank); whatever parses
// then builds a tune that plays every program, the whole drum range and the notes at both ends.
//
// Input: a kind byte (0 .op2, 1 WAD, 2 SBI, 3 the built-in bank), then the file.
// Checked: each parser returns or throws BankError; a tune built with the bank is one the block
// check finds no error in.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/bank.h"
#include "formats/block.h"
#include "formats/block_check.h"
#include "midi/builder.h"
#include "midi/smf.h"
#include "fuzz/fuzz_check.h"

namespace {

midi::SmfEvent channel(std::uint32_t time, std::uint8_t status, std::vector<std::uint8_t> data) {
    return {.time = time, .status = status, .meta_type = 0, .data = std::move(data)};
}

// Every program in turn on channel 0 at its lowest, middle and highest notes, with a bend; every
// note of the drum channel.
const midi::SmfFile& every_instrument() {
    static const midi::SmfFile file = [] {
        midi::SmfFile f;
        f.format = 1;
        f.division = 96;
        midi::SmfTrack melodic, drums;
        std::uint32_t t = 0;
        for (std::uint8_t p = 0; p < 128; ++p, t += 8) {
            melodic.events.push_back(channel(t, 0xC0, {p}));
            for (std::uint8_t note : {std::uint8_t{0}, std::uint8_t{60}, std::uint8_t{127}})
                melodic.events.push_back(channel(t, 0x90, {note, 100}));
            melodic.events.push_back(channel(t + 2, 0xE0, {0x7F, 0x7F}));
            for (std::uint8_t note : {std::uint8_t{0}, std::uint8_t{60}, std::uint8_t{127}})
                melodic.events.push_back(channel(t + 4, 0x80, {note, 0}));
        }
        for (std::uint8_t note = 0; note < 128; ++note) {
            drums.events.push_back(channel(note * 8u, 0x99, {note, 90}));
            drums.events.push_back(channel(note * 8u + 4, 0x89, {note, 0}));
        }
        melodic.end_time = t;
        drums.end_time = 128 * 8;
        f.tracks = {melodic, drums};
        return f;
    }();
    return file;
}

midi::Bank parse(std::uint8_t kind, const std::uint8_t* data, std::size_t size) {
    switch (kind % 4) {
    case 0: return midi::parse_op2(data, size);
    case 1: return midi::parse_wad_genmidi(data, size);
    case 2: {
        midi::Bank bank = midi::builtin_bank();
        const midi::Instrument ins = midi::parse_sbi(data, size);
        bank.melodic.fill(ins);
        for (auto& drum : bank.drums) drum = ins;
        return bank;
    }
    default: return midi::builtin_bank();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    midi::Bank bank;
    try {
        bank = parse(bytes[0], bytes + 1, size - 1);
    } catch (const midi::BankError&) {
        return 0;
    }
    for (midi::VoiceMode mode : {midi::VoiceMode::melodic, midi::VoiceMode::percussive}) {
        midi::BuildOptions options;
        options.mode = mode;
        options.bank = &bank;
        const midi::BuiltTune built = midi::build_tune(every_instrument(), options);
        const std::vector<std::uint8_t> block = formats::write_block({built.image});
        const formats::BlockCheck check = formats::check_block(block);
        FUZZ_CHECK(check.errors.empty(), check.errors.front().c_str());
        FUZZ_CHECK(check.tunes.size() == 1 && check.tunes[0].errors.empty(), check.tunes[0].errors.front().c_str());
    }
    return 0;
}

// tuneblk build's conversion on any file: the MIDI reader, the builder and the block packer, as
// the build command chains them, in each voice mode.
//
// Checked: each step returns or throws its own error (SmfError, BlockError); a tune the builder
// makes is one the block check finds no error in; a tune fitted to a block as the build command
// fits it stays within the driver's 65,536 positions and reads back from the block as built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/block.h"
#include "formats/block_check.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"
#include "midi/smf.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    midi::SmfFile input;
    try {
        input = midi::read_smf(std::span<const std::uint8_t>{bytes + 1, size - 1});
    } catch (const midi::SmfError&) {
        return 0;
    }
    constexpr std::array modes{midi::VoiceMode::automatic, midi::VoiceMode::melodic, midi::VoiceMode::percussive};
    constexpr std::array packings{formats::TunePacking::plain, formats::TunePacking::C, formats::TunePacking::c};
    midi::BuildOptions options;
    options.mode = modes[bytes[0] % modes.size()];
    std::vector<std::uint8_t> block;
    try {
        const midi::BuiltTune built = midi::build_tune(input, options);
        const formats::PackedTune packed = formats::choose_packing(built.image, packings);
        block = formats::write_block({packed.data});
    } catch (const midi::SmfError&) {
        return 0;
    } catch (const formats::BlockError&) {
        return 0;
    }
    const formats::BlockCheck check = formats::check_block(block);
    FUZZ_CHECK(check.errors.empty(), check.errors.front().c_str());
    FUZZ_CHECK(check.tunes.size() == 1, "one tune in the block");
    FUZZ_CHECK(check.tunes[0].errors.empty(), check.tunes[0].errors.front().c_str());

    constexpr std::array measures{midi::FitMeasure::merge_drums, midi::FitMeasure::fewer_timbres,
                                  midi::FitMeasure::end};
    midi::FittedTune fitted;
    try {
        fitted = midi::build_to_fit(input, options, packings, measures);
        block = formats::write_block({fitted.packed.data});
    } catch (const midi::SmfError&) {
        return 0;
    } catch (const formats::BlockError&) {
        return 0;
    }
    FUZZ_CHECK(fitted.packed.image.size() + (fitted.packed.packing == formats::TunePacking::c) <=
                   midi::kLogicalPositions,
               "the fitted image within the driver's positions");
    FUZZ_CHECK(formats::block_tune_image(block, 0) == fitted.packed.image, "the block reads back as built");
    return 0;
}

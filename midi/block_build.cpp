#include "midi/block_build.h"

#include <algorithm>
#include <optional>

#include "formats/block_check.h"
#include "formats/file_signature.h"
#include "midi/smf.h"

namespace midi {
namespace {

// Before an over-full block fails: every tune's size, the limit, and what would make it fit.
std::vector<std::string> explain_overfull(const std::vector<std::string>& names,
                                          const std::vector<std::vector<uint8_t>>& tunes,
                                          const std::vector<std::string>& packings, const std::string& pack) {
    std::vector<std::string> lines;
    std::size_t total = 2 + 2 * tunes.size();
    for (const auto& t : tunes) total += t.size();
    for (std::size_t i = 0; i < tunes.size(); ++i)
        lines.push_back("tune " + std::to_string(i) + " (" + names[i] + "): " + std::to_string(tunes[i].size()) +
                        " bytes, packing " + packings[i]);
    lines.push_back("the block needs " + std::to_string(total) +
                    " bytes (the tunes and a table of 2 + 2 a tune); it holds at most 65535");
    // The smallest single tune whose removal makes it fit, else the largest ones until it does.
    const std::size_t over = total - 0xFFFF;
    std::optional<std::size_t> one;
    for (std::size_t i = 0; i < tunes.size(); ++i)
        if (tunes[i].size() + 2 >= over && (!one || tunes[i].size() < tunes[*one].size())) one = i;
    std::string drop;
    if (one) {
        drop = names[*one];
    } else {
        std::vector<std::size_t> order(tunes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto x, auto y) { return tunes[x].size() > tunes[y].size(); });
        std::size_t freed = 0;
        for (std::size_t i : order) {
            if (freed >= over) break;
            freed += tunes[i].size() + 2;
            drop += (drop.empty() ? "" : ", ") + names[i];
        }
    }
    lines.push_back(std::to_string(over) + " bytes too many: leave out " + drop +
                    (pack == "auto" ? "" : ", or use --pack auto (each tune in its smallest form)"));
    return lines;
}

// The block as the driver will read it: every tune playable, and read through its packing the
// very image that was built. A fault here is the builder's own, so nothing is written.
void verify_block(const std::string& output, const std::vector<uint8_t>& block, const std::vector<FittedTune>& tunes) {
    auto check = formats::check_block(block);
    std::string problem = check.errors.empty() ? "" : check.errors.front();
    for (size_t i = 0; problem.empty() && i < tunes.size(); ++i) {
        if (i >= check.tunes.size() || !check.tunes[i].playable())
            problem = "tune " + std::to_string(i) + " does not read back" +
                      (i < check.tunes.size() ? ": " + check.tunes[i].errors.front() : "");
        else if (formats::block_tune_image(block, static_cast<int>(i)) != tunes[i].packed.image)
            problem = "tune " + std::to_string(i) + " reads back differently from the image built";
        else if (tunes[i].packed.image.size() + (tunes[i].packed.packing == formats::TunePacking::c) >
                 kLogicalPositions)
            problem = "tune " + std::to_string(i) + " reaches past the driver's 65,536 positions";
    }
    if (!problem.empty()) throw BlockBuildError({}, output + ": internal error, block not written: " + problem);
}

}  // namespace

std::vector<formats::TunePacking> allowed_packings(const std::string& pack) {
    using formats::TunePacking;
    if (pack == "none") return {TunePacking::plain};
    if (pack == "C") return {TunePacking::C};
    if (pack == "c") return {TunePacking::c};
    return {TunePacking::plain, TunePacking::C, TunePacking::c};
}

BlockBuild build_block(const std::vector<std::string>& names,
                       const std::function<std::vector<std::uint8_t>(std::size_t)>& read,
                       const BlockBuildOptions& options, const std::string& output) {
    const auto allowed = allowed_packings(options.pack);
    BlockBuild out;
    std::vector<std::vector<uint8_t>> tunes;
    std::vector<std::string> packings;
    auto say = [&](const std::string& line) { out.report.push_back(line); };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& path = names[i];
        const auto bytes = read(i);
        // A file of another kind is named for what it is, not as a broken MIDI file.
        if (const auto other = formats::recognise_input(bytes, formats::InputKind::midi))
            throw BlockBuildError({}, formats::other_kind_message(*other, formats::InputKind::midi, path));
        FittedTune fitted;
        std::vector<std::string> read_warnings;
        try {
            const SmfFile smf = read_smf(bytes);
            read_warnings = smf.warnings;
            fitted = build_to_fit(smf, options.build, allowed, options.measures);
        } catch (const formats::BlockError& e) {
            // Only a packing asked for by name can fail to pack.
            const bool named = options.pack == "C" || options.pack == "c";
            throw BlockBuildError(
                {}, path + ": " + e.what() +
                        (named ? "; --pack " + options.pack +
                                     " cannot store this tune: use --pack auto (picks one that fits) or --pack none"
                               : ""));
        } catch (const std::runtime_error& e) {
            throw BlockBuildError({}, path + ": " + e.what());
        }
        const auto& built = fitted.built;
        std::string key = i < 9 ? std::to_string(i + 1) : i < 35 ? std::string(1, char('a' + i - 9)) : "none";
        say(path + " -> tune " + std::to_string(i) + " (key " + key + ")");
        for (const auto& w : read_warnings) say("  warning: " + w);
        for (const auto& line : builder::report_lines(built.report)) say("  " + line);
        if (!fitted.why_stopped.empty()) say("  " + fitted.why_stopped);
        for (const auto& g : fitted.gave_way) say("  to fit the block: " + g);
        say("  packing " + std::string(formats::tune_packing_name(fitted.packed.packing)) + ", " +
            std::to_string(fitted.packed.data.size()) + " bytes (image " + std::to_string(fitted.packed.image.size()) +
            (fitted.packed.image != built.image
                 ? ", shaped for the pair dictionary from " + std::to_string(built.image.size())
                 : "") +
            ")");
        tunes.push_back(fitted.packed.data);
        packings.push_back(formats::tune_packing_name(fitted.packed.packing));
        out.tunes.push_back(std::move(fitted));
    }
    try {
        out.block = formats::write_block(tunes);
    } catch (const formats::BlockError& e) {
        std::size_t total = 2 + 2 * tunes.size();
        for (const auto& t : tunes) total += t.size();
        std::vector<std::string> notes;
        if (total > 0xFFFF && tunes.size() > 1) notes = explain_overfull(names, tunes, packings, options.pack);
        throw BlockBuildError(std::move(notes), output + ": " + e.what());
    }
    verify_block(output, out.block, out.tunes);
    if (tunes.size() > 35)
        say("warning: the tester's keys reach only the first 35 of " + std::to_string(tunes.size()) + " tunes");
    if (tunes.size() > 128)
        say("warning: tunes 128 to " + std::to_string(tunes.size() - 1) +
            " can never be started (a start request takes tune numbers 0 to 127)");
    return out;
}

std::string block_summary(const std::string& output, const BlockBuild& build) {
    return output + ": " + std::to_string(build.tunes.size()) + (build.tunes.size() == 1 ? " tune, " : " tunes, ") +
           std::to_string(build.block.size()) +
           " bytes";
}

}  // namespace midi

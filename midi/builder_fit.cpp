#include "midi/builder_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace midi {
namespace {

std::string mmss(double s) {
    int whole = static_cast<int>(s + 0.5);
    return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60);
}

// The channels that play notes, quietest first: by the mean loudness of their notes (velocity,
// volume and expression as the builder hears them).
std::vector<int> channels_by_loudness(const SmfFile& input) {
    struct Sum {
        double loudness = 0;
        int notes = 0;
    };
    std::array<Sum, 16> sum{};
    std::array<int, 16> volume, expression;
    volume.fill(100);
    expression.fill(127);
    std::vector<const SmfEvent*> events;
    for (const auto& t : input.tracks)
        for (const auto& e : t.events) events.push_back(&e);
    std::stable_sort(events.begin(), events.end(), [](auto* a, auto* b) { return a->time < b->time; });
    for (const SmfEvent* e : events) {
        if (!e->is_channel()) continue;
        int c = e->channel();
        if (e->kind() == 0xB0 && e->data[0] == 7) volume[c] = e->data[1];
        if (e->kind() == 0xB0 && e->data[0] == 11) expression[c] = e->data[1];
        if (e->kind() == 0x90 && e->data[1] > 0) {
            sum[c].loudness += builder::loudness(e->data[1], volume[c], expression[c]);
            ++sum[c].notes;
        }
    }
    std::vector<int> out;
    for (int c = 0; c < 16; ++c)
        if (sum[c].notes) out.push_back(c);
    std::stable_sort(out.begin(), out.end(),
                     [&](int a, int b) { return sum[a].loudness / sum[a].notes < sum[b].loudness / sum[b].notes; });
    return out;
}

}  // namespace

std::optional<FitMeasure> fit_measure(const std::string& word) {
    if (word == "merge-drums") return FitMeasure::merge_drums;
    if (word == "fewer-timbres") return FitMeasure::fewer_timbres;
    if (word == "drop-quietest") return FitMeasure::drop_quietest;
    if (word == "end") return FitMeasure::end;
    return std::nullopt;
}

const char* fit_measure_name(FitMeasure m) {
    switch (m) {
        case FitMeasure::merge_drums: return "merge-drums";
        case FitMeasure::fewer_timbres: return "fewer-timbres";
        case FitMeasure::drop_quietest: return "drop-quietest";
        case FitMeasure::end: return "end";
    }
    return "?";
}

std::optional<formats::PackedTune> pack_for_block(std::span<const uint8_t> image, std::span<const formats::TunePacking> allowed) {
    std::optional<formats::PackedTune> best;
    for (formats::TunePacking p : allowed) {
        if (image.size() > largest_image(p)) continue;
        auto packed = pack_or_shape(image, p, largest_image(p));
        if (packed && packed->data.size() <= kLargestTuneData && (!best || packed->data.size() < best->data.size()))
            best = std::move(packed);
    }
    return best;
}

bool fits_block(std::span<const uint8_t> image, std::span<const formats::TunePacking> allowed) {
    // The quick answers first: plain, then the packings of the image as it is; shaping last.
    const auto allows = [&](formats::TunePacking p) { return std::find(allowed.begin(), allowed.end(), p) != allowed.end(); };
    if (allows(formats::TunePacking::plain) && image.size() <= kLargestTuneData) return true;
    for (formats::TunePacking p : {formats::TunePacking::C, formats::TunePacking::c})
        if (allows(p) && image.size() <= formats::largest_image(p) && formats::pack_tune(image, p)) return true;
    return pack_for_block(image, allowed).has_value();
}

FittedTune build_to_fit(const SmfFile& input, const BuildOptions& options, std::span<const formats::TunePacking> allowed,
                        std::span<const FitMeasure> measures) {
    FittedTune out;
    BuildOptions opt = options;
    // A build with one track per voice first (quicker, and never smaller); the fewest tracks
    // then for one that fits, or that comes near enough for them to make it fit. Whether it fits
    // is all the search needs: the stored form is chosen once, for the tune that is kept.
    auto attempt = [&]() {
        bool fewest = opt.fewest_tracks;
        opt.fewest_tracks = false;
        out.built = build_tune(input, opt);
        bool fits = fits_block(out.built.image, allowed);
        opt.fewest_tracks = fewest;
        if (fewest && (fits || out.built.image.size() < kLogicalPositions * 33 / 32)) {
            out.built = build_tune(input, opt);
            fits = fits_block(out.built.image, allowed);
        }
        return fits;
    };
    // The smallest stored form of the tune kept.
    auto store = [&]() {
        out.packed = std::move(*pack_for_block(out.built.image, allowed));
        return std::move(out);
    };
    if (attempt()) return store();
    if (out.built.report.passthrough) throw SmfError("already holds driver events and is too large for a tune block");
    // What the whole tune needs, in the words of the report. A packing that cannot store the
    // tune at all is a fault of the packing asked for, not of the MIDI file: said as such.
    bool unpackable = false;
    auto needs = [&]() {
        size_t image = out.built.image.size();
        std::string s = "the whole tune needs an image of " + std::to_string(image) + " bytes";
        if (image > kLogicalPositions) s += ", more than the 65,536 positions the driver addresses";
        try {
            auto smallest = formats::choose_packing(out.built.image, allowed);
            if (smallest.data.size() > kLargestTuneData)
                s += ", and " + std::to_string(smallest.data.size()) +
                     " bytes stored, more than the 65,531 a block has room for";
        } catch (const formats::BlockError& e) {
            s += std::string(", and ") + e.what();
            unpackable = true;
        }
        return s;
    };
    std::string whole = needs();
    std::vector<std::string> tried;
    for (FitMeasure m : measures) {
        switch (m) {
            case FitMeasure::merge_drums:
                for (int level : {BuildOptions::kMergeHarder, BuildOptions::kMergeAll}) {
                    if (opt.drum_merge >= level) continue;
                    opt.drum_merge = level;
                    if (attempt()) {
                        out.gave_way.push_back(level == BuildOptions::kMergeAll
                                                   ? "one sound for each drum voice in each stretch of 16 beats"
                                                   : "drum sounds merged harder");
                        return store();
                    }
                }
                tried.push_back("with one sound for each drum voice in each stretch");
                break;
            case FitMeasure::fewer_timbres: {
                // Sounds that differ little first; then the voice budget for the stretches with
                // the most timbre events, as few of them as make the tune fit.
                bool fitted = false;
                if (opt.melodic_merge < BuildOptions::kMergeHarder) {
                    opt.melodic_merge = BuildOptions::kMergeHarder;
                    fitted = attempt();
                }
                size_t budgeted = 0, stretches = 0;
                if (!fitted && opt.budget_stretches.empty()) {
                    auto by = out.built.report.timbre_events_by_stretch;
                    std::vector<size_t> order(by.size());
                    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
                    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return by[a] > by[b]; });
                    stretches = order.size();
                    auto budget = [&](size_t count) {
                        opt.budget_stretches.assign(by.size(), false);
                        for (size_t k = 0; k < count; ++k) opt.budget_stretches[order[k]] = true;
                        return attempt();
                    };
                    // To a tenth of the stretches: each try is a build of the whole tune.
                    if (stretches && budget(stretches)) {
                        size_t lo = 0, hi = stretches;  // hi fits, lo does not
                        while (hi - lo > std::max<size_t>(1, stretches / 10)) {
                            size_t mid = lo + (hi - lo) / 2;
                            (budget(mid) ? hi : lo) = mid;
                        }
                        fitted = budget(hi);
                        budgeted = hi;
                    }
                    // Not enough even everywhere: the budget stays, so that the end gives way later.
                }
                if (fitted) {
                    std::string how = std::to_string(out.built.report.sounds_merged) + " melodic sounds played with a near one";
                    if (budgeted)
                        how += ", and each sound given voices of its own in " + std::to_string(budgeted) + " of " +
                               std::to_string(stretches) + " stretches of 16 beats";
                    out.gave_way.push_back(how + ", to spare timbre events");
                    return store();
                }
                tried.push_back("with fewer melodic sounds");
                break;
            }
            case FitMeasure::drop_quietest: {
                auto order = channels_by_loudness(input);
                size_t most = order.size() / 2;
                for (size_t k = 0; k < most; ++k) {
                    opt.dropped_channels.push_back(order[k]);
                    if (attempt()) {
                        for (size_t i = 0; i <= k; ++i)
                            out.gave_way.push_back("channel " + std::to_string(order[i] + 1) + " left out (the quietest)");
                        return store();
                    }
                }
                tried.push_back("without its " + std::to_string(most) + " quietest channels");
                opt.dropped_channels = options.dropped_channels;
                break;
            }
            case FitMeasure::end: {
                size_t after = out.built.image.size();
                // The latest tick that fits, to a two-thousandth of the tune, found by halving (the
                // size grows with the stop, near enough), the first guess in proportion to the
                // size. The search takes the quicker bound on the size, the result the real one.
                uint32_t end = out.built.report.input_end;
                uint32_t lo = 0, hi = end, step = std::max<uint32_t>(1, end / 2000);
                double share = double(kLogicalPositions) / static_cast<double>(std::max<size_t>(out.built.image.size(), 1));
                bool fewest = opt.fewest_tracks;
                opt.fewest_tracks = false;
                for (auto guess = static_cast<uint32_t>(end * std::min(share, 1.0) * 0.97); hi - lo > step;
                     guess = lo + (hi - lo) / 2) {
                    if (guess <= lo || guess >= hi) guess = lo + (hi - lo) / 2;
                    opt.stop_at = guess;
                    (attempt() ? lo : hi) = guess;
                }
                opt.fewest_tracks = fewest;
                opt.stop_at = lo;
                if (!attempt()) {
                    const std::string why = "does not fit a tune block even cut short: " + whole;
                    if (unpackable) throw formats::BlockError(why);
                    throw SmfError(why);
                }
                out.why_stopped = whole;
                // One clause for what was tried, not a chain of them.
                if (!tried.empty()) {
                    out.why_stopped += "; tried first, without fitting: ";
                    for (std::size_t k = 0; k < tried.size(); ++k)
                        out.why_stopped += (k == 0 ? "" : k + 1 == tried.size() ? " and " : ", ") + tried[k];
                    out.why_stopped += " (an image of " + std::to_string(after) + " bytes)";
                }
                out.gave_way.push_back("the end: stopped at " + mmss(*out.built.report.stopped_at_s) + " of " +
                                       mmss(out.built.report.length_s));
                return store();
            }
        }
    }
    std::string list;
    for (FitMeasure m : measures) list += std::string(list.empty() ? "" : ",") + fit_measure_name(m);
    const std::string why = "does not fit a tune block: " + whole +
                            (list.empty() ? "" : " (--fit " + list + " was not enough)") +
                            "; --fit end lets the end give way";
    if (unpackable) throw formats::BlockError(why);
    throw SmfError(why);
}

}  // namespace midi

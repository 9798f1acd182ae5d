// tuneblk render: plays tunes on the virtual clock and writes the chip's output to WAV or FLAC.
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/dc_blocker.h"
#include "audio/audio_file_writer.h"
#include "audio/loudness_meter.h"
#include "audio/output_gain.h"
#include "player/render_audio.h"
#include "report/tune_name.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/progress_bar.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {
namespace {

// Turns one tune, or each distinct tune of a block, into an audio file without waiting for real
// time. run_render works tune by tune: check it, build the RenderSettings, optionally measure the
// loudness to find the gain, choose the output name, then render on a fresh Rig. A tune that
// cannot be played is reported and remembered in bad while the others go on, and the failing
// status is thrown only at the end; a file error or an unusable option ends the run at once.
// define_render's validators keep the numbers within what those steps rely on.
struct RenderOptions {
    BlockOption block;
    TuneOption tune;
    OutputOptions output;
    // By default the file has the chip's own rate and no gain is asked for.
    AudioOptions audio{player::kChipFileRate, std::nullopt};
    std::optional<double> seconds;
    std::optional<unsigned> loops;  // plays; without it, one (or as many as --seconds holds)
    unsigned voice_base = 0;
    double tail = 2.0;
    std::optional<std::string> normalize;  // LUFS; empty when --normalize came without a value
    bool dc_block = false;
};

// "1-3, 7, 9-12".
std::string number_ranges(const std::vector<unsigned>& numbers) {
    std::string text;
    // i is the start of a run and j its last member, and the body moves i past the run. For 1, 2,
    // 3, 7 the first pass stops at j = 2 and writes "1-3"; the second has j equal to i and writes
    // "7" alone. The numbers must come in ascending order, which the loop over the tunes ensures.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]) + (j > i ? "-" + std::to_string(numbers[j]) : "");
        i = j + 1;
    }
    return text;
}

constexpr double kDefaultLoudness = -16.0;  // LUFS, what streaming services play at

void run_render(const CommandFrame& frame, const RenderOptions& o) {
    // Filled by the lambda during open_tune_output; it has no value before that.
    audio::FileKind kind;
    const TuneOutput run =
        open_tune_output(frame, o.block, o.tune, o.output, TuneScope::one_or_all,
                         [&kind](const std::filesystem::path& name) { return audio::file_kind_for(name, kind); },
                         "unknown audio file type (use .wav, .flac, .rf64 or .w64, or -t wav|flac|rf64|w64)");
    const report::BlockFile& block = run.block;
    const report::TuneChoice& choice = run.choice;
    const OutputTarget& target = *run.target;

    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    std::vector<unsigned> tunes;
    if (choice.all) {
        // Tunes above 127 no request can start: one warning for them, as info gives, not a
        // fault of each.
        for (unsigned t = 0; t < check.count && t < 128; ++t) tunes.push_back(t);
        if (tunes.empty()) tunes.push_back(0);  // reported as the block's fault below
        if (check.count > 128)
            frame.complain(block.name + ": warning: tunes 128 to " + std::to_string(check.count - 1) +
                           " can never be started; not rendered");
    } else {
        tunes.push_back(choice.tune);
    }

    // Set by faults that concern one tune, so that the rest are still rendered before the run ends
    // with kExitBadInput.
    bool bad = false;
    // --tune all renders each image once, and a day of audio at most in all: a block of 128 entries
    // pointing at one long tune would otherwise fill the disk.
    std::map<std::uint16_t, unsigned> first_at_offset;
    std::vector<unsigned> repeated;
    // Counted at the chip's rate whatever --rate says. A day at 49716 Hz is 4,295,462,400 samples,
    // just past what 32 bits hold.
    std::uint64_t chip_samples = 0;
    const auto day_of_samples = static_cast<std::uint64_t>(kMaxSeconds * player::kChipRate);
    for (unsigned tune : tunes) {
        // The size test matters for a block without tunes, where the placeholder tune 0 has no
        // entry to look up.
        if (choice.all && tune < check.tunes.size()) {
            // emplace leaves an existing entry alone, so the lowest tune number keeps the offset.
            // With tunes 0, 1 and 2 at offsets 100, 200 and 100, tune 2 finds 100 taken and lands
            // in repeated.
            const auto [at, fresh] = first_at_offset.emplace(check.tunes[tune].offset, tune);
            if (!fresh) {
                repeated.push_back(tune);
                continue;
            }
            // Tested between tunes, not within one: a tune begun just below the mark is still
            // rendered to its end.
            if (chip_samples >= day_of_samples) {
                frame.complain(block.name + ": tunes " + std::to_string(tune) + " to " + std::to_string(tunes.back()) +
                               " not rendered: the run has rendered a day of audio, the most one run writes");
                bad = true;
                break;
            }
        }
        if (const auto reason = report::unplayable_reason(check, tune, choice.repeat && !choice.all)) {
            frame.complain(block.name + ": " + *reason);
            bad = true;
            // Errors of the block as a whole would come up again for each later tune, so one
            // report ends the loop.
            if (!check.errors.empty()) break;
            continue;
        }
        player::RenderSettings s;
        s.play.tune = static_cast<std::uint8_t>(tune);
        const unsigned loops = o.loops.value_or(1);
        // --loops 2 makes even a plain tune number start repeating, since a second play needs it.
        s.play.repeat = choice.repeat || loops > 1;
        // A repeating tune fills --seconds, as in play, unless --loops counts its plays.
        s.play.plays = s.play.repeat && o.seconds && !o.loops ? std::numeric_limits<unsigned>::max() : loops;
        s.play.voice_base = static_cast<std::uint8_t>(o.voice_base);
        // Left alone without --seconds; the one-hour default then applies.
        if (o.seconds) s.play.limit = static_cast<pc::PitTime>(std::llround(*o.seconds * pc::kPitHz));
        s.tail_seconds = o.tail;
        s.rate = o.audio.rate;
        // Refused before anything is written: a WAV whose 32-bit sizes would wrap.
        const double longest = (o.seconds ? *o.seconds : 3600.0) + o.tail;
        // A bound from the options, not the tune's real length: without --seconds it is 3600 s
        // plus the tail, so 3602 s or 179,077,032 frames at 49716 Hz with the default tail. The
        // test comes before the output is written, and a refusal ends the whole run.
        const auto frames = static_cast<std::uint64_t>(std::ceil(longest * s.rate));
        if (!audio::kind_holds(kind, frames))
            frame.fail(audio::wav_too_small_text(target.to_stdout() ? "standard output" : o.output.out, frames, s.rate),
                       kExitBadInput);
        // --gain and --normalize exclude each other in define_render, so the gain set here is not
        // replaced by the measured one below.
        if (o.audio.gain_db) s.gain = audio::gain_factor(*o.audio.gain_db);
        s.dc_block = o.dc_block;
        if (o.normalize) {
            // std::stod gets only text that the option's validator has accepted as a number from
            // -70 to 0; a bare --normalize arrives empty and takes the default.
            const double goal_lufs = o.normalize->empty() ? kDefaultLoudness : std::stod(*o.normalize);
            // Needs s with rate, tail and DC block already filled in, because the measurement must
            // match what will be written. No gain has been set yet, so the result is the level
            // before gain.
            const player::Loudness l = measure_loudness(block.bytes, s);
            // For -20 LUFS and a goal of -16 the wish is +4 dB. A true peak of -6 dBTP allows it,
            // landing at -2. A peak of -3 would land at +1, so with the ceiling at -1 the gain is
            // +2, held back by 2 dB, and the tune ends at -18 LUFS.
            const audio::NormalizingGain g = audio::normalizing_gain(l.lufs, l.peak_dbtp, goal_lufs);
            s.gain = audio::gain_factor(g.gain_db);
            const char* where = o.dc_block ? " after the DC block" : "";
            char line[300];
            // Silence has no finite loudness, so there are no figures to print. The 0.05 in the
            // next test matches the one decimal shown: anything smaller would read as held back
            // 0.0 dB.
            if (!std::isfinite(l.lufs))
                std::snprintf(line, sizeof line, "tune %u: silent; rendered without gain", tune);
            else if (g.held_back_db > 0.05)
                std::snprintf(line, sizeof line,
                              "tune %u: %.1f LUFS, true peak %.1f dBTP%s; gain %+.1f dB gives %.1f LUFS, held back "
                              "%.1f dB from %.1f LUFS to keep the true peak at %.1f dBTP",
                              tune, l.lufs, l.peak_dbtp, where, g.gain_db, l.lufs + g.gain_db, g.held_back_db,
                              goal_lufs, audio::kTruePeakCeilingDbtp);
            else
                std::snprintf(line, sizeof line,
                              "tune %u: %.1f LUFS, true peak %.1f dBTP%s; gain %+.1f dB gives %.1f LUFS", tune, l.lufs,
                              l.peak_dbtp, where, g.gain_db, l.lufs + g.gain_db);
            frame.complain(block.name + ": " + line);
        }
        const std::string title = report::tune_title(check, tune);
        const audio::FileTags tags{title, kProgramVersion};
        const std::filesystem::path out =
            choice.all ? report::per_tune_path(o.output.out, tune, report::tune_file_name_part(title)) : target.path();
        const std::string out_name = target.to_stdout() ? "standard output" : out.string();
        // Repeated for each tune, because with --tune all the name depends on the tune's number
        // and title and is known only here.
        if (!target.to_stdout()) frame.refuse_output_over_input(block, out);

        // Declared outside both try blocks because every handler below takes the bar down before
        // it prints.
        std::unique_ptr<ProgressBar> bar;
        try {
        // Without a terminal no bar is shown, and the extra silent run is saved.
        if (stderr_is_terminal()) {
            // A silent run first, to know how long the bar is.
            const player::PlayOutcome dry = dry_run(block.bytes, s.play);
            // The total is in chip samples, as is the progress count. A tune ending by itself at
            // 30 s with a 2 s tail gives 32 s worth; one cut by the limit gets no tail. The tail
            // is only a maximum, so the render may finish short of the total.
            const std::uint64_t total = player::chip_samples_until(dry.end_time) +
                                        (dry.how == player::PlayEnd::limit ? 0 : static_cast<std::uint64_t>(o.tail * player::kChipRate));
            bar = std::make_unique<ProgressBar>("rendering tune " + std::to_string(tune), total);
            s.progress = [&bar](std::uint64_t done) { bar->update(done); };
        }
        // A new rig for each tune, so that no driver or chip state carries over from the one
        // before.
        player::Rig rig;
        rig.load_block_bytes(block.bytes);
        try {
            const player::RenderReport r = render_tune(rig, s, out, kind, tags);
            chip_samples += r.chip_samples;
            // Taken down before the messages that follow, so that they do not run into the bar.
            bar.reset();
            if (r.clipped)
                frame.complain(out_name + ": " + std::to_string(r.clipped) +
                                  " samples clipped at full scale; lower --gain");
            // Without --seconds, reaching the limit means the one-hour cap cut the tune, which the
            // user did not ask for and is told about.
            if (r.outcome.how == player::PlayEnd::limit && !o.seconds) {
                const std::string what = block.name + ": tune " + std::to_string(tune) + ": ";
                if (o.loops && *o.loops > 1) {
                    // Asked for more plays than the cap holds: the file is the first hour, and
                    // the run fails so that a script notices.
                    const std::size_t done = r.outcome.restarts.size();
                    frame.complain(what + "only " + std::to_string(done) + " of " + std::to_string(*o.loops) +
                                      " plays fit in the one-hour cap; " + out_name +
                                      " holds the first hour (--seconds S renders longer)");
                    bad = true;
                } else {
                    // Only a warning: bad stays as it was, since no number of plays above one was
                    // asked for.
                    frame.complain(what + "still playing after an hour; cut there (--seconds S renders longer)");
                }
            }
            frame.deliver(target);
        } catch (const audio::AudioFileError& e) {
            bar.reset();
            // Ends the whole run, unlike a refused start or a read past the end, after which the
            // next tune is tried.
            frame.fail(e.what(), kExitFileError);
        } catch (const player::StartRefused&) {
            bar.reset();
            frame.complain(block.name + ": tune " + std::to_string(tune) + ": the driver refused to start it");
            bad = true;
        }
        } catch (const player::ReadPastEnd& e) {
            bar.reset();
            frame.complain(block.name + ": tune " + std::to_string(tune) + ": " + e.message());
            bad = true;
        }
    }
    // Tunes sharing an image are mentioned once, together, and do not make the run fail.
    if (!repeated.empty())
        frame.complain(block.name + ": " + std::to_string(repeated.size()) + " tune" + (repeated.size() == 1 ? "" : "s") +
                       " (" + number_ranges(repeated) +
                       ") start at the offset of an earlier tune and play the same; not rendered again");
    if (bad) throw ExitCode{kExitBadInput};
}

}  // namespace

void define_render(CLI::App& command, const CommandFrame& frame) {
    // The callback's copy of the pointer keeps the options alive after this function returns.
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = command.description("Render tunes to WAV or FLAC as the driver plays them");
    add_block_option(*c, o->block);
    add_tune_option(*c, o->tune,
                    "Tune number (0x80 added: repeating), or 'all' for one file a tune: OUT-NN-NAME (NAME from the "
                    "tune's name, left out when it has none)",
                    true);
    add_output_options(*c, o->output,
                       "Output file, .wav, .flac, .rf64 or .w64 (a WAV holds at most 4 GiB: 12 hours at 49716 Hz); - "
                       "for standard output (with -t)",
                       "Format when the name does not say: wav, flac, rf64 or w64");
    add_rate_option(*c, o->audio, "Sample rate in Hz (resampled unless 49716)", 384000u);
    c->add_option("--seconds", o->seconds,
                  "Stop after this many seconds, at most a day (a repeating tune plays until then); without it a tune is cut "
                  "at one hour")
        ->check(above_zero_up_to(kMaxSeconds));
    c->add_option("--loops", o->loops, "Plays of the tune (default 1); more than 1 starts it repeating")
        ->check(plain_range(1u, 1000u));
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--tail", o->tail,
                  "Longest release after the end, in seconds; it stops where every operator that is heard has "
                  "released to full attenuation with nothing keyed, so a tune that ends in silence has none "
                  "(export uses the same rule)")
        ->check(plain_range(0.0, 60.0));
    // The option is kept so that --normalize can name it as excluded.
    CLI::Option* gain =
        add_gain_option(*c, o->audio, "Gain in dB on the output level (chip value / 2), e.g. --gain 12 or --gain=-3");
    const std::string corner = std::to_string(static_cast<int>(audio::kDcBlockCornerHz));
    c->add_flag("--dc-block", o->dc_block,
                "Take the chip's DC offset away as a sound card's coupling capacitor does: a first-order "
                "high-pass at " + corner + " Hz on the chip's output, before --gain, --normalize and --rate");
    // The value is optional, so the bare option has to get through as an empty string. The
    // validator lets that pass and sends everything else to the range check, which std::stod in
    // run_render relies on.
    c->add_option("--normalize", o->normalize,
                  "Set the loudness (EBU R128) to LUFS (default -16), held back where needed to keep the true peak "
                  "(4x oversampled) at or below -1 dBTP; measured on the output as written (after --dc-block, at "
                  "--rate). Write --normalize or --normalize=-23")
        ->expected(0, 1)
        ->type_name("[LUFS]")
        ->check(CLI::Validator(
            [range = plain_range(-70.0, 0.0)](std::string& s) mutable { return s.empty() ? std::string() : range(s); },
            "-70 to 0"))
        ->excludes(gain);
    c->callback([frame, o] { run_render(frame, *o); });
}

}  // namespace tuneblk

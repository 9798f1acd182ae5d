// The builder: one pass over the input's events in time order that gives every note a voice of
// its own (the driver plays one note per channel, and channel n is voice n), folds the channel's
// controllers into what the driver does understand (note-on velocity, pressure as volume, pitch
// bend), and loads a voice's timbre whenever the instrument it plays changes.
#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include "midi/builder.h"
#include "midi/builder_grid.h"

namespace formats {
namespace {

constexpr int kDrumChannel = 9;
constexpr int kVoices = 11;

struct ChannelState {
    int program = 0, volume = 100, expression = 127, bend = 8192;
    int rpn_msb = 127, rpn_lsb = 127, range = 2;
    bool sustain = false;
};

struct Voice {
    int owner = -1;        // input channel
    int in_note = -1;      // input note it plays
    bool keyed = false;    // key held (by the finger or the pedal)
    bool pedal = false;    // key released, held by the sustain pedal
    uint64_t started = 0, released = 0;
    // When the voice went into its release (microseconds of input time): at its key-off, or
    // for a patch that does not sustain, once its envelopes run on at the release rate anyway.
    double free_at = 0;
    double started_us = 0;
    double held_until_us = 0;  // when the input lets the note go (key and pedal)
    std::optional<Timbre> timbre;  // the values last loaded; nothing before the first
    int bend = -1;         // bend last sent; -1 unknown
    int velocity = 0;
    int volume = 0;        // volume last sent
    bool used = false;
};

SmfEvent channel_event(uint32_t t, int status, std::initializer_list<int> data) {
    SmfEvent e;
    e.time = t;
    e.status = static_cast<uint8_t>(status);
    for (int d : data) e.data.push_back(static_cast<uint8_t>(d & 0x7F));
    return e;
}

SmfEvent board_event(uint32_t t, int code, std::initializer_list<uint8_t> payload) {
    SmfEvent e;
    e.time = t;
    e.status = 0xFF;
    e.meta_type = 0x7F;
    e.data = {0x00, 0x00, 0x3F, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    e.data.insert(e.data.end(), payload);
    return e;
}

bool is_board_event(const SmfEvent& e) {
    return e.is_meta(0x7F) && e.data.size() >= 3 && e.data[0] == 0 && e.data[1] == 0 && e.data[2] == 0x3F;
}

uint32_t tempo_of(const SmfEvent& e) {
    return e.data.size() >= 3 ? uint32_t{e.data[0]} << 16 | uint32_t{e.data[1]} << 8 | e.data[2] : 500000;
}

class TuneBuilder {
public:
    TuneBuilder(const SmfFile& in, const BuildOptions& opt)
        : in_(in), bank_(opt.bank ? *opt.bank : builtin_bank()), mode_(opt.mode), cut_(opt.cut),
          stop_at_(opt.stop_at) {}

    BuiltTune run() {
        merge_input();
        report_.division_in = in_.division;
        for (const auto& m : merged_)
            if (is_board_event(*m.ev)) return passthrough();
        choose_mode();
        plan_time();
        plan_bend_range();
        plan_note_ends();
        write_prelude();
        report_.input_end = end_time_;
        for (const auto& m : merged_) {
            bool stopped = stop_at_ && m.time >= *stop_at_;
            if (stopped && !report_.stopped_at_s) stop();
            advance(m.time);
            held_until_us_ = note_ends_us_[static_cast<size_t>(&m - merged_.data())];
            if (!stopped) handle(scale(m.time), *m.ev);
            else if (m.ev->is_meta(0x51)) tempo_ = tempo_of(*m.ev);  // for the input's length
        }
        if (stop_at_ && !report_.stopped_at_s && *stop_at_ < end_time_) stop();
        advance(end_time_);
        report_.length_s = now_us_ / 1e6;
        if (report_.stopped_at_s) end_time_ = *stop_at_;
        return finish();
    }

private:
    struct Merged {
        uint32_t time;
        const SmfEvent* ev;
    };

    static bool is_note_off(const SmfEvent& e) {
        return e.kind() == 0x80 || (e.kind() == 0x90 && e.data[1] == 0);
    }

    void merge_input() {
        for (const auto& t : in_.tracks)
            for (const auto& e : t.events) merged_.push_back({e.time, &e});
        // Stable: equal times keep track order, then file order.
        std::stable_sort(merged_.begin(), merged_.end(), [](const Merged& a, const Merged& b) { return a.time < b.time; });
        // At one time, note-offs go first, so that a voice freed at the tick of a new note
        // (often in a later track) is free for it; an off stays behind a note-on of its own key
        // at that time, which it ends.
        for (auto first = merged_.begin(); first != merged_.end();) {
            auto last = std::find_if(first, merged_.end(), [&](const Merged& m) { return m.time != first->time; });
            std::set<std::pair<int, int>> keyed;
            std::vector<bool> early;
            for (auto it = first; it != last; ++it) {
                const SmfEvent& e = *it->ev;
                bool on = e.kind() == 0x90 && e.data[1] > 0;
                if (on) keyed.insert({e.channel(), e.data[0]});
                early.push_back(e.is_channel() && is_note_off(e) && !keyed.contains({e.channel(), e.data[0]}));
            }
            std::vector<Merged> group;
            for (int pass = 0; pass < 2; ++pass)
                for (auto it = first; it != last; ++it)
                    if (early[static_cast<size_t>(it - first)] == (pass == 0)) group.push_back(*it);
            std::copy(group.begin(), group.end(), first);
            first = last;
        }
        for (const auto& t : in_.tracks) end_time_ = std::max(end_time_, t.end_time);
        if (!merged_.empty()) end_time_ = std::max(end_time_, merged_.back().time);
    }

    BuiltTune passthrough() {
        if (in_.tracks.size() > 16)
            throw SmfError("already holds driver events but has " + std::to_string(in_.tracks.size()) +
                           " tracks; the driver plays at most 16");
        BuiltTune out;
        out.file = in_;
        out.report.passthrough = true;
        out.report.division_in = out.report.division_out = in_.division;
        out.image = write_smf(out.file);
        return out;
    }

    void choose_mode() {
        bool drums = false;
        for (const auto& m : merged_)
            if (m.ev->kind() == 0x90 && m.ev->channel() == kDrumChannel) drums = true;
        percussive_ = mode_ == VoiceMode::percussive || (mode_ == VoiceMode::automatic && drums);
        report_.percussive = percussive_;
        melodic_voices_ = percussive_ ? 6 : 9;
    }

    void plan_time() {
        std::vector<uint32_t> tempos;
        bool at_zero = false;
        for (const auto& m : merged_)
            if (m.ev->is_meta(0x51)) {
                tempos.push_back(tempo_of(*m.ev));
                if (m.time == 0) at_zero = true;
            }
        if (!at_zero) tempos.push_back(500000);
        division_ = builder::choose_division(in_.division, tempos);
        report_.division_out = division_;
        uint32_t max_tf = 1;
        for (uint32_t t : tempos) max_tf = std::max(max_tf, builder::tick_factor(t, division_));
        // The player converts a gap with 16-bit delays and a 16-bit count of driver ticks.
        max_gap_ = std::min<uint32_t>(0xFFFF, 65536u * 23864u / max_tf - 1);
        if (!at_zero) conductor_.push_back(tempo_event(0, 500000));
    }

    uint32_t scale(uint32_t t) const {
        if (division_ == in_.division) return t;
        return static_cast<uint32_t>((uint64_t{t} * division_ + in_.division / 2) / in_.division);
    }

    static SmfEvent tempo_event(uint32_t t, uint32_t tempo) {
        SmfEvent e;
        e.time = t;
        e.status = 0xFF;
        e.meta_type = 0x51;
        e.data = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)};
        return e;
    }

    // One range serves every voice: the largest that the input's bending channels use; the bends
    // of channels with a smaller range are scaled down to it.
    void plan_bend_range() {
        std::array<ChannelState, 16> ch{};
        std::array<std::set<int>, 16> ranges;
        std::array<bool, 16> bends{};
        for (const auto& m : merged_) {
            const SmfEvent& e = *m.ev;
            if (!e.is_channel()) continue;
            auto& c = ch[e.channel()];
            if (e.kind() == 0xB0) {
                if (e.data[0] == 101) c.rpn_msb = e.data[1];
                if (e.data[0] == 100) c.rpn_lsb = e.data[1];
                if (e.data[0] == 6 && c.rpn_msb == 0 && c.rpn_lsb == 0) {
                    c.range = e.data[1];
                    ranges[e.channel()].insert(c.range);
                }
            } else if (e.kind() == 0xE0 && !(percussive_ && e.channel() == kDrumChannel)) {
                bends[e.channel()] = true;
                ranges[e.channel()].insert(c.range);
            }
        }
        std::set<int> used;
        for (int c = 0; c < 16; ++c)
            if (bends[c]) used.insert(ranges[c].begin(), ranges[c].end());
        int range = used.empty() ? 2 : *used.rbegin();
        if (range > 12) report_.warnings.push_back("a pitch-bend range of " + std::to_string(range) +
                                                   " semitones is more than the driver's 12; bends are limited");
        range = std::clamp(range, 1, 12);
        if (used.size() > 1) {
            std::string list;
            for (int r : used) list += (list.empty() ? "" : ", ") + std::to_string(r);
            report_.warnings.push_back("the input uses several pitch-bend ranges (" + list + "); the tune uses " +
                                       std::to_string(range) + " for every voice and scales the other bends");
        }
        range_ = range;
        report_.bend_range = static_cast<uint8_t>(range);
    }

    // The builder sees the whole input: for every note-on, the input time at which its key and the
    // sustain pedal let it go. A repeat of the key on its channel ends it too (it takes the same
    // voice); a note never let go goes on for ever.
    void plan_note_ends() {
        note_ends_us_.assign(merged_.size(), std::numeric_limits<double>::infinity());
        std::array<std::array<int, 128>, 16> open;  // merged index of the note sounding, or -1
        for (auto& c : open) c.fill(-1);
        std::array<std::vector<int>, 16> on_pedal;
        std::array<bool, 16> sustain{};
        double us = 0;
        uint32_t tick = 0, tempo = 500000;
        auto end = [&](int i) { note_ends_us_[static_cast<size_t>(i)] = us; };
        auto lift_pedal = [&](int c) {
            sustain[c] = false;
            for (int i : on_pedal[c]) end(i);
            on_pedal[c].clear();
        };
        for (size_t i = 0; i < merged_.size(); ++i) {
            const SmfEvent& e = *merged_[i].ev;
            us += double(merged_[i].time - tick) * tempo / in_.division;
            tick = merged_[i].time;
            if (e.is_meta(0x51)) tempo = tempo_of(e);
            if (!e.is_channel()) continue;
            int c = e.channel();
            if (e.kind() == 0x90 && e.data[1] > 0) {
                int& o = open[c][e.data[0]];
                if (o >= 0) end(o);
                o = static_cast<int>(i);
            } else if (is_note_off(e)) {
                int& o = open[c][e.data[0]];
                if (o < 0) continue;
                if (sustain[c]) on_pedal[c].push_back(o);
                else end(o);
                o = -1;
            } else if (e.kind() == 0xB0) {
                int number = e.data[0];
                if (number == 64 && e.data[1] >= 64) sustain[c] = true;
                else if (number == 64 || number == 121) lift_pedal(c);
                else if (number == 120 || number == 123) {
                    lift_pedal(c);
                    for (int& o : open[c])
                        if (o >= 0) end(std::exchange(o, -1));
                }
            }
        }
    }

    // The sequence name (a track-name event at the start of the first track) names the tune in
    // the tools; the driver skips it.
    const SmfEvent* find_name() const {
        if (in_.tracks.empty()) return nullptr;
        for (const auto& e : in_.tracks[0].events) {
            if (e.time != 0) break;
            if (e.is_meta(0x03)) return &e;
        }
        return nullptr;
    }

    void write_prelude() {
        name_ = find_name();
        if (name_) conductor_.push_back(*name_);
        if (percussive_) {
            // Drum pitches follow the bends that voices 6 to 8 were left with, which only
            // melodic mode lets a tune set: centre them first.
            conductor_.push_back(board_event(0, 2, {0}));
            for (int v = 6; v <= 8; ++v) conductor_.push_back(channel_event(0, 0xE0 | v, {0x00, 0x40}));
        }
        conductor_.push_back(board_event(0, 2, {static_cast<uint8_t>(percussive_ ? 1 : 0)}));
        conductor_.push_back(board_event(0, 3, {static_cast<uint8_t>(range_)}));
    }

    void drop(const std::string& why) { ++report_.dropped[why]; }

    // Input time in microseconds, kept up with the tempo map.
    void advance(uint32_t tick) {
        now_us_ += double(tick - now_tick_) * tempo_ / in_.division;
        now_tick_ = tick;
    }

    // The end of a stopped tune: every sounding note ends at the stop.
    void stop() {
        advance(*stop_at_);
        report_.stopped_at_s = now_us_ / 1e6;
        for (int v = 0; v < kVoices; ++v)
            if (voice_[v].keyed) release(scale(*stop_at_), v);
    }

    void handle(uint32_t t, const SmfEvent& e) {
        if (e.status == 0xFF) {
            if (e.meta_type == 0x51) {
                conductor_.push_back(tempo_event(t, tempo_of(e)));
                tempo_ = tempo_of(e);
            }
            else if (&e != name_) drop("meta events the driver has no use for");
            return;
        }
        if (!e.is_channel()) return drop("system-exclusive events");
        int c = e.channel();
        switch (e.kind()) {
            case 0x90:
                if (e.data[1] > 0) return note_on(t, c, e.data[0], e.data[1]);
                [[fallthrough]];
            case 0x80: return note_off(t, c, e.data[0]);
            case 0xB0: return control(t, c, e.data[0], e.data[1]);
            case 0xC0: channels_[c].program = e.data[0]; return;
            case 0xE0: return pitch_bend(t, c, e.data[0] | e.data[1] << 7);
            default: return drop("key and channel pressure (the driver takes pressure as volume)");
        }
    }

    int out_bend(int c) const {
        const auto& ch = channels_[c];
        int b = 8192 + (ch.bend - 8192) * ch.range / range_;
        return std::clamp(b, 0, 16383);
    }

    void emit(int v, SmfEvent e) { voices_[v].push_back(std::move(e)); }

    void set_bend(uint32_t t, int v, int bend) {
        if (voice_[v].bend == bend) return;
        emit(v, channel_event(t, 0xE0 | v, {bend & 0x7F, bend >> 7}));
        voice_[v].bend = bend;
    }

    // Instruments often share a sound (the toms of one kit, a bank's programs): a voice that
    // already holds the values needs no new timbre event.
    void load_timbre(uint32_t t, int v, const Timbre& timbre) {
        Voice& vo = voice_[v];
        if (vo.timbre == timbre) return;
        SmfEvent e = board_event(t, 1, {static_cast<uint8_t>(v)});
        e.data.insert(e.data.end(), timbre.begin(), timbre.end());
        emit(v, std::move(e));
        vo.timbre = timbre;
        ++report_.timbre_events;
    }

    void note_on(uint32_t t, int c, int note, int velocity) {
        ++report_.notes;
        const Instrument* ins;
        if (c == kDrumChannel) {
            if (!bank_.drums[note]) return drop("drum notes the bank has no sound for");
            ins = &*bank_.drums[note];
        } else {
            ins = &bank_.melodic[channels_[c].program];
        }
        int play = ins->fixed_note ? *ins->fixed_note : std::clamp(note + ins->note_offset, 0, 127);
        int v;
        Timbre timbre;
        int bend = -1;
        if (c == kDrumChannel && percussive_) {
            v = builder::percussive_voice(note);
            timbre = v == 6 ? timbre_from_patch(ins->patch) : single_operator_timbre(ins->patch.car, ins->patch.rC0);
            if (v == 6) bend = 8192;
        } else {
            timbre = timbre_from_patch(ins->patch);
            v = pick_voice(c, note, timbre);
            bend = out_bend(c);
        }
        load_timbre(t, v, timbre);
        if (bend >= 0) set_bend(t, v, bend);
        Voice& vo = voice_[v];
        vo.owner = c;
        vo.in_note = note;
        vo.keyed = true;
        vo.pedal = false;
        vo.started = ++stamp_;
        vo.started_us = now_us_;
        vo.held_until_us = held_until_us_;
        auto self_release = builder::self_release_us(ins->patch);
        vo.free_at = self_release ? now_us_ + *self_release : std::numeric_limits<double>::infinity();
        vo.velocity = velocity;
        vo.volume = builder::loudness(velocity, channels_[c].volume, channels_[c].expression);
        vo.used = true;
        emit(v, channel_event(t, 0x90 | v, {play, vo.volume}));
    }

    // A voice for a new note: the one already playing this note of this channel; else a free
    // voice (released, or held but no longer sustaining), the one that already holds the new
    // note's sound or else the one longest in its release;
    // else the one held longest by the pedal alone; else the note the cut choice names.
    int pick_voice(int c, int note, const Timbre& timbre) {
        int n = melodic_voices_;
        for (int v = 0; v < n; ++v)
            if (voice_[v].keyed && voice_[v].owner == c && voice_[v].in_note == note) return v;
        auto oldest = [&](auto pred, auto stamp) {
            int best = -1;
            for (int v = 0; v < n; ++v)
                if (pred(voice_[v]) && (best < 0 || stamp(voice_[v]) < stamp(voice_[best]))) best = v;
            return best;
        };
        auto released = [](const Voice& x) { return std::pair{x.free_at, x.released}; };
        auto started = [](const Voice& x) { return x.started; };
        auto free = [&](const Voice& x) { return x.free_at <= now_us_; };
        int v = oldest([&](const Voice& x) { return free(x) && x.timbre == timbre; }, released);
        if (v < 0) v = oldest(free, released);
        if (v >= 0) return v;
        v = oldest([](const Voice& x) { return x.pedal; }, released);
        if (v >= 0) {
            ++report_.pedal_notes_shortened;
            return v;
        }
        ++report_.notes_cut;
        // A note that starts at this very time is never cut for another: it would not be heard.
        auto older = [&](const Voice& x) { return x.started_us < now_us_; };
        if (cut_ == CutChoice::longest) {
            // Cutting the note that would go on longest leaves the most room for the notes to come.
            auto goes_on = [](const Voice& x) { return std::pair{-std::min(x.held_until_us, x.free_at), x.started}; };
            v = oldest(older, goes_on);
        } else {
            v = oldest([&](const Voice& x) { return older(x) && x.owner == c; }, started);
            if (v < 0) v = oldest(older, started);
        }
        if (v < 0) v = oldest([](const Voice&) { return true; }, started);
        return v;
    }

    void release(uint32_t t, int v) {
        Voice& vo = voice_[v];
        emit(v, channel_event(t, 0x90 | v, {last_note(v), 0}));
        vo.keyed = false;
        vo.pedal = false;
        vo.released = ++stamp_;
        vo.free_at = std::min(vo.free_at, now_us_);
    }

    // The note byte of a voice's last note-on (the driver ignores it in a note-off, but a note-on
    // with velocity 0 of the same note reads naturally in any MIDI tool).
    int last_note(int v) const {
        for (auto it = voices_[v].rbegin(); it != voices_[v].rend(); ++it)
            if (it->status == (0x90 | v) && it->data[1] != 0) return it->data[0];
        return 0;
    }

    void note_off(uint32_t t, int c, int note) {
        int first = c == kDrumChannel && percussive_ ? 6 : 0;
        int last = c == kDrumChannel && percussive_ ? kVoices : melodic_voices_;
        for (int v = first; v < last; ++v) {
            Voice& vo = voice_[v];
            if (!vo.keyed || vo.pedal || vo.owner != c || vo.in_note != note) continue;
            if (channels_[c].sustain) {
                vo.pedal = true;
                vo.released = ++stamp_;  // the key's lift, which orders the voices the pedal holds
            } else {
                release(t, v);
            }
            return;
        }
    }

    void for_channel_voices(int c, auto fn) {
        for (int v = 0; v < kVoices; ++v)
            if (voice_[v].owner == c) fn(v);
    }

    void control(uint32_t t, int c, int number, int value) {
        auto& ch = channels_[c];
        switch (number) {
            case 7:
            case 11:
                (number == 7 ? ch.volume : ch.expression) = value;
                for_channel_voices(c, [&](int v) {
                    Voice& vo = voice_[v];
                    if (!vo.keyed) return;
                    int vol = builder::loudness(vo.velocity, ch.volume, ch.expression);
                    if (vol == vo.volume) return;
                    emit(v, channel_event(t, 0xD0 | v, {vol}));
                    vo.volume = vol;
                });
                return;
            case 64:
                ch.sustain = value >= 64;
                if (!ch.sustain)
                    for_channel_voices(c, [&](int v) {
                        if (voice_[v].pedal) release(t, v);
                    });
                return;
            case 101: ch.rpn_msb = value; return;
            case 100: ch.rpn_lsb = value; return;
            case 6:
                if (ch.rpn_msb == 0 && ch.rpn_lsb == 0) ch.range = value;
                return;
            case 121:
                ch.expression = 127;
                ch.rpn_msb = ch.rpn_lsb = 127;
                control(t, c, 64, 0);
                pitch_bend(t, c, 8192);
                return;
            case 120:
            case 123:
                ch.sustain = false;
                for_channel_voices(c, [&](int v) {
                    if (voice_[v].keyed) release(t, v);
                });
                return;
            default: drop("control changes the driver has no use for");
        }
    }

    void pitch_bend(uint32_t t, int c, int value) {
        if (c == kDrumChannel && percussive_) return drop("pitch bends of the drum channel");
        channels_[c].bend = value;
        for_channel_voices(c, [&](int v) { set_bend(t, v, out_bend(c)); });
    }

    // Long gaps are split with empty text events, since the player counts a gap in 16 bits.
    std::vector<SmfEvent> with_fillers(std::vector<SmfEvent> events) const {
        std::vector<SmfEvent> out;
        uint32_t now = 0;
        auto fill_to = [&](uint32_t t) {
            while (t - now > max_gap_) {
                now += max_gap_;
                SmfEvent f;
                f.time = now;
                f.status = 0xFF;
                f.meta_type = 0x01;
                out.push_back(f);
            }
        };
        for (auto& e : events) {
            fill_to(e.time);
            now = e.time;
            out.push_back(std::move(e));
        }
        fill_to(end_time_);
        return out;
    }

    BuiltTune finish() {
        BuiltTune out;
        out.file.format = 1;
        out.file.division = division_;
        uint32_t end = scale(end_time_);
        std::stable_sort(conductor_.begin(), conductor_.end(),
                         [](const SmfEvent& a, const SmfEvent& b) { return a.time < b.time; });
        std::vector<SmfEvent> tempos;
        for (const auto& e : conductor_)
            if (e.is_meta(0x51)) tempos.push_back(e);
        std::vector<SmfTrack> tracks{{std::move(conductor_), end}};
        for (int v = 0; v < kVoices; ++v) {
            if (voices_[v].empty()) continue;
            tracks.push_back({std::move(voices_[v]), end});
            if (voice_[v].used) ++report_.voices_used;
        }
        builder::snap_to_grid(tracks, builder::DriverGrid(tempos, division_));
        end = 0;
        for (const auto& t : tracks) end = std::max(end, t.end_time);
        end_time_ = end;
        for (auto& t : tracks) out.file.tracks.push_back({with_fillers(std::move(t.events)), end});
        out.image = write_smf(out.file);
        out.report = report_;
        return out;
    }

    const SmfFile& in_;
    const SmfEvent* name_ = nullptr;
    const Bank& bank_;
    VoiceMode mode_;
    CutChoice cut_;
    std::vector<Merged> merged_;
    std::vector<double> note_ends_us_;  // for each merged event that is a note-on: its planned end
    double held_until_us_ = 0;           // that of the event in hand
    uint32_t end_time_ = 0;
    bool percussive_ = false;
    int melodic_voices_ = 9;
    uint16_t division_ = 96;
    uint32_t max_gap_ = 0xFFFF;
    int range_ = 2;
    uint64_t stamp_ = 0;
    double now_us_ = 0;       // input time of the event in hand
    uint32_t now_tick_ = 0;
    std::optional<uint32_t> stop_at_;
    uint32_t tempo_ = 500000;
    std::array<ChannelState, 16> channels_{};
    std::array<Voice, kVoices> voice_{};
    std::array<std::vector<SmfEvent>, kVoices> voices_{};
    std::vector<SmfEvent> conductor_;
    BuildReport report_;
};

}  // namespace

BuiltTune build_tune(const SmfFile& input, const BuildOptions& options) {
    return TuneBuilder(input, options).run();
}

}  // namespace formats

#include "midi/builder_walk.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include "midi/builder_clock.h"

namespace midi::builder {
namespace {

struct ChannelState {
    int program = 0, volume = 100, expression = 127, bend = 8192;
    int rpn_msb = 127, rpn_lsb = 127, range = 2;
    bool sustain = false;
};

SmfEvent channel_event(uint32_t t, int status, std::initializer_list<int> data) {
    SmfEvent e;
    e.time = t;
    e.status = static_cast<uint8_t>(status);
    for (int d : data) e.data.push_back(static_cast<uint8_t>(d & 0x7F));
    return e;
}

class EventWalk {
public:
    EventWalk(const WalkPlan& plan, BuildReport& report)
        : input_(plan.input), sounds_(plan.sounds), time_(plan.time), note_ends_us_(plan.note_ends_us),
          range_(plan.range), percussive_(plan.percussive), dropped_channels_(plan.dropped_channels),
          name_(plan.name), stop_at_(plan.stop_at), late_ticks_(plan.late_ticks),
          report_(report) {
        alloc_.melodic_voices = plan.melodic_voices;
        alloc_.cut = plan.cut;
        alloc_.plan = &plan.sounds;
    }

    WrittenTune run() {
        write_prelude();
        for (const auto& m : input_.events) {
            bool stopped = stop_at_ && (report_.stopped_at_s || m.time >= *stop_at_);
            if (stopped && !report_.stopped_at_s) stop();
            advance(std::max(m.time, now_tick_));  // a note-off put first in its tick may be a little later
            index_ = static_cast<size_t>(&m - input_.events.data());
            held_until_us_ = note_ends_us_[index_];
            play_waiting();
            if (!stopped) handle(now_k_, *m.ev);
            else if (m.ev->is_meta(0x51)) tempo_ = m.ev->tempo();  // for the input's length
        }
        if (stop_at_ && !report_.stopped_at_s && *stop_at_ < input_.end_time) stop();
        advance(input_.end_time);
        for (uint32_t end = now_k_; !waiting_.empty(); now_k_ = end) {
            now_k_ = std::max(end, waiting_.front().due);
            play_waiting();
        }
        report_.length_s = now_us_ / 1e6;
        if (!report_.stopped_at_s) end_k_ = now_k_;
        for (int v = 0; v < kVoices; ++v)
            if (!voices_[v].empty() && alloc_.voice[v].used) ++report_.voices_used;
        return {std::move(conductor_), std::move(voices_), std::move(note_on_us_), std::move(musical_), end_k_};
    }

private:
    // The conductor track's start: the tempo when the input sets none at 0, the sequence name,
    // and the voice mode and bend range the driver is asked for.
    void write_prelude() {
        if (!time_.tempo_at_zero) conductor_.push_back(time_.tempo_event(0, 500000));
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

    // Input time in microseconds, kept up with the tempo map, and the driver tick nearest to it,
    // where the events of that time are written (the MIDI time the input gives the first of them
    // is kept for the tick, to place it among the beats).
    void advance(uint32_t tick) {
        now_us_ += double(tick - now_tick_) * tempo_ / input_.division;
        now_tick_ = tick;
        now_k_ = static_cast<uint32_t>(driver_tick_at_us(now_us_));
        if (musical_.empty() || musical_.back().first != now_k_) musical_.push_back({now_k_, time_.scale(tick)});
    }

    // The end of a stopped tune: every sounding note ends at the stop.
    void stop() {
        advance(*stop_at_);
        play_waiting();
        report_.notes_cut += static_cast<int>(waiting_.size());
        waiting_.clear();
        report_.stopped_at_s = now_us_ / 1e6;
        end_k_ = now_k_;
        for (int v = 0; v < kVoices; ++v)
            if (alloc_.voice[v].keyed) release(now_k_, v);
    }

    void handle(uint32_t t, const SmfEvent& e) {
        if (e.status == 0xFF) {
            if (e.meta_type == 0x51) {
                conductor_.push_back(time_.tempo_event(t, e.tempo()));
                tempo_ = e.tempo();
            }
            else if (&e != name_) drop("meta events the driver has no use for");
            return;
        }
        if (!e.is_channel()) return drop("system-exclusive events");
        int c = e.channel();
        if (dropped_channels_.contains(c)) {
            if (e.kind() == 0x90 && e.data[1] > 0) {
                ++report_.notes;
                drop("notes of channels left out so that the tune fits");
            }
            return;
        }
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
        if (alloc_.voice[v].bend == bend) return;
        emit(v, channel_event(t, 0xE0 | v, {bend & 0x7F, bend >> 7}));
        alloc_.voice[v].bend = bend;
    }

    // Instruments often share a sound (the toms of one kit, a bank's programs): a voice that
    // already holds the values needs no new timbre event.
    void load_timbre(uint32_t t, int v, int sound) {
        Voice& vo = alloc_.voice[v];
        if (vo.sound == sound) return;
        const Timbre& timbre = sounds_.sounds[static_cast<size_t>(sound)];
        SmfEvent e = board_event(t, 1, {static_cast<uint8_t>(v)});
        e.data.insert(e.data.end(), timbre.begin(), timbre.end());
        emit(v, std::move(e));
        vo.sound = sound;
        ++report_.timbre_events;
        size_t k = input_.events[index_].time / sounds_.stretch_ticks;
        auto& by = report_.timbre_events_by_stretch;
        if (by.size() <= k) by.resize(k + 1);
        ++by[k];
    }

    void note_on(uint32_t t, int c, int note, int velocity) {
        ++report_.notes;
        const NotePlan& p = sounds_.notes[index_];
        if (!p.ins) return drop("drum notes the bank has no sound for");
        if (p.drum >= 0 && p.drum != note) {
            ++report_.drums_substituted;
            ++report_.drum_substitutes[std::to_string(note) + " -> " + std::to_string(p.drum)];
        }
        play_note(t, c, note, velocity, 0);
    }

    // A note waiting for a voice: every voice was keyed on in its tick (BuildOptions::late_ticks).
    struct Waiting {
        int channel, note, velocity;
        size_t index;             // its merged event
        double us, held_until_us;
        uint32_t due;             // the tick it tries again
        uint32_t waited;
        bool released = false;    // let go while it waited: it ends a tick after it starts
    };

    // Plays a note-on of the input on a voice; gives the voice, or -1 when the note is cut or waits.
    int play_note(uint32_t t, int c, int note, int velocity, uint32_t waited) {
        const NotePlan& p = sounds_.notes[index_];
        const Instrument* ins = p.ins;
        int play = ins->fixed_note ? *ins->fixed_note : std::clamp(note + ins->note_offset, 0, 127);
        int v;
        int bend = -1;
        if (c == kDrumChannel && percussive_) {
            v = percussive_voice(p.drum);
            if (v == 6) bend = 8192;
            // A second hit of a drum voice in one tick would end the first before it sounds: the
            // two sound as one hit.
            if (keyed_this_tick(alloc_.voice[v])) {
                drop("drum notes heard as one with a hit of their drum voice in the same tick");
                return -1;
            }
        } else {
            v = pick_voice(c, note, p.sound);
            bend = out_bend(c);
            if (v < 0 && waited < late_ticks_) {
                --report_.notes_cut;  // not yet: it waits for the next tick
                waiting_.push_back({c, note, velocity, index_, now_us_, held_until_us_, t + 1, waited + 1});
                return -1;
            }
        }
        if (v < 0) return -1;  // cut: no voice can sound it in this tick
        // A voice taken from a double-voice note takes its second with it.
        for (int w = 0; w < kVoices; ++w)
            if (alloc_.voice[w].second_of == v && alloc_.voice[w].keyed) release(t, w);
        int volume = loudness(velocity, channels_[c].volume, channels_[c].expression);
        start_note(t, v, c, note, play, velocity, volume, p.sound, bend, p.sounding->patch);
        alloc_.voice[v].second_of = -1;
        alloc_.voice[v].detune = 0;
        ++report_.notes_played;
        if (p.second < 0 || sounds_.in_budget(index_)) return v;  // under the budget a second voice would take another sound's
        int w = free_voice(p.second, v);
        if (w < 0) {
            ++report_.second_voices_missed;
            return v;
        }
        const SecondVoice& second = *ins->second;
        int play2 = ins->fixed_note ? *ins->fixed_note + second.note_offset - ins->note_offset : note + second.note_offset;
        int detune = static_cast<int>(std::lround(second.detune * 8192 / range_));
        alloc_.voice[w].detune = detune;
        start_note(t, w, c, note, std::clamp(play2, 0, 127), velocity, volume, p.second,
                   std::clamp(bend + detune, 0, 16383), second.patch);
        alloc_.voice[w].second_of = v;
        ++report_.second_voices;
        return v;
    }

    // The notes waiting for a voice whose tick has come, before the input's events of the tick in
    // hand: each in the state of its own time but on its later tick.
    void play_waiting() {
        while (!waiting_.empty() && waiting_.front().due <= now_k_) {
            Waiting w = waiting_.front();
            waiting_.erase(waiting_.begin());
            auto saved = std::tuple{now_k_, index_, now_us_, held_until_us_};
            now_k_ = w.due;
            index_ = w.index;
            now_us_ = w.us;
            held_until_us_ = w.held_until_us;
            int v = play_note(w.due, w.channel, w.note, w.velocity, w.waited);
            if (v >= 0 && w.released) release(w.due, v);
            if (v < 0 && !waiting_.empty() && waiting_.back().index == w.index) waiting_.back().released = w.released;
            std::tie(now_k_, index_, now_us_, held_until_us_) = saved;
        }
    }

    void start_note(uint32_t t, int v, int c, int note, int play, int velocity, int volume, int sound, int bend,
                    const FmPatch& sounding) {
        load_timbre(t, v, sound);
        if (bend >= 0) set_bend(t, v, bend);
        Voice& vo = alloc_.voice[v];
        bool restruck = vo.keyed && !vo.pedal && vo.owner == c && vo.in_note == note;
        vo.stale_offs = restruck ? vo.stale_offs + 1 : 0;
        vo.owner = c;
        vo.in_note = note;
        vo.keyed = true;
        vo.pedal = false;
        vo.started = ++stamp_;
        vo.started_us = now_us_;
        vo.started_k = t;
        vo.held_until_us = held_until_us_;
        auto self_release = self_release_us(sounding);
        vo.free_at = self_release ? now_us_ + *self_release : std::numeric_limits<double>::infinity();
        vo.velocity = velocity;
        vo.volume = volume;
        vo.used = true;
        emit(v, channel_event(t, 0x90 | v, {play, vo.volume}));
        note_on_us_[v].push_back(input_.us_at(input_.events[index_].time));
    }

    // The allocator chooses for the event in hand; a second voice it gives up in its own tick has
    // its note-on taken back here, where the events are.
    Moment moment() const { return {now_k_, now_us_, index_}; }

    int free_voice(int sound, int except = -1) const { return alloc_.free_voice(sound, moment(), except); }

    int pick_voice(int c, int note, int sound) {
        auto pick = alloc_.pick_voice(c, note, sound, moment(), report_);
        if (pick.withdraw) withdraw_note_on(pick.voice);
        return pick.voice;
    }

    bool keyed_this_tick(const Voice& x) const { return x.started_k == now_k_; }

    // Takes back the note-on just written on a voice (a second voice given up in its own tick);
    // the voice is free again.
    void withdraw_note_on(int v) {
        auto& ev = voices_[v];
        for (auto it = ev.rbegin(); it != ev.rend() && it->time == now_k_; ++it)
            if (it->status == (0x90 | v) && it->data[1] > 0) {
                ev.erase(std::next(it).base());
                note_on_us_[v].pop_back();
                break;
            }
        Voice& vo = alloc_.voice[v];
        vo.keyed = false;
        vo.started_k = std::numeric_limits<uint32_t>::max();
        vo.second_of = -1;
        --report_.second_voices;
    }

    // A note lasts at least the driver tick of its key-on: a key-off in that tick would silence it
    // before the chip sounds it, so it comes a tick later (the voice is not free until then).
    void release(uint32_t t, int v) {
        Voice& vo = alloc_.voice[v];
        if (vo.started_k != std::numeric_limits<uint32_t>::max()) t = std::max(t, vo.started_k + 1);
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
        for (auto& w : waiting_)
            if (w.channel == c && w.note == note) w.released = true;
        int first = c == kDrumChannel && percussive_ ? 6 : 0;
        int last = c == kDrumChannel && percussive_ ? kVoices : alloc_.melodic_voices;
        for (int v = first; v < last; ++v) {
            Voice& vo = alloc_.voice[v];
            if (!vo.keyed || vo.pedal || vo.owner != c || vo.in_note != note) continue;
            if (vo.stale_offs > 0) {  // the off of the note this one replaced
                --vo.stale_offs;
                continue;
            }
            if (channels_[c].sustain) {
                vo.pedal = true;
                vo.released = ++stamp_;  // the key's lift, which orders the voices the pedal holds
            } else {
                release(t, v);
            }
            // Only a double-voice note has a second voice to go on to.
        }
    }

    void for_channel_voices(int c, auto fn) {
        for (int v = 0; v < kVoices; ++v)
            if (alloc_.voice[v].owner == c) fn(v);
    }

    void control(uint32_t t, int c, int number, int value) {
        auto& ch = channels_[c];
        switch (number) {
            case 7:
            case 11:
                (number == 7 ? ch.volume : ch.expression) = value;
                for_channel_voices(c, [&](int v) {
                    Voice& vo = alloc_.voice[v];
                    if (!vo.keyed) return;
                    int vol = loudness(vo.velocity, ch.volume, ch.expression);
                    if (vol == vo.volume) return;
                    emit(v, channel_event(t, 0xD0 | v, {vol}));
                    vo.volume = vol;
                });
                return;
            case 64:
                ch.sustain = value >= 64;
                if (!ch.sustain)
                    for_channel_voices(c, [&](int v) {
                        if (alloc_.voice[v].pedal) release(t, v);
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
                    if (alloc_.voice[v].keyed) release(t, v);
                });
                return;
            default: drop("control changes the driver has no use for");
        }
    }

    void pitch_bend(uint32_t t, int c, int value) {
        if (c == kDrumChannel && percussive_) return drop("pitch bends of the drum channel");
        channels_[c].bend = value;
        for_channel_voices(c, [&](int v) { set_bend(t, v, std::clamp(out_bend(c) + alloc_.voice[v].detune, 0, 16383)); });
    }

    const MergedInput& input_;
    const SoundPlan& sounds_;
    const TimePlan& time_;
    const std::vector<double>& note_ends_us_;  // for each merged event that is a note-on: its planned end
    double held_until_us_ = 0;                  // that of the event in hand
    int range_;
    bool percussive_;
    const std::set<int>& dropped_channels_;
    const SmfEvent* name_;
    std::optional<uint32_t> stop_at_;
    uint32_t late_ticks_;
    uint64_t stamp_ = 0;
    double now_us_ = 0;       // input time of the event in hand
    uint32_t now_tick_ = 0;
    uint32_t now_k_ = 0;      // the driver tick of the event in hand
    uint32_t end_k_ = 0;      // that of the tune's end
    std::vector<std::pair<int64_t, uint32_t>> musical_;  // driver tick, the input's MIDI time there at the output division
    size_t index_ = 0;            // the merged event in hand
    uint32_t tempo_ = 500000;
    std::array<ChannelState, 16> channels_{};
    VoiceAllocator alloc_;
    std::array<std::vector<SmfEvent>, kVoices> voices_{};
    std::array<std::vector<double>, kVoices> note_on_us_{};  // per voice: input time of each note-on written
    std::vector<Waiting> waiting_;  // in the order they came
    std::vector<SmfEvent> conductor_;
    BuildReport& report_;
};

}  // namespace

WrittenTune walk_events(const WalkPlan& plan, BuildReport& report) {
    return EventWalk(plan, report).run();
}

}  // namespace midi::builder

// The tune's events are followed in the order the driver takes them (time, then track) with the
// state the driver keeps for them: per voice its timbre, volume, bend and the note it sounds; the
// voice mode and the bend range. Every note ends where the driver ends it (the voice's next
// note-on, a note-off, a mode change that takes the voice away, the tune's end), and each note
// goes to a General MIDI channel: melodic voice n to channel n (voices 0 to 8: never the drum
// channel), the percussive voices and the timbres of the bank's drums to the drum channel.
#include "midi/gm_export.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "midi/builder.h"

namespace midi {
namespace {

constexpr int kVoices = 11;
constexpr int kDrumChannel = 9;
constexpr int kMelodicChannels = 9;  // voices 0 to 8, channels 0 to 8
constexpr int kFirstDrumVoice = 6;
constexpr int kDriverStartRange = 1;  // the bend range the driver's initialisation leaves

int board_code(const SmfEvent& e) { return e.data[3] << 8 | e.data[4]; }

// What a timbre plays as: a program (its bank instrument's note offset taken back off the
// played note), or drums: the bank's drums with that sound and the notes the bank plays them at.
struct SoundMatch {
    bool drum = false;
    int program = kGmDefaultProgram;
    int note_offset = 0;
    std::vector<std::pair<int, int>> drums;  // (drum note, played note)
    bool by_default = false;
    // The second voice of a double-voice program: the builder plays it beside the program's
    // first voice, which the GM program already stands for whole.
    bool second_voice = false;
};

class SoundMatcher {
public:
    explicit SoundMatcher(const Bank& bank) : bank_(bank) {}

    // A melodic voice's timbre: a program whose sound it is, else a drum's (melodic mode plays the
    // drums on melodic voices), else the second voice of a double-voice program, else the nearest
    // program.
    const SoundMatch& melodic(const Timbre& t) {
        auto [it, added] = melodic_.try_emplace(t);
        if (!added) return it->second;
        SoundMatch& m = it->second;
        for (int p = 0; p < 128; ++p)
            if (timbre_from_patch(bank_.melodic[p].patch) == t) return m = program(p, bank_.melodic[p].note_offset);
        for (int d = 0; d < 128; ++d)
            if (bank_.drums[d] && timbre_from_patch(bank_.drums[d]->patch) == t) add_drum(m, d);
        if (m.drum) return m;
        for (int p = 0; p < 128; ++p) {
            const auto& second = bank_.melodic[p].second;
            if (second && timbre_from_patch(second->patch) == t) {
                m = program(p, second->note_offset);
                m.second_voice = true;
                return m;
            }
        }
        int best = -1, best_d = 0;
        for (int p = 0; p < 128; ++p) {
            int d = builder::sound_distance(t, timbre_from_patch(bank_.melodic[p].patch), false);
            if (best < 0 || d < best_d) best = p, best_d = d;
        }
        if (best_d <= kGmNearestSound) return m = program(best, bank_.melodic[best].note_offset);
        m.by_default = true;
        return m;
    }

    // A percussive voice's timbre: the drums of that voice whose sound is nearest (the one-slot
    // voices hear only the first half of a timbre), nothing when none is near.
    const SoundMatch& percussive(int voice, const Timbre& t) {
        auto [it, added] = percussive_[voice - kFirstDrumVoice].try_emplace(t);
        if (!added) return it->second;
        SoundMatch& m = it->second;
        bool single = voice != kFirstDrumVoice;
        int best_d = std::numeric_limits<int>::max();
        for (int d = 0; d < 128; ++d) {
            if (!bank_.drums[d] || builder::percussive_voice(d) != voice) continue;
            int dist = builder::sound_distance(t, builder::percussive_timbre(voice, *bank_.drums[d]), single);
            if (dist > best_d) continue;
            if (dist < best_d) m.drums.clear();
            best_d = dist;
            add_drum(m, d);
        }
        if (best_d > kGmNearestSound) {
            m.drums.clear();
            m.by_default = true;
        }
        m.drum = true;
        return m;
    }

private:
    static SoundMatch program(int p, int note_offset) {
        SoundMatch m;
        m.program = p;
        m.note_offset = note_offset;
        return m;
    }

    void add_drum(SoundMatch& m, int d) const {
        const Instrument& ins = *bank_.drums[d];
        m.drum = true;
        m.drums.push_back({d, ins.fixed_note ? *ins.fixed_note : std::clamp(d + ins.note_offset, 0, 127)});
    }

    const Bank& bank_;
    std::map<Timbre, SoundMatch> melodic_;
    std::array<std::map<Timbre, SoundMatch>, kVoices - kFirstDrumVoice> percussive_;
};

// The drum among the matched ones played at the nearest note; on a tie the drum that is that
// note itself (36 before 35, both bass drums at 36), else the lower.
int pick_drum(const SoundMatch& m, int voice, int played) {
    if (m.drums.empty()) return gm::default_drum(voice, played);
    auto key = [&](const std::pair<int, int>& d) { return std::tuple{std::abs(d.second - played), d.first != played, d.first}; };
    auto best = std::min_element(m.drums.begin(), m.drums.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return best->first;
}

struct VoiceState {
    std::optional<Timbre> timbre;  // none: the driver's own start-up sound
    int volume = 0;
    int bend = 8192;
    int channel = -1, note = -1;  // the General MIDI note it sounds, if any
    int velocity = 0;
};

struct ChannelState {
    int program = -1, bend = 8192, expression = 127, range = 2;
    bool started = false;  // its volume set, the file's first note on it written
};

class GmWriter {
public:
    GmWriter(const SmfFile& tune, const Bank& bank) : tune_(tune), sounds_(bank) {}

    GmExport run() {
        std::vector<std::pair<uint32_t, const SmfEvent*>> events;
        uint32_t end = 0;
        for (const auto& track : tune_.tracks) {
            for (const auto& e : track.events) events.push_back({e.time, &e});
            end = std::max(end, track.end_time);
            if (!track.events.empty()) end = std::max(end, track.events.back().time);
        }
        // Equal times keep track order, then file order: the order the driver plays them.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        write_prelude();
        for (const auto& [t, e] : events) handle(t, *e);
        for (int v = 0; v < kVoices; ++v) close(end, v);
        return finish(end);
    }

private:
    void write_prelude() {
        if (!tune_.tracks.empty())
            for (const auto& e : tune_.tracks[0].events) {
                if (e.time != 0) break;
                if (e.is_meta(0x03)) conductor_.push_back(e);
            }
        SmfEvent gm_on;
        gm_on.status = 0xF0;
        gm_on.data = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
        conductor_.push_back(gm_on);
    }

    void handle(uint32_t t, const SmfEvent& e) {
        if (e.is_meta(0x51)) return conductor_.push_back(e);
        if (builder::is_board_event(e) && e.data.size() >= 5) return board(t, e);  // with its code
        if (!e.is_channel()) return;
        int v = e.channel();  // the tune's own channel is its voice
        if (v >= kVoices) return;
        VoiceState& vo = voice_[v];
        switch (e.kind()) {
            case 0x80: return close(t, v);
            case 0x90:
                if (e.data[1] == 0) return close(t, v);
                if (v < voice_count()) vo.volume = std::min<int>(e.data[1], 127);
                close(t, v);
                return open(t, v, e.data[0]);
            case 0xA0: return set_volume(t, v, e.data[1]);
            case 0xD0: return set_volume(t, v, e.data[0]);
            case 0xE0:
                if (!bends(v)) return;
                vo.bend = e.data[0] | e.data[1] << 7;
                if (vo.channel >= 0 && vo.channel != kDrumChannel) sync_bend(t, vo.channel, vo.bend);
                return;
            default: return;  // controllers and programs: the driver has no use for them
        }
    }

    void board(uint32_t t, const SmfEvent& e) {
        int code = board_code(e);
        const uint8_t* payload = e.data.data() + 5;
        size_t size = e.data.size() - 5;
        if (code == 1 && size >= 29) {
            int v = payload[0];
            if (v >= voice_count()) return;  // the driver ignores a voice the mode lacks
            Timbre timbre;
            std::copy(payload + 1, payload + 29, timbre.begin());
            voice_[v].timbre = timbre;
        } else if (code == 2 && size >= 1) {
            bool percussive = payload[0] != 0;
            if (percussive == percussive_) return;
            // The voices 6 to 10 change their part: their notes end here.
            for (int v = kFirstDrumVoice; v < kVoices; ++v) close(t, v);
            percussive_ = percussive;
        } else if (code == 3 && size >= 1) {
            range_ = std::clamp<int>(payload[0], 1, 12);
            for (int c = 0; c < kMelodicChannels; ++c)
                if (channel_[c].started) sync_range(t, c);
        }
    }

    int voice_count() const { return percussive_ ? kVoices : kMelodicChannels; }
    bool is_drum_voice(int v) const { return percussive_ && v >= kFirstDrumVoice; }
    // The driver bends the melodic voices and, in percussive mode, the bass drum (not heard
    // here: General MIDI drums have no pitch).
    bool bends(int v) const { return percussive_ ? v <= kFirstDrumVoice : v < kMelodicChannels; }

    void open(uint32_t t, int v, int played) {
        if (v >= voice_count()) return;
        VoiceState& vo = voice_[v];
        int channel = 0, note = 0;
        const SoundMatch* m = nullptr;
        if (is_drum_voice(v)) {
            m = vo.timbre ? &sounds_.percussive(v, *vo.timbre) : nullptr;
            channel = kDrumChannel;
            note = m ? pick_drum(*m, v, played) : gm::default_drum(v, played);
        } else {
            m = vo.timbre ? &sounds_.melodic(*vo.timbre) : nullptr;
            if (m && m->drum) {
                channel = kDrumChannel;
                note = pick_drum(*m, v, played);
            } else {
                channel = v;
                // The driver plays notes below 12 as 12.
                note = std::clamp(std::max(played, 12) - (m ? m->note_offset : 0), 0, 127);
            }
        }
        if (m && m->by_default) ++by_default_[m];
        if (m && m->second_voice) {
            ++report_.second_voices;
            return;
        }
        int velocity = gm::velocity_for(vo.volume);
        start_channel(t, channel);
        if (channel != kDrumChannel) {
            ChannelState& ch = channel_[channel];
            int program = m ? m->program : kGmDefaultProgram;
            if (ch.program != program) {
                put(channel, t, 0xC0, program);
                ch.program = program;
                ++report_.program_changes;
            }
            sync_range(t, channel);
            sync_bend(t, channel, vo.bend);
            if (ch.expression != 127) set_expression(t, channel, 127);
        }
        // Two voices that sound the same drum share its key: the earlier one's ends first.
        for (auto& other : voice_)
            if (other.channel == channel && other.note == note) close_voice(t, other);
        put(channel, t, 0x90, note, velocity);
        vo.channel = channel;
        vo.note = note;
        vo.velocity = velocity;
        ++report_.notes;
        if (channel == kDrumChannel) ++report_.drum_notes;
    }

    void close(uint32_t t, int v) { close_voice(t, voice_[v]); }

    void close_voice(uint32_t t, VoiceState& vo) {
        if (vo.channel < 0) return;
        put(vo.channel, t, 0x80, vo.note, 64);
        vo.channel = vo.note = -1;
    }

    // The driver's volume changes the sounding note's level; General MIDI does that with the
    // channel's expression (a drum channel shared by five voices keeps its notes' velocities).
    void set_volume(uint32_t t, int v, int volume) {
        if (v >= voice_count()) return;
        VoiceState& vo = voice_[v];
        vo.volume = std::min(volume, 127);
        if (vo.channel < 0 || vo.channel == kDrumChannel) return;
        int expression = gm::expression_for(vo.velocity, vo.volume);
        if (expression != channel_[vo.channel].expression) set_expression(t, vo.channel, expression);
    }

    void set_expression(uint32_t t, int c, int value) {
        put(c, t, 0xB0, 11, value);
        channel_[c].expression = value;
    }

    // Full channel volume: the velocities carry the loudness (as builder::loudness reads them).
    void start_channel(uint32_t t, int c) {
        ChannelState& ch = channel_[c];
        if (ch.started) return;
        ch.started = true;
        put(c, t, 0xB0, 7, 127);
    }

    void sync_bend(uint32_t t, int c, int bend) {
        if (channel_[c].bend == bend) return;
        put(c, t, 0xE0, bend & 0x7F, bend >> 7);
        channel_[c].bend = bend;
    }

    // The bend range as registered parameter 0, closed again by the null parameter.
    void sync_range(uint32_t t, int c) {
        if (channel_[c].range == range_) return;
        for (auto [number, value] : {std::pair{101, 0}, {100, 0}, {6, range_}, {38, 0}, {101, 127}, {100, 127}})
            put(c, t, 0xB0, number, value);
        channel_[c].range = range_;
    }

    void put(int c, uint32_t t, int kind, int d1, int d2 = -1) {
        SmfEvent e;
        e.time = t;
        e.status = static_cast<uint8_t>(kind | c);
        e.data.push_back(static_cast<uint8_t>(d1 & 0x7F));
        if (d2 >= 0) e.data.push_back(static_cast<uint8_t>(d2 & 0x7F));
        channels_[c].push_back(std::move(e));
    }

    GmExport finish(uint32_t end) {
        GmExport out;
        out.file.format = 1;
        out.file.division = tune_.division;
        out.file.tracks.push_back({std::move(conductor_), end});
        for (auto& events : channels_) {
            bool notes = std::any_of(events.begin(), events.end(), [](const SmfEvent& e) { return e.kind() == 0x90; });
            if (notes) out.file.tracks.push_back({std::move(events), end});
        }
        report_.sounds_by_default = static_cast<int>(by_default_.size());
        out.report = report_;
        out.bytes = write_smf(out.file);
        return out;
    }

    const SmfFile& tune_;
    SoundMatcher sounds_;
    bool percussive_ = false;
    int range_ = kDriverStartRange;
    std::array<VoiceState, kVoices> voice_{};
    std::array<ChannelState, 16> channel_{};
    std::array<std::vector<SmfEvent>, 16> channels_{};
    std::vector<SmfEvent> conductor_;
    std::map<const SoundMatch*, int> by_default_;
    GmExportReport report_;
};

}  // namespace

GmExport gm_from_tune(const SmfFile& tune, const Bank& bank) { return GmWriter(tune, bank).run(); }

namespace gm {

uint8_t velocity_for(int driver_volume) {
    // Of the velocities that give the nearest volume, the loudest (127 for full volume).
    static const std::array<uint8_t, 128> kVelocity = [] {
        std::array<uint8_t, 128> table{};
        for (int volume = 0; volume < 128; ++volume) {
            int best = 127, best_d = std::numeric_limits<int>::max();
            for (int v = 127; v >= 1; --v) {
                int d = std::abs(builder::loudness(v, 127, 127) - volume);
                if (d < best_d) best = v, best_d = d;
            }
            table[static_cast<size_t>(volume)] = static_cast<uint8_t>(best);
        }
        return table;
    }();
    return kVelocity[static_cast<size_t>(std::clamp(driver_volume, 0, 127))];
}

uint8_t expression_for(int velocity, int driver_volume) {
    int best = 127, best_d = std::numeric_limits<int>::max();
    for (int e = 127; e >= 0; --e) {
        int d = std::abs(builder::loudness(velocity, 127, e) - driver_volume);
        if (d < best_d) best = e, best_d = d;
    }
    return static_cast<uint8_t>(best);
}

int default_drum(int voice, int played_note) {
    switch (voice) {
        case 6: return 36;
        case 7: return 38;
        case 8: {
            // The six toms, lowest first, at the notes where their pitches lie.
            static constexpr std::pair<int, int> kToms[] = {{41, 43}, {43, 46}, {45, 50}, {47, 53}, {48, 57}, {50, 60}};
            auto best = std::min_element(std::begin(kToms), std::end(kToms), [&](auto a, auto b) {
                return std::abs(a.second - played_note) < std::abs(b.second - played_note);
            });
            return best->first;
        }
        case 9: return 49;
        default: return 42;
    }
}

}  // namespace gm
}  // namespace midi

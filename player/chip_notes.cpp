#include "player/chip_notes.h"

#include <cmath>

namespace player {
namespace {

constexpr double kChipRate = static_cast<double>(pc::kPitHz) / pc::kPitPeriodsPerChipSample;

double seconds(pc::PitTime t) { return static_cast<double>(t) / pc::kPitHz; }

// Operator register offsets of a channel's modulator; the carrier is 3 further on.
unsigned modulator_of(unsigned channel) { return channel % 3 + (channel / 3) * 8; }

}  // namespace

double ChipNoteDecoder::pitch_of(unsigned channel) const {
    const unsigned fnum = regs_[0xA0 + channel] | ((regs_[0xB0 + channel] & 3u) << 8);
    const unsigned block = (regs_[0xB0 + channel] >> 2) & 7u;
    if (fnum == 0) return 0;
    const double hz = fnum * kChipRate / std::ldexp(1.0, 20 - static_cast<int>(block));
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

double ChipNoteDecoder::level_of_operator(unsigned op_offset) const {
    return 1.0 - (regs_[0x40 + op_offset] & 0x3Fu) / 63.0;
}

void ChipNoteDecoder::close(unsigned channel, double t) {
    Sounding& s = sounding_[channel];
    if (!s.on) return;
    if (t > s.start) tune_.notes.push_back(PlayedNote{channel, s.pitch, s.start, t, s.level});
    s.on = false;
}

void ChipNoteDecoder::open(unsigned channel, double t) {
    sounding_[channel] = Sounding{true, pitch_of(channel), t, level_of_operator(modulator_of(channel) + 3)};
}

void ChipNoteDecoder::retune(unsigned channel, double t) {
    if (!sounding_[channel].on || pitch_of(channel) == sounding_[channel].pitch) return;
    // A bend: the note goes on at the new pitch.
    const double level = sounding_[channel].level;
    close(channel, t);
    open(channel, t);
    sounding_[channel].level = level;
}

void ChipNoteDecoder::settle_pending(double t) {
    for (unsigned ch = 0; ch < 9; ++ch) {
        if (pending_[ch] < 0 || t - pending_[ch] < kHalfWriteWindow) continue;
        retune(ch, pending_[ch]);
        pending_[ch] = -1;
    }
}

void ChipNoteDecoder::write(std::uint8_t reg, std::uint8_t value, pc::PitTime time) {
    const double t = seconds(time);
    settle_pending(t);
    const std::uint8_t old = regs_[reg];
    regs_[reg] = value;
    const bool rhythm = regs_[0xBD] & 0x20;
    if (reg >= 0xB0 && reg <= 0xB8) {
        const unsigned ch = reg - 0xB0u;
        // Channels 6 to 8 belong to the drums while the rhythm bit is set.
        if (rhythm && ch >= 6) return;
        const bool was_on = old & 0x20;
        const bool on = value & 0x20;
        // The frequency's low half written just before counts from its own time.
        const double at = pending_[ch] >= 0 ? pending_[ch] : t;
        pending_[ch] = -1;
        if (was_on && !on) close(ch, t);
        if (!was_on && on) open(ch, t);
        if (was_on && on) retune(ch, at);
    } else if (reg >= 0xA0 && reg <= 0xA8) {
        const unsigned ch = reg - 0xA0u;
        // The pitch between this write and the B0-B8 write that usually follows (block and the
        // F-number's top bits) is half written: wait a moment before it counts as a bend.
        if (sounding_[ch].on && !(rhythm && ch >= 6) && pending_[ch] < 0) pending_[ch] = t;
    } else if (reg == 0xBD) {
        if (!rhythm) return;
        if (!tune_.percussive) {
            tune_.percussive = true;
            for (unsigned ch = 6; ch < 9; ++ch) close(ch, t);
        }
        // Bits 4..0: bass drum, snare, tom-tom, top cymbal, hi-hat; with the operator that sounds.
        static constexpr unsigned kOperator[5] = {0x13, 0x14, 0x12, 0x15, 0x11};
        const std::uint8_t was = (old & 0x20) ? old : 0;
        for (unsigned i = 0; i < 5; ++i) {
            const unsigned bit = 0x10u >> i;
            if ((value & bit) && !(was & bit))
                tune_.hits.push_back(DrumHit{6 + i, t, level_of_operator(kOperator[i])});
        }
    }
}

void ChipNoteDecoder::finish(pc::PitTime end) {
    const double t = seconds(end);
    settle_pending(t + kHalfWriteWindow);
    for (unsigned ch = 0; ch < 9; ++ch) close(ch, t);
    tune_.end = t;
}

}  // namespace player

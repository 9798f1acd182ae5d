#include "tools/tuneblk/level_hold.h"

#include <algorithm>

namespace tuneblk {

void LevelHold::sample(const std::array<VoiceView, kViewVoices>& voices) {
    for (unsigned v = 0; v < kViewVoices; ++v) loudest_[v] = std::max(loudest_[v], voices[v].level);
}

void LevelHold::frame(std::array<VoiceView, kViewVoices>& voices) {
    sample(voices);
    for (unsigned v = 0; v < kViewVoices; ++v) {
        if (loudest_[v] >= held_[v] || hold_left_[v] == 0) {
            // A new peak, or the old one has had its time: the bar shows what this frame saw.
            if (loudest_[v] >= held_[v]) hold_left_[v] = kHoldFrames;
            held_[v] = loudest_[v];
        } else {
            --hold_left_[v];
        }
        voices[v].level = held_[v];
        loudest_[v] = 0;
    }
}

}  // namespace tuneblk

// Level bars that hold their peak: the view is drawn a few times a second, but a drum hit lives
// for a few hundredths. The player samples the levels every driver tick; each frame shows the
// loudest level since the last one, and a peak stays up for a few frames before it may fall.
#pragma once
#include <array>

#include "tools/tuneblk/player_view.h"

namespace tuneblk {

class LevelHold {
public:
    static constexpr unsigned kHoldFrames = 3;

    // Levels as they are now (every tick).
    void sample(const std::array<VoiceView, kViewVoices>& voices);
    // The levels to draw in this frame, into voices; starts the next frame's sampling.
    void frame(std::array<VoiceView, kViewVoices>& voices);
    // A jump to another tune or place: what was held belongs to the old one.
    void reset() { *this = LevelHold{}; }

private:
    std::array<unsigned, kViewVoices> loudest_{};  // since the last frame
    std::array<unsigned, kViewVoices> held_{};
    std::array<unsigned, kViewVoices> hold_left_{};  // frames the held peak still stays
};

}  // namespace tuneblk

#include <gtest/gtest.h>

#include "midi/builder_voices.h"

using namespace midi;
using builder::Moment;
using builder::VoiceAllocator;

namespace {

constexpr uint32_t kTick = 40;

// Nine melodic voices, each playing note 60 + v of channel v, keyed on at key_tick; free for a
// new note (past their release) when free is set.
VoiceAllocator playing(const builder::SoundPlan& plan, uint32_t key_tick, bool free) {
    VoiceAllocator a;
    a.plan = &plan;
    for (int v = 0; v < a.melodic_voices; ++v) {
        auto& x = a.voice[v];
        x.owner = v;
        x.in_note = 60 + v;
        x.keyed = !free;
        x.started = x.released = static_cast<uint64_t>(v + 1);
        x.started_k = key_tick;
        x.free_at = free ? 0 : 1e12;
        x.held_until_us = 1e12;
    }
    return a;
}

TEST(VoiceAllocation, NeverTakesAVoiceKeyedOnInTheTickInHand) {
    builder::SoundPlan plan;
    Moment now{kTick, 1e6, 0};
    for (CutChoice cut : {CutChoice::oldest, CutChoice::longest}) {
        SCOPED_TRACE(cut == CutChoice::oldest ? "oldest" : "longest");
        // Busy voices keyed on in this tick: the new note is the one cut, even a repeat of a
        // voice's own note (it would key that note off before the chip sounds it).
        auto busy = playing(plan, kTick, false);
        busy.cut = cut;
        BuildReport report;
        EXPECT_EQ(busy.pick_voice(3, 63, -1, now, report).voice, -1);
        EXPECT_EQ(busy.pick_voice(0, 70, -1, now, report).voice, -1);
        EXPECT_EQ(report.notes_cut, 2);
        // Voices past their release but keyed on in this tick are not free either.
        auto released = playing(plan, kTick, true);
        released.cut = cut;
        EXPECT_EQ(released.free_voice(-1, now), -1);
        // The same voices keyed on a tick earlier are taken: a repeat by its own voice, a new note
        // by a cut (busy) or a free voice.
        auto earlier = playing(plan, kTick - 1, false);
        earlier.cut = cut;
        BuildReport later;
        EXPECT_EQ(earlier.pick_voice(3, 63, -1, now, later).voice, 3);
        EXPECT_GE(earlier.pick_voice(0, 70, -1, now, later).voice, 0);
        EXPECT_EQ(later.notes_cut, 1);
        EXPECT_GE(playing(plan, kTick - 1, true).free_voice(-1, now), 0);
    }
}

TEST(VoiceAllocation, OneVoiceLeftFromAnEarlierTickIsTheOneTaken) {
    builder::SoundPlan plan;
    Moment now{kTick, 1e6, 0};
    auto a = playing(plan, kTick, false);
    a.voice[5].started_k = kTick - 1;
    BuildReport report;
    EXPECT_EQ(a.pick_voice(0, 70, -1, now, report).voice, 5);
    EXPECT_EQ(report.notes_cut, 1);
}

TEST(VoiceAllocation, SecondVoiceKeyedOnInTheTickInHandIsWithdrawnNotCut) {
    builder::SoundPlan plan;
    Moment now{kTick, 1e6, 0};
    auto a = playing(plan, kTick, false);
    a.voice[4].second_of = 3;  // doubles voice 3's note, keyed on in this tick
    BuildReport report;
    auto pick = a.pick_voice(0, 70, -1, now, report);
    EXPECT_EQ(pick.voice, 4);
    EXPECT_TRUE(pick.withdraw);
    EXPECT_EQ(report.second_voices_missed, 1);
    EXPECT_EQ(report.notes_cut, 0);
    // Keyed on earlier, it gives way without a withdrawal (its note-on stands).
    a.voice[4].started_k = kTick - 1;
    pick = a.pick_voice(0, 70, -1, now, report);
    EXPECT_EQ(pick.voice, 4);
    EXPECT_FALSE(pick.withdraw);
}

}  // namespace

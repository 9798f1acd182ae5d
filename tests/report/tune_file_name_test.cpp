#include "report/tune_file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(TuneFileName, KeepsLettersAndDigitsAndJoinsTheRestWithOneDash) {
    const struct {
        const char* name;
        const char* part;
    } cases[] = {
        {"Groove in E Dorian", "groove-in-e-dorian"},
        {"Variations on Ode to Joy (Beethoven)", "variations-on-ode-to-joy-beethoven"},
        {"  --Track 01: Intro!!  ", "track-01-intro"},
        {"Caf\xC3\xA9 / Night", "caf-night"},  // outside ASCII: a gap, as punctuation is
        {"../../etc/passwd", "etc-passwd"},      // never a path
        {"", ""},
        {"!!!", ""},
        // Cut at 40 characters, never leaving a dash at the end.
        {"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeee", "aaaaaaaaaa-bbbbbbbbbb-cccccccccc-ddddddd"},
        {"aaaaaaaaaa bbbbbbbbbb cccccccccc ddddddd eeee", "aaaaaaaaaa-bbbbbbbbbb-cccccccccc-ddddddd"},
    };
    for (const auto& c : cases) EXPECT_EQ(report::file_name_part(c.name), c.part) << c.name;
}

TEST(TuneFileName, PerTunePathAddsTheNameAfterTheNumber) {
    EXPECT_EQ(report::per_tune_path("out/demo.vgm", 3, "Night Loop in A minor"), "out/demo-03-night-loop-in-a-minor.vgm");
    EXPECT_EQ(report::per_tune_path("demo.dro", 12, ""), "demo-12.dro");
    EXPECT_EQ(report::per_tune_path("demo.imf", 0, "?"), "demo-00.imf");
}

}  // namespace

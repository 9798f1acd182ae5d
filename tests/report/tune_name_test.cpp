#include "report/block_input.h"
#include "report/tune_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(TuneFileName, APartOfAFileNameThatEveryShellTakes) {
    const std::pair<const char*, const char*> cases[] = {
        {"Groove in E Dorian", "groove-in-e-dorian"},
        {"  --Night/Loop: A minor!  ", "night-loop-a-minor"},
        {"Caf\xc3\xa9 No. 5", "caf-no-5"},  // letters outside ASCII part the words
        {"../../etc", "etc"},
        {"../../etc/passwd", "etc-passwd"},  // never a path
        {"Variations on Ode to Joy (Beethoven)", "variations-on-ode-to-joy-beethoven"},
        {"  --Track 01: Intro!!  ", "track-01-intro"},
        {"***", ""},
        {"", ""},
        {"A very long title that goes on and on past what a file name wants",
         "a-very-long-title-that-goes-on-and-on-past-what"},
    };
    for (const auto& [title, part] : cases) EXPECT_EQ(report::tune_file_name_part(title), part) << title;
    EXPECT_LE(report::tune_file_name_part(std::string(200, 'x')).size(), report::kMaxNamePart);
}

TEST(TuneFileName, PerTunePathAddsTheNameAfterTheNumber) {
    EXPECT_EQ(report::per_tune_path("out/demo.vgm", 3, report::tune_file_name_part("Night Loop in A minor")),
              "out/demo-03-night-loop-in-a-minor.vgm");
    EXPECT_EQ(report::per_tune_path("demo.dro", 12, report::tune_file_name_part("")), "demo-12.dro");
    EXPECT_EQ(report::per_tune_path("demo.imf", 0, report::tune_file_name_part("?")), "demo-00.imf");
}

}  // namespace

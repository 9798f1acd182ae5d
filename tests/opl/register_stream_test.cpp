#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opl/register_stream.h"

namespace {

TEST(RegisterStream, ParsesWritesAndLength) {
    std::string error;
    const auto s = opl::parse_register_stream("0 01 20\n\n3 b0 2F\n3 A0 41\n10 end\n", error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->writes.size(), 3u);
    EXPECT_EQ(s->writes[1].sample, 3u);
    EXPECT_EQ(s->writes[1].reg, 0xB0);
    EXPECT_EQ(s->writes[1].value, 0x2F);
    EXPECT_EQ(s->length, 10u);
}

TEST(RegisterStream, RejectsMalformedStreamsNamingTheLine) {
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        {"0 01 2G\n5 end\n", "line 1: expected SAMPLE RR VV with two hex digits each"},
        {"x 01 20\n5 end\n", "line 1: sample index is not a decimal number"},
        {"4 01 20\n2 01 00\n5 end\n", "line 2: sample index goes backwards"},
        {"0 01 20 7\n5 end\n", "line 1: expected SAMPLE RR VV with two hex digits each"},
        {"0 01 20\n", "missing the final \"SAMPLE end\" line"},
        {"5 end\n6 01 20\n", "line 2: a write after the end line"},
        {"5 end\n6 end\n", "line 2: a second end line"},
        {"99999999999999999999999 end\n",
         "line 1: sample index 99999999999999999999999 is too large (a stream renders at most 178977600 samples, one hour)"},
        {"5 01 20\n5 end\n", "a write lies at or after the end"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(opl::parse_register_stream(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(RegisterStream, RenderAppliesEachWriteBeforeItsSample) {
    // A carrier with instant attack keyed on at sample 50: silent before, sounding right after.
    std::string error;
    const auto s = opl::parse_register_stream(
        "0 20 01\n0 23 01\n3 40 3F\n6 63 F0\n9 A0 41\n12 C0 01\n50 B0 32\n200 end\n", error);
    ASSERT_TRUE(s) << error;
    opl::Opl2Synth synth;
    std::vector<std::int16_t> out(s->length);
    opl::render_register_stream(*s, synth, out.data());
    for (int n = 0; n < 50; ++n) EXPECT_EQ(out[n], 0) << n;
    EXPECT_LE(out[50], 0);  // the key-on sample itself is still computed at the old level
    EXPECT_GE(out[50], -1);
    EXPECT_GT(out[51], 0);
}

TEST(RegisterStream, RenderInPiecesMakesTheSameSamples) {
    // Long enough for several pieces, with writes inside and across their edges.
    std::string text = "0 20 01\n0 23 01\n3 40 10\n6 63 F0\n9 A0 41\n12 C0 01\n50 B0 32\n";
    text += "4096 A0 80\n9000 B0 12\n20000 end\n";
    std::string error;
    const auto s = opl::parse_register_stream(text, error);
    ASSERT_TRUE(s) << error;
    opl::Opl2Synth whole_synth, piece_synth;
    std::vector<std::int16_t> whole(s->length), pieces;
    opl::render_register_stream(*s, whole_synth, whole.data());
    opl::render_register_stream(*s, piece_synth, [&](const std::int16_t* samples, std::size_t count) {
        EXPECT_LE(count, 4096u);
        pieces.insert(pieces.end(), samples, samples + count);
    });
    EXPECT_EQ(pieces, whole);
}

TEST(RegisterStream, AStreamPastAnHourIsRefused) {
    std::string error;
    EXPECT_TRUE(opl::parse_register_stream(std::to_string(opl::kMaxStreamLength) + " end\n", error));
    EXPECT_FALSE(opl::parse_register_stream(std::to_string(opl::kMaxStreamLength + 1) + " end\n", error));
    EXPECT_EQ(error, "line 1: the stream is 178977601 samples long; at most 178977600 (one hour) are rendered");
}

}  // namespace


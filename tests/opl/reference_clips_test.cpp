// Every clip of the chip reference set: the register stream played into a fresh synth must give
// the chip's output exactly, sample for sample. TUNEBLK_OPL_CLIPS (comma-separated names) limits
// the run to some clips, e.g. in slow sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_stream.h"
#include "tests/opl/wide_paths.h"

namespace {

const std::string kDir = TUNEBLK_OPL_REFERENCE_DIR;

// The clips of the first set by name, then those of stress/ and long/ as "stress/NAME", "long/NAME".
std::vector<std::string> clip_names() {
    std::vector<std::string> names;
    for (const std::string folder : {"", "stress/", "long/"}) {
        std::ifstream index(kDir + "/" + folder + "index.tsv");
        std::string line;
        std::getline(index, line);  // header
        while (std::getline(index, line)) {
            const std::string name = line.substr(0, line.find('\t'));
            if (!name.empty()) names.push_back(folder + name);
        }
    }
    if (names.empty()) names.push_back("missing-reference-set");
    return names;
}

bool selected(const std::string& name) {
    const char* only = std::getenv("TUNEBLK_OPL_CLIPS");
    if (!only || !*only) return true;
    std::stringstream list(only);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == name) return true;
    }
    return false;
}

std::vector<std::int16_t> read_expected(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    unsigned char pair[2];
    while (in.read(reinterpret_cast<char*>(pair), 2)) {
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(pair[0] | (pair[1] << 8))));
    }
    return samples;
}

class ReferenceClip : public ::testing::TestWithParam<std::string> {
protected:
    // The clip's register stream in stream_; left empty when the test has failed or is skipped.
    void load_clip() {
        ASSERT_NE(name(), "missing-reference-set") << "no reference set at " << kDir;
        if (!selected(name())) GTEST_SKIP() << "not in TUNEBLK_OPL_CLIPS";
        std::string error;
        stream_ = opl::load_register_stream(kDir + "/" + name() + ".txt", error);
        ASSERT_TRUE(stream_) << name() << ".txt: " << error;
    }
    const std::string& name() const { return GetParam(); }

    std::optional<opl::RegisterStream> stream_;
};

TEST_P(ReferenceClip, MatchesTheChipSampleForSample) {
    load_clip();
    if (!stream_) return;
    const std::string& name = this->name();
    const auto& stream = stream_;
    const auto expected = read_expected(kDir + "/" + name + ".out");
    ASSERT_EQ(expected.size(), stream->length);

    opl::Opl2Synth synth;
    std::vector<std::int16_t> got(expected.size());
    opl::render_register_stream(*stream, synth, got.data());
    std::size_t matching = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i]) ++matching;
        else if (first == got.size()) first = i;
    }
    EXPECT_EQ(matching, got.size()) << name << ": first mismatch at sample " << first << ": got "
                                    << (first < got.size() ? got[first] : 0) << ", expected "
                                    << (first < got.size() ? expected[first] : 0);
}

// The wide output loops (AVX-512, AVX2) give the scalar loops' samples, on every clip.
TEST_P(ReferenceClip, WideAndScalarLoopsAgree) {
    load_clip();
    if (!stream_) return;
    const std::string& name = this->name();
    const auto& stream = stream_;
    const auto scalar = opl_test::render_on_path(*stream, opl::wide::Path::scalar);
    const int compared = opl_test::expect_wide_paths_give(*stream, scalar, name);
    if (compared == 0) GTEST_SKIP() << "no wide loops on this CPU";
}

// The envelopes run alone are those of the synthesizing synth, on every clip: compared at every
// write and every few dozen samples between (a stride that crosses the block boundaries), by the
// carriers' attenuation and whether the heard operators rest.
TEST_P(ReferenceClip, EnvelopesAloneFollowTheSynth) {
    load_clip();
    if (!stream_) return;
    const std::string& name = this->name();
    const auto& stream = stream_;
    opl::Opl2Synth sounding, envelopes;
    std::vector<std::int16_t> scratch(97);
    std::uint64_t at = 0;
    std::size_t next = 0;
    while (at < stream->length) {
        for (; next < stream->writes.size() && stream->writes[next].sample <= at; ++next) {
            sounding.write(stream->writes[next].reg, stream->writes[next].value);
            envelopes.write(stream->writes[next].reg, stream->writes[next].value);
        }
        for (int ch = 0; ch < opl::Opl2Synth::kChannels; ++ch) {
            ASSERT_EQ(envelopes.carrier_attenuation(ch), sounding.carrier_attenuation(ch))
                << name << ": channel " << ch << " at sample " << at;
        }
        ASSERT_EQ(envelopes.heard_at_rest(), sounding.heard_at_rest()) << name << " at sample " << at;
        ASSERT_EQ(envelopes.settled(), sounding.settled()) << name << " at sample " << at;
        std::uint64_t until = std::min(stream->length, at + scratch.size());
        if (next < stream->writes.size()) until = std::min(until, stream->writes[next].sample);
        sounding.generate(scratch.data(), until - at);
        envelopes.run_envelopes(until - at);
        at = until;
    }
}

INSTANTIATE_TEST_SUITE_P(Opl2, ReferenceClip, ::testing::ValuesIn(clip_names()),
                         [](const ::testing::TestParamInfo<std::string>& clip) {
                             std::string id = clip.param;
                             for (char& c : id) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return id;
                         });

}  // namespace

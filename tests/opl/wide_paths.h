// A register stream rendered on each output loop the CPU runs, held against the scalar loops.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "opl/opl2_synth.h"
#include "opl/register_stream.h"

namespace opl_test {

// The stream's samples on one path; empty where the CPU lacks it.
inline std::vector<std::int16_t> render_on_path(const opl::RegisterStream& stream, opl::wide::Path path) {
    opl::Opl2Synth synth;
    std::vector<std::int16_t> out;
    if (!synth.use_path(path)) return out;
    out.resize(stream.length);
    opl::render_register_stream(stream, synth, out.data());
    return out;
}

// Every wide path the CPU has gives the scalar samples; returns how many paths were compared.
inline int expect_wide_paths_give(const opl::RegisterStream& stream, const std::vector<std::int16_t>& scalar,
                                  const std::string& what) {
    int compared = 0;
    for (const auto path : {opl::wide::Path::avx2, opl::wide::Path::avx512}) {
        const auto wide = render_on_path(stream, path);
        if (wide.empty()) continue;  // not on this CPU
        ++compared;
        const auto diff = std::mismatch(wide.begin(), wide.end(), scalar.begin());
        EXPECT_TRUE(diff.first == wide.end()) << what << ": path " << static_cast<int>(path)
                                              << " parts from the scalar loops at sample "
                                              << (diff.first - wide.begin()) << " of " << wide.size();
    }
    return compared;
}

}  // namespace opl_test

#include "player/output_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using player::OutputPipe;

TEST(OutputPipe, PassesEveryPieceOnInOrderThoughTheSinkLags) {
    std::vector<std::int16_t> got;
    std::vector<std::size_t> counts;
    {
        OutputPipe pipe([&](const std::int16_t* s, std::size_t n) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // slower than the producer
            got.insert(got.end(), s, s + n);
            counts.push_back(n);
        });
        std::int16_t* piece = pipe.piece();
        std::int16_t next = 0;
        for (int i = 0; i < 20; ++i) {  // more pieces than the pipe holds
            const std::size_t n = i == 19 ? 7 : OutputPipe::kPiece;
            for (std::size_t k = 0; k < n; ++k) piece[k] = next++;
            piece = pipe.send(n);
        }
        pipe.finish();
    }
    ASSERT_EQ(counts.size(), 20u);
    EXPECT_EQ(counts.back(), 7u);
    std::vector<std::int16_t> expected(got.size());
    std::iota(expected.begin(), expected.end(), std::int16_t{0});
    EXPECT_EQ(got, expected);
}

TEST(OutputPipe, WhatTheSinkThrowsReachesTheProducer) {
    OutputPipe pipe([](const std::int16_t*, std::size_t) { throw std::runtime_error("disk full"); });
    EXPECT_THROW(
        {
            for (int i = 0; i < 10; ++i) pipe.send(1);
            pipe.finish();
        },
        std::runtime_error);
}

}  // namespace

// Hands a render's output, in pieces, to a thread of its own that passes them on (to the
// resampler and the file), so that making the samples never waits for either. The pieces are
// allocated once; the producer fills one while the thread works through those handed over.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace player {

class OutputPipe {
public:
    static constexpr std::size_t kPiece = 16'384;  // samples
    using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

    // sink runs on the pipe's thread, one piece at a time, in order.
    explicit OutputPipe(Sink sink);
    // Stops the thread; pieces not yet passed on are dropped.
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // The piece to fill (kPiece samples).
    std::int16_t* piece() { return pieces_[filling_].data(); }
    // Hands over the first count samples of the piece and returns the next one to fill, waiting
    // while every piece is in flight. Throws what the sink threw.
    std::int16_t* send(std::size_t count);
    // Waits until every piece handed over has been passed on. Throws what the sink threw.
    void finish();

private:
    static constexpr std::size_t kPieces = 4;
    void run();
    void stop(bool drop);

    Sink sink_;
    std::array<std::vector<std::int16_t>, kPieces> pieces_;
    std::array<std::size_t, kPieces> counts_{};
    std::size_t filling_ = 0;  // the producer's piece, never in flight
    std::size_t oldest_ = 0;   // the first piece in flight
    std::size_t in_flight_ = 0;
    bool closing_ = false, dropping_ = false;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace player

/*
 * Passes filled pieces through a ring of four buffers to one thread that calls the sink. One mutex
 * guards the counters and flags; one condition variable wakes either side.
 */
#include "player/output_pipe.h"

namespace player {

OutputPipe::OutputPipe(Sink sink) : sink_(std::move(sink)) {
    for (auto& p : pieces_) p.resize(kPiece);
    thread_ = std::thread([this] { run(); });
}

OutputPipe::~OutputPipe() { stop(true); }

std::int16_t* OutputPipe::send(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    counts_[filling_] = count;
    ++in_flight_;
    changed_.notify_all();
    // The next piece to fill must not be one the thread still reads.
    changed_.wait(lock, [this] { return in_flight_ < kPieces || error_; });
    if (error_) std::rethrow_exception(error_);
    // With 0, 1 and 2 in flight, sending 3 waits until 0 is passed on, then wraps to it.
    filling_ = (filling_ + 1) % kPieces;
    return pieces_[filling_].data();
}

void OutputPipe::finish() {
    stop(false);
    // Needs no lock: stop() has joined the thread, the only writer of error_.
    if (error_) std::rethrow_exception(error_);
}

void OutputPipe::stop(bool drop) {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropping_ = dropping_ || drop;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void OutputPipe::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return in_flight_ > 0 || closing_; });
        // A plain close still drains the pieces in flight first.
        if (dropping_ || in_flight_ == 0) return;  // dropped, or closing with nothing left
        const std::size_t at = oldest_;
        // The producer can go on during the sink call; this piece stays counted in in_flight_, so
        // send() cannot return it yet.
        lock.unlock();
        try {
            sink_(pieces_[at].data(), counts_[at]);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        oldest_ = (oldest_ + 1) % kPieces;
        --in_flight_;
        changed_.notify_all();
    }
}

}  // namespace player

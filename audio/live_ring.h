// A single-producer, single-consumer queue of samples with a fixed capacity: the foreground
// pushes, the device's callback pops. Neither side locks, waits or allocates.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

template <typename T>
class LiveRing {
public:
    // Capacity is rounded up to a power of two; the storage is allocated here, once.
    explicit LiveRing(std::size_t capacity) {
        std::size_t n = 1;
        while (n < capacity) n <<= 1;
        data_.assign(n, T{});
        mask_ = n - 1;
    }

    std::size_t capacity() const { return data_.size(); }
    std::size_t size() const {
        return static_cast<std::size_t>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
    }

    // Producer: as many of count as fit; returns how many went in.
    std::size_t push(const T* samples, std::size_t count) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, capacity() - static_cast<std::size_t>(tail - head));
        for (std::size_t i = 0; i < n; ++i) data_[(tail + i) & mask_] = samples[i];
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    // Consumer: up to count samples; returns how many came out.
    std::size_t pop(T* out, std::size_t count) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, static_cast<std::size_t>(tail - head));
        for (std::size_t i = 0; i < n; ++i) out[i] = data_[(head + i) & mask_];
        head_.store(head + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<T> data_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace audio

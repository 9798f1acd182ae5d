#include "pc/stop_request.h"

#include <atomic>

namespace pc::stop_request {
namespace {

std::atomic<Source> g_source{nullptr};
std::atomic<int> g_wake_fd{-1};

}  // namespace

void set_source(Source source, int wake_fd) noexcept {
    g_wake_fd.store(wake_fd, std::memory_order_relaxed);
    g_source.store(source, std::memory_order_relaxed);
}

int pending() noexcept {
    const Source source = g_source.load(std::memory_order_relaxed);
    return source ? source() : 0;
}

int wake_fd() noexcept { return g_wake_fd.load(std::memory_order_relaxed); }

void check() {
    if (const int signo = pending()) throw Interrupted{signo};
}

}  // namespace pc::stop_request

#include "pc/stop_request.h"

#include <atomic>

namespace pc::stop_request {
namespace {

std::atomic<Source> g_source{nullptr};

}  // namespace

void set_source(Source source) noexcept { g_source.store(source, std::memory_order_relaxed); }

int pending() noexcept {
    const Source source = g_source.load(std::memory_order_relaxed);
    return source ? source() : 0;
}

}  // namespace pc::stop_request

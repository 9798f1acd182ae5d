// The host's monotonic clock in nanoseconds, for pacing against wall time (never set back).
#pragma once
#include <cstdint>

namespace base {

std::int64_t monotonic_ns();

}  // namespace base

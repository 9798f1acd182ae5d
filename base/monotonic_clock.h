// The host's monotonic clock in nanoseconds, for pacing against wall time (never set back).
#pragma once
#include <cstdint>

namespace pc {

std::int64_t monotonic_ns();

}  // namespace pc

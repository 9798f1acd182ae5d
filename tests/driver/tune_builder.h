// Small tune blocks for the driver's tests.
#pragma once
#include "tests/support/tune_bytes.h"

namespace driver_test {
using namespace test_support;
}  // namespace driver_test

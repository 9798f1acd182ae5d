// What the tests' TICK_ROUTINE does: runs a hook the test sets, if any.
#pragma once

namespace inters_test {
using TickHook = void (*)(void* context);
void set_tick_hook(TickHook hook, void* context);
int tick_routine_calls();
}  // namespace inters_test

/*
 * Supplies a TICK_ROUTINE that counts its calls and then runs the current hook; the count is never
 * reset, so tests compare differences.
 */
#include "tests/inters/tick_probe.h"

#include "inters/ticker.h"

namespace {
inters_test::TickHook g_hook = nullptr;
void* g_context = nullptr;
int g_calls = 0;
}  // namespace

void inters_test::set_tick_hook(TickHook hook, void* context) {
    g_hook = hook;
    g_context = context;
}
int inters_test::tick_routine_calls() { return g_calls; }

void TICK_ROUTINE() {
    ++g_calls;
    if (g_hook) g_hook(g_context);
}

// The CPU's interrupt flag as a lock. "Interrupts off" means this thread holds the lock; the
// timer interrupt is delivered only while no one else holds it, so a tick that falls during a
// foreground request waits until the request returns. The flag is per thread of control, as IF
// is per CPU context: the interrupt handler runs with it held by its own thread.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace pc {

class InterruptFlag {
public:
    using ReleaseHook = void (*)(void* context);

    // CLI: hold the flag (no effect if this thread already holds it).
    void disable() {
        if (held_by_me()) return;
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // STI: release it if this thread holds it; then lets pending interrupts in.
    void enable() {
        if (!held_by_me()) return;
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
        if (hook_) hook_(hook_context_);
    }
    // IF as this thread sees it.
    bool enabled() const { return !held_by_me(); }
    // Restores a state saved with enabled() (PUSHF/POPF).
    void restore(bool was_enabled) {
        if (was_enabled) enable();
        else disable();
    }

    // Called after every enable(): where the host layer delivers interrupts that fell due
    // while the flag was held.
    void set_release_hook(ReleaseHook hook, void* context) {
        hook_ = hook;
        hook_context_ = context;
    }

    // For another thread (the interrupt source): take the flag only if it is free now.
    bool try_disable() {
        if (held_by_me()) return true;
        if (!mutex_.try_lock()) return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }

private:
    bool held_by_me() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    ReleaseHook hook_ = nullptr;
    void* hook_context_ = nullptr;
};

// Holds the flag for a scope and puts it back as it was (a request "with interrupts off").
class InterruptsHeld {
public:
    explicit InterruptsHeld(InterruptFlag& flag) : flag_(flag), was_enabled_(flag.enabled()) { flag_.disable(); }
    ~InterruptsHeld() { flag_.restore(was_enabled_); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    InterruptFlag& flag_;
    bool was_enabled_;
};

}  // namespace pc

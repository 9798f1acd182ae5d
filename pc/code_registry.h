// The host PC's "code": far addresses at which C++ routines stand in for machine code. A far
// call or an interrupt through a vector lands at an address; this table says which routine
// lives there. The BIOS binds its handlers in the ROM segment (F000:FEA5 for the timer), the
// support library binds its interrupt handler in the program's code segment, so that reading a
// vector, storing it and calling it later (chaining) works exactly as on DOS.
//
// Addresses compare by their linear value, as the CPU sees them: F000:FEA5 and FFEA:0005 are the
// same routine.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/real_memory.h"

namespace pc {

class CodeRegistry {
public:
    using Routine = void (*)(void* context);
    static constexpr std::size_t kMaxRoutines = 32;

    // Puts routine(context) at address. Returns false when the table is full or the address
    // is already taken by another routine.
    bool bind(FarPtr address, Routine routine, void* context);
    // Binds a member function: registry.bind_member<&Ticker::TICKER_HANDLER>(at, ticker).
    template <auto Method, class T>
    bool bind_member(FarPtr address, T& object) {
        return bind(address, [](void* o) { (static_cast<T*>(o)->*Method)(); }, &object);
    }
    void unbind(FarPtr address);
    bool bound(FarPtr address) const { return find(address) != nullptr; }

    // A far call to address (or an interrupt-style call: the flags are the caller's business).
    // Returns false, doing nothing, when no routine lives there.
    bool call(FarPtr address) const;

private:
    struct Entry {
        std::uint32_t linear;
        Routine routine;
        void* context;
    };
    const Entry* find(FarPtr address) const;

    std::array<Entry, kMaxRoutines> entries_{};
    std::size_t count_ = 0;
};

}  // namespace pc

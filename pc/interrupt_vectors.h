// The interrupt vector table at 0000:0000 as the CPU uses it: 256 far addresses, four bytes each
// (offset word, then segment word), in real memory where DOS functions 25h/35h and any program
// may read and write them. Calling a vector runs whatever routine the code registry has at the
// address the table holds now.
#pragma once
#include <cstdint>

#include "pc/code_registry.h"
#include "pc/real_memory.h"

namespace pc {

class InterruptVectors {
public:
    InterruptVectors(RealMemory& memory, const CodeRegistry& code) : memory_(memory), code_(code) {}

    FarPtr get(std::uint8_t vector) const {
        const FarPtr slot = entry(vector);
        return FarPtr{memory_.read16(slot.plus(2)), memory_.read16(slot)};
    }
    void set(std::uint8_t vector, FarPtr handler) {
        const FarPtr slot = entry(vector);
        memory_.write16(slot, handler.off);
        memory_.write16(slot.plus(2), handler.seg);
    }

    // Runs the handler the vector points at (the interrupt flag is the caller's business).
    // Returns false when no routine lives at that address.
    bool call(std::uint8_t vector) const { return code_.call(get(vector)); }

private:
    static constexpr FarPtr entry(std::uint8_t vector) {
        return FarPtr{0, static_cast<std::uint16_t>(vector * 4)};
    }

    RealMemory& memory_;
    const CodeRegistry& code_;
};

}  // namespace pc

// The chip's AVX-512 loops have no WebAssembly form: this build reports them unavailable, so the
// synth runs its scalar loops (the same samples), and the entry points are never reached.
#include <cstdlib>

#include "opl/opl2_wide.h"

namespace opl::wide {

bool available() { return false; }
void carriers(const Opl2Tables&, const Carrier*, int, std::uint32_t*, std::int32_t*, int) { std::abort(); }
void modulators(const Opl2Tables&, ModulatorLanes&, const std::uint16_t*, std::int16_t*, int) { std::abort(); }
void dac_values(const std::int32_t*, std::int16_t*, int) { std::abort(); }
void rows_to_lanes(const std::uint16_t* const*, std::uint16_t*, int) { std::abort(); }
void lanes_to_rows(const std::int16_t*, std::int16_t* const*, int) { std::abort(); }

}  // namespace opl::wide

#include "opl/opl2_tables.h"

#include <cmath>
#include <numbers>

namespace opl {

namespace {
Opl2Tables compute() {
    Opl2Tables t{};
    for (int i = 0; i < 256; ++i) {
        const double angle = (i + 0.5) * std::numbers::pi / 512.0;
        t.log_sine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(std::sin(angle)) * 256.0));
        t.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    return t;
}
}  // namespace

const Opl2Tables& opl2_tables() {
    static const Opl2Tables tables = compute();
    return tables;
}

}  // namespace opl

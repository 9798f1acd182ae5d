#include "TESTFM/tester_data.h"

namespace testfm {

void load_tester_data(const inters::DataSegment& seg) {
    for (std::size_t i = 0; i < kShiftedKeys.size(); ++i)
        seg.set_u8(static_cast<std::uint16_t>(data::shifted_keys + i), kShiftedKeys[i]);
    std::uint16_t off = data::kMessages;
    for (std::string_view text : kMessageTexts) {
        for (char c : text) seg.set_u8(off++, static_cast<std::uint8_t>(c));
    }
}

}  // namespace testfm

// The tune data reader: the only way the driver reads a tune. A packed tune is read in place,
// one code byte and one dictionary pair per logical byte; nothing is unpacked or copied.
// Every address is an offset within the tune's segment, so a read never leaves the 64 KB block.
#include "driver/music_driver.h"

namespace driver {

std::uint8_t MusicDriver::GET_BYTE_BX(const TuneSlot& slot, std::uint16_t pos) const {
    const pc::FarPtr data{slot.data_segment, slot.data_offset};
    if (slot.packing == 0) return memory_.read8(data.plus(pos));
    const std::uint8_t code = memory_.read8(data.plus(static_cast<std::uint16_t>(kPackedCodesAt + (pos >> 1))));
    const auto pair_at = static_cast<std::uint16_t>(1 + 2 * code + (pos & 1));
    return memory_.read8(data.plus(pair_at));
}

std::uint16_t MusicDriver::GET_WORD(const TuneSlot& slot, std::uint16_t pos) const {
    return static_cast<std::uint16_t>((GET_BYTE_BX(slot, pos) << 8) |
                                      GET_BYTE_BX(slot, static_cast<std::uint16_t>(pos + 1)));
}

std::uint32_t MusicDriver::GET_LONG(const TuneSlot& slot, std::uint16_t pos) const {
    std::uint32_t value = 0;
    for (std::uint16_t i = 0; i < 4; ++i)
        value = (value << 8) | GET_BYTE_BX(slot, static_cast<std::uint16_t>(pos + i));
    return value;
}

std::uint32_t MusicDriver::GET_LENGTH(TuneSlot& slot) const {
    std::uint16_t pos = *slot.cur_pos_ptr;
    std::uint32_t value = 0;
    // A quantity that never ends is read once round the 64 KB of positions and no further.
    for (std::uint32_t read = 0; read < 0x10000; ++read) {
        const std::uint8_t b = GET_BYTE_BX(slot, pos);
        pos = static_cast<std::uint16_t>(pos + 1);
        value = (value << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) break;
    }
    *slot.cur_pos_ptr = pos;
    return value;
}

}  // namespace driver

#include "host/serial_opl_encoding.h"

namespace host {

SerialBytes encode_serial_write(SerialEncoding encoding, SerialWrite w) {
    if (encoding == SerialEncoding::plain) return {w.bank, w.reg, w.value};
    return {static_cast<std::uint8_t>(0x80 | (w.bank & 0x1F) << 2 | w.reg >> 6),
            static_cast<std::uint8_t>((w.reg & 0x3F) << 1 | w.value >> 7), static_cast<std::uint8_t>(w.value & 0x7F)};
}

std::optional<SerialWrite> SerialWriteDecoder::feed(std::uint8_t byte) {
    if (encoding_ == SerialEncoding::sync) {
        const bool start = (byte & 0x80) != 0;
        if (start && count_ != 0) {
            dropped_ += count_;
            count_ = 0;
        }
        if (!start && count_ == 0) {
            ++dropped_;
            return std::nullopt;
        }
    }
    held_[count_++] = byte;
    if (count_ < kSerialWriteBytes) return std::nullopt;
    count_ = 0;
    if (encoding_ == SerialEncoding::plain) return SerialWrite{held_[0], held_[1], held_[2]};
    return SerialWrite{static_cast<std::uint8_t>((held_[0] >> 2) & 0x1F),
                       static_cast<std::uint8_t>((held_[0] & 0x03) << 6 | held_[1] >> 1),
                       static_cast<std::uint8_t>((held_[1] & 0x01) << 7 | held_[2])};
}

std::optional<SerialEncoding> serial_encoding_named(std::string_view name) {
    if (name == "sync") return SerialEncoding::sync;
    if (name == "plain") return SerialEncoding::plain;
    return std::nullopt;
}

}  // namespace host

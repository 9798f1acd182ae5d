#include "host/console_keys.h"

#include "pc/console_cp437.h"

namespace host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

void extended(std::uint8_t scan_code, std::deque<std::uint8_t>& out) {
    out.push_back(0);
    out.push_back(scan_code);
}

// SS3 and CSI finals that name a key by themselves (ESC O A, ESC [ A, ESC [ 1 ; 5 A ...).
int scan_for_letter(std::uint8_t final) {
    switch (final) {
        case 'A': return scan::kUp;
        case 'B': return scan::kDown;
        case 'C': return scan::kRight;
        case 'D': return scan::kLeft;
        case 'H': return scan::kHome;
        case 'F': return scan::kEnd;
        case 'P': return scan::kF1;
        case 'Q': return scan::kF1 + 1;
        case 'R': return scan::kF1 + 2;
        case 'S': return scan::kF1 + 3;
        default: return -1;
    }
}

// The number before '~' in ESC [ n ~ (VT220 style keys).
int scan_for_tilde(int n) {
    switch (n) {
        case 1: case 7: return scan::kHome;
        case 2: return scan::kInsert;
        case 3: return scan::kDelete;
        case 4: case 8: return scan::kEnd;
        case 5: return scan::kPageUp;
        case 6: return scan::kPageDown;
        case 11: case 12: case 13: case 14: case 15: return scan::kF1 + (n - 11);
        case 17: case 18: case 19: case 20: case 21: return scan::kF1 + 5 + (n - 17);
        case 23: return scan::kF11;
        case 24: return scan::kF12;
        default: return -1;
    }
}

}  // namespace

void KeyDecoder::feed(std::uint8_t byte, std::deque<std::uint8_t>& out) {
    switch (state_) {
        case State::kGround:
            ground(byte, out);
            return;
        case State::kEscape:
            if (byte == '[') {
                state_ = State::kCsi;
                param_len_ = 0;
            } else if (byte == 'O') {
                state_ = State::kSs3;
            } else {
                // ESC and then another key (Alt held, or two quick presses): both count.
                state_ = State::kGround;
                out.push_back(kEsc);
                ground(byte, out);
            }
            return;
        case State::kCsi:
            if (param_len_ == 0 && byte == '[') {  // the Linux console's ESC [ [ A .. E = F1..F5
                state_ = State::kLinuxFn;
            } else if (byte >= 0x30 && byte <= 0x3F) {
                if (param_len_ < params_.size()) params_[param_len_++] = byte;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::kGround;
                csi_final(byte, out);
            } else if (byte < 0x20 || byte >= 0x80) {
                state_ = State::kGround;  // not a sequence after all; drop it
            }
            return;
        case State::kSs3: {
            state_ = State::kGround;
            const int code = scan_for_letter(byte);
            if (code >= 0) extended(static_cast<std::uint8_t>(code), out);
            return;
        }
        case State::kLinuxFn:
            state_ = State::kGround;
            if (byte >= 'A' && byte <= 'E') extended(static_cast<std::uint8_t>(scan::kF1 + (byte - 'A')), out);
            return;
        case State::kUtf8:
            if ((byte & 0xC0) != 0x80) {  // broken sequence: drop it, start again with this byte
                state_ = State::kGround;
                ground(byte, out);
                return;
            }
            code_point_ = (code_point_ << 6) | (byte & 0x3F);
            if (--utf8_left_ == 0) {
                state_ = State::kGround;
                if (auto c = pc::cp437_from_unicode(code_point_)) out.push_back(*c);
            }
            return;
    }
}

void KeyDecoder::ground(std::uint8_t byte, std::deque<std::uint8_t>& out) {
    if (byte == kEsc) {
        state_ = State::kEscape;
    } else if (byte < 0x80) {
        // Terminals send DEL for the backspace key; a PC keyboard gives backspace, 0x08.
        out.push_back(byte == 0x7F ? std::uint8_t{0x08} : byte);
    } else if ((byte & 0xE0) == 0xC0) {
        state_ = State::kUtf8, code_point_ = byte & 0x1F, utf8_left_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
        state_ = State::kUtf8, code_point_ = byte & 0x0F, utf8_left_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
        state_ = State::kUtf8, code_point_ = byte & 0x07, utf8_left_ = 3;
    }
    // Any other byte (a stray continuation, 0xF8..0xFF) is not UTF-8 and is ignored.
}

void KeyDecoder::csi_final(std::uint8_t final, std::deque<std::uint8_t>& out) {
    int code = -1;
    if (final == '~') {
        // The key number is the first parameter; modifiers after ';' are ignored.
        int n = 0;
        for (std::size_t i = 0; i < param_len_ && params_[i] != ';'; ++i) {
            if (params_[i] < '0' || params_[i] > '9') return;
            n = n * 10 + (params_[i] - '0');
            if (n > 99) return;
        }
        code = scan_for_tilde(n);
    } else {
        code = scan_for_letter(final);
    }
    if (code >= 0) extended(static_cast<std::uint8_t>(code), out);
}

void KeyDecoder::flush(std::deque<std::uint8_t>& out) {
    if (state_ == State::kEscape) out.push_back(kEsc);
    state_ = State::kGround;
}

}  // namespace host

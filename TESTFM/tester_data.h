// The tester's variables and messages in the program's data segment, as its load image lays
// them out: the block's segment, the tune states, the shifted digit keys and the ten messages,
// each ending CR LF and closed by the '$' that DOS's print-string service stops at.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "inters/data_segment.h"
#include "pc/shifted_digit_keys.h"

namespace testfm {

inline constexpr std::uint16_t kTuneKeys = 35;  // tunes 0..34: keys 1-9 and a-z

namespace data {
inline constexpr std::uint16_t block_segment = inters::data::kProgramArea;  // u16
inline constexpr std::uint16_t tune_status = block_segment + 2;             // 35 bytes, tune 34 first
inline constexpr std::uint16_t shifted_keys = tune_status + kTuneKeys;      // 9 characters and a NUL
inline constexpr std::uint16_t kMessages = shifted_keys + 10;
}  // namespace data

using pc::kShiftedKeys;  // stored as the load image's shifted_keys

enum class Message {
    kTailError,
    kBanner,
    kNoMemory,
    kReadError,
    kEmptyFile,
    kNoBoard,
    kPressEsc,
    kTuneStarted,
    kTuneStopped,
    kDone,
};

inline constexpr std::array<std::string_view, 10> kMessageTexts = {
    "There has been a command tail error.\r\n$",
    "Tune block tester v1.1\r\n$",
    "Not enough memory!\r\n$",
    "Error reading file.\r\n$",
    "File is 0 length.\r\n$",
    "No FM board installed.\r\n$",
    "Press ESC to quit.\r\n$",
    "Tune started.\r\n$",
    "Tune stopped.\r\n$",
    "Done.\r\n$",
};

// Offset of a message in the data segment.
constexpr std::uint16_t message_offset(Message m) {
    std::uint16_t off = data::kMessages;
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
        off = static_cast<std::uint16_t>(off + kMessageTexts[i].size());
    return off;
}

static_assert(message_offset(Message::kDone) + kMessageTexts.back().size() <=
                  inters::data::kProgramArea + inters::data::kProgramAreaSize,
              "the tester's data must fit its area of the data segment");

// Writes the load image's initialised data (shifted_keys and the messages) into the segment.
void load_tester_data(const inters::DataSegment& seg);

}  // namespace testfm

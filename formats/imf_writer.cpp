/*
 * Builds an IMF log in memory and writes it out in one go at the end. An entry's wait comes after
 * its write, so time passes by growing the wait of the last entry in data_, and ticks_ holds the
 * sum of all waits. finish adds the closing wait, settles the type by the size reached and writes
 * the file.
 */
#include "formats/imf_writer.h"

#include <algorithm>

#include "formats/opl2_register.h"
#include "formats/replacing_file.h"

namespace formats {

ImfWriter::ImfWriter(const std::filesystem::path& path, unsigned rate, ImfType type)
    : name_(path.string()), rate_(rate), type_(type) {
    // wait_until reads the last two bytes of data_, so there must be an entry before the first
    // write.
    entry(0, 0);
}

void ImfWriter::write(std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
    if (!opl2_register(reg)) return;
    wait_until(t);
    entry(reg, value);
}

void ImfWriter::entry(std::uint8_t reg, std::uint8_t value) { data_.insert(data_.end(), {reg, value, 0, 0}); }

void ImfWriter::wait_until(pc::PitTime t) {
    const std::uint64_t target = ticks_at(t);
    // From a wait of 0, a gap of 70,000 ticks puts 65,535 in the last entry, adds an empty entry
    // and gives it the other 4,465. A time already covered changes nothing.
    while (ticks_ < target) {
        // The last entry's wait takes what its 16 bits hold; an empty entry carries the rest.
        const std::size_t at = data_.size() - 2;
        const unsigned wait = data_[at] | (data_[at + 1] << 8);
        if (wait == 0xFFFF) {
            entry(0, 0);
            continue;
        }
        const std::uint64_t step = std::min<std::uint64_t>(target - ticks_, 0xFFFFu - wait);
        const unsigned grown = wait + static_cast<unsigned>(step);
        data_[at] = static_cast<std::uint8_t>(grown & 0xFF);
        data_[at + 1] = static_cast<std::uint8_t>(grown >> 8);
        ticks_ += step;
    }
}

int ImfWriter::finish(pc::PitTime end, const LogTags& tags) {
    wait_until(end);
    // Tested after the closing wait, which may add entries. At four bytes each, 16,383 entries
    // (65,532 bytes) are the most that fit.
    const bool fits = data_.size() <= kMaxType1Data;
    if (type_ == ImfType::type1 && !fits)
        throw ImfTooLong(name_ + ": " + std::to_string(data_.size()) +
                         " bytes of entries pass the 65,535 a type 1 IMF holds; nothing written");
    // A type 1 request that does not fit has thrown by now, so only automatic falls back to type 0
    // here.
    const int type = type_ == ImfType::type0 || !fits ? 0 : 1;
    std::vector<std::uint8_t> head, tail;
    if (type == 1) {
        head = {static_cast<std::uint8_t>(data_.size() & 0xFF), static_cast<std::uint8_t>(data_.size() >> 8)};
        tail.push_back(0x1A);
        auto text = [&tail](const std::string& s, std::size_t most) {
            const std::string t = utf8_prefix(s, most - 1);
            tail.insert(tail.end(), t.begin(), t.end());
            tail.push_back(0);
        };
        // These texts are told apart by order alone, so an empty one still writes its zero.
        text(tags.title, 256);
        text(tags.author, 256);
        text(tags.remarks, 256);
        text("tuneblk", 9);  // the program, at most eight characters
    }
    try {
        ReplacingFile out(name_);
        out.write(head.data(), head.size());
        out.write(data_.data(), data_.size());
        out.write(tail.data(), tail.size());
        out.commit();
    } catch (const OutputFileError& e) {
        throw ChipLogError(e.what());
    }
    return type;
}

}  // namespace formats

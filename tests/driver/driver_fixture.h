// A music driver over the recording FM fake, with a tune block at 0x2000:0000.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/music_driver.h"
#include "tests/driver/fake_fm.h"
#include "tests/driver/tune_builder.h"

namespace driver_test {

class DriverFixture : public ::testing::Test {
protected:
    static constexpr std::uint16_t kSegment = 0x2000;

    pc::RealMemory memory;
    pc::InterruptFlag interrupts;
    FakeFm fm;
    driver::MusicDriver music{fm, memory, interrupts};

    void load(const Bytes& bytes, pc::FarPtr at = {kSegment, 0}) {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory.write8(at.plus(static_cast<std::uint16_t>(i)), bytes[i]);
    }
    // Loads the block and makes the cold start; the fake forgets what that did.
    void load_and_init(const Bytes& bytes) {
        load(bytes);
        ASSERT_TRUE(music.INIT_SOUND(kSegment, 0, 0));
        fm.calls.clear();
    }
    driver::TuneSlot& slot(std::size_t n = 0) { return music.tune_slots[n]; }
    // Runs update requests until the fake sees something or max ticks pass; returns the ticks.
    int ticks_until_call(int max = 100000) {
        for (int t = 1; t <= max; ++t) {
            music.UPDATE_TUNE();
            if (!fm.calls.empty()) return t;
        }
        return -1;
    }
    // A slot set up to read the given bytes as its tune data (plain unless packed).
    driver::TuneSlot& slot_reading(const Bytes& tune, std::uint16_t at_offset = 0x0100) {
        load(tune, {kSegment, at_offset});
        driver::TuneSlot& s = slot(0);
        s = driver::TuneSlot{};
        s.data_segment = kSegment;
        s.data_offset = at_offset;
        s.packing = (tune[0] == 0x43 || tune[0] == 0x63) ? tune[0] : 0;
        s.cur_pos_ptr = &s.track_pos[0];
        s.cur_status_ptr = &s.track_status[0];
        return s;
    }
};

}  // namespace driver_test

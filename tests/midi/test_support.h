// What the builder's command and playback tests share: a folder of one's own per test, and a
// block played on the drivers for a number of ticks.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/register_recorder.h"
#include "player/player.h"

namespace midi_test {

// Each test gets a fresh folder under the system's temporary one, named by the process and the
// test (prefix first), removed again afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (prefix_ + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path put(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    std::filesystem::path dir_;

private:
    std::string prefix_;
};

// The chip writes of tune 0 of a block, started cold and played for ticks driver ticks.
inline std::vector<pc::RegisterWrite> played_writes(const std::vector<uint8_t>& block, int ticks) {
    player::Rig rig;
    rig.load_block_bytes(block);
    pc::RegisterRecorder rec;
    rig.bus().add_observer(rec);
    EXPECT_TRUE(rig.init());
    EXPECT_TRUE(rig.start(0));
    for (int i = 0; i < ticks; ++i) rig.tick();
    rig.bus().remove_observer(rec);
    return rec.writes();
}

}  // namespace midi_test

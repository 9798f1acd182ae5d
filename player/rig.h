// The player: an offline PC with clock, port bus, the chip (or none), real-mode memory, the
// interrupt flag, the FM driver and the music driver, wired as the tester wires them, and no
// DOS. The tune block is loaded as the tester loads it, and every request goes through
// DRIVER_ENTRY. This header is the player's interface; the others in player/ are built on it.
//
//   player::Rig rig;                 // Rig{false}: no chip on the bus (detection fails)
//   rig.load_block_file(path);        // throws BlockFileError with a one-line message
//   rig.init();                       // request 0, cold start, block at offset 0
//   rig.request(req);                 // any request
//   rig.tick();                       // advance to the next driver tick, then request 2
//
// Out of it come samples and register writes:
//   rig.chip().set_sink(&sink);           // the chip's samples (opl/sample_sink.h), made up to
//   rig.chip().advance_to(t);             // each access's time, and up to any later time t
//   rig.bus().add_observer(tap);          // every port write with its time (RegisterTap in
//                                         // play_tune.h turns them into register writes)
// and play_tune (play_tune.h) plays one tune to its end, render_audio.h, render_export.h and
// chip_notes.h make audio files, chip logs and notes of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "driver/fm_voices.h"
#include "driver/music_driver.h"
#include "fm/fm_driver.h"
#include "opl/ym3812.h"
#include "pc/clock.h"
#include "pc/interrupt_flag.h"
#include "pc/port_bus.h"
#include "pc/real_memory.h"

namespace player {

// A tune block file that cannot be loaded; what() names the file and the fault.
class BlockFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Rig {
public:
    // Where the block lives: a 64 KB block of its own, at offset 0, as DOS hands it out.
    static constexpr std::uint16_t kBlockSegment = 0x1000;
    static constexpr std::size_t kBlockSize = 0x10000;
    static constexpr std::size_t kMaxLoadBytes = 0xFFFF;

    explicit Rig(bool with_board = true);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    ~Rig();

    // At most 65,535 bytes into the zero-filled block; a longer file loads its first 65,535.
    void load_block_file(const std::filesystem::path& path);
    void load_block_bytes(std::span<const std::uint8_t> bytes);
    std::size_t loaded_bytes() const { return loaded_bytes_; }
    pc::FarPtr block_address() const { return pc::FarPtr{kBlockSegment, 0}; }

    // Any request through the driver's entry; true when it succeeded.
    bool request(driver::DriverRequest& request);
    bool request(driver::DriverRequest&& request) { return this->request(request); }
    // Request 0 with the loaded block's address.
    bool init(std::uint8_t init_byte = 0);
    bool start(std::uint8_t tune_byte, std::uint8_t voice_base = 0);
    bool stop(std::uint8_t tune);
    bool stop_all();
    bool playing(std::uint8_t tune);

    // One driver tick: the clock moves to the next tick boundary, then request 2 runs.
    void tick();
    std::uint64_t ticks() const { return ticks_; }
    // Time of the next tick boundary (the first is one tick after time 0).
    pc::PitTime next_tick_time() const { return (ticks_ + 1) * pc::kPitPeriodsPerDriverTick; }

    bool has_board() const { return with_board_; }
    pc::Clock& clock() { return clock_; }
    pc::PortBus& bus() { return bus_; }
    opl::Ym3812& chip() { return chip_; }
    pc::RealMemory& memory() { return memory_; }
    pc::InterruptFlag& interrupts() { return interrupts_; }
    fm::FmDriver& fm() { return fm_; }
    driver::MusicDriver& music() { return music_; }

private:
    bool with_board_;
    pc::Clock clock_;
    pc::PortBus bus_{clock_};
    opl::Ym3812 chip_;
    pc::RealMemory memory_;
    pc::InterruptFlag interrupts_;
    fm::FmDriver fm_{bus_};
    driver::FmDriverVoices voices_{fm_};
    driver::MusicDriver music_{voices_, memory_, interrupts_};
    std::size_t loaded_bytes_ = 0;
    std::uint64_t ticks_ = 0;
};

}  // namespace player

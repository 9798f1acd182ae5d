// A real YM3812 on a serial chip board, fed the same register writes as the emulated chip.
//
// It watches the bus (the chip's address and data ports) and sends each register write to the
// board at its bus time on the host's clock: a write's due time is where its PIT time falls on
// the host clock, anchored at the first write (and again after a pause or a jump moved the PC's
// clock away from the host's by more than a tick or two). A sender thread takes the writes from
// a fixed ring in order and never sends faster than the line carries (three bytes of ten bits
// at 115,200 baud: 0.26 ms a write), so a dense tick's burst goes out late by what the line
// needs. The bus side allocates nothing; a full ring waits for the line.
//
// On start the board is silenced (every channel keyed off, every operator at its lowest level,
// the rhythm section off); finish() and the destructor silence it again, so that no note hangs
// on the chip whichever way the program ends. A failed line (unplugged, gone) is reported by
// the next write, finish() or failure().
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/opl_target.h"
#include "host/serial_opl_encoding.h"
#include "opl/register_file.h"
#include "pc/clock.h"
#include "pc/port_bus.h"

namespace host {

// One line naming the device and the fault.
class SerialOplError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr unsigned kSerialBaud = 115'200;
// One write on the line: three bytes of a start bit, eight data bits and a stop bit.
inline constexpr std::chrono::nanoseconds kSerialWriteTime{1'000'000'000LL * kSerialWriteBytes * 10 / kSerialBaud};

// What the line did over a run (for --stats).
struct SerialOplFigures {
    std::uint64_t writes = 0;
    std::chrono::nanoseconds most_behind{0};   // the largest delay of a write past its due time
    std::chrono::nanoseconds total_behind{0};  // summed over the writes
    std::uint64_t rebases = 0;                 // times the bus clock was anchored afresh
};

class SerialOpl final : public pc::PortWriteObserver {
public:
    static constexpr std::size_t kRingWrites = 1024;  // 0.27 s of the line

    // Opens and sets up the line (raw 115200 8N1), then silences the board. Throws
    // SerialOplError: missing, not a terminal device, busy, cannot be set.
    SerialOpl(const OplTarget& target, std::uint16_t base_port = 0x388);
    ~SerialOpl();
    SerialOpl(const SerialOpl&) = delete;
    SerialOpl& operator=(const SerialOpl&) = delete;

    // The chip's address/data protocol on the bus. Throws SerialOplError once the line failed.
    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override;
    void send(std::uint8_t reg, std::uint8_t value, pc::PitTime now);
    // The board takes the emulated chip's state as it is (a player that jumped to another place
    // on a fresh machine): silence, then every register, the key-on registers last.
    void load_registers(const opl::RegisterFile& registers, pc::PitTime now);
    // Silences the board now (a pause: load_registers() brings the sound back).
    void silence() { queue_silence(); }
    // Silences the board and waits (a second at most) for the line to carry what is queued.
    // Throws SerialOplError when the line failed during the run.
    void finish();
    // The line's fault, if it failed.
    std::optional<std::string> failure() const;
    const std::string& device() const { return device_; }
    SerialOplFigures figures() const;

private:
    struct Pending {
        std::int64_t due_ns;
        SerialBytes bytes;
    };
    void push(SerialWrite write, std::optional<pc::PitTime> bus_time);
    void queue_silence();
    void sender();
    bool send_bytes(const SerialBytes& bytes);
    void fail(std::string message);
    void stop_sender();

    std::string device_;
    SerialEncoding encoding_;
    std::uint16_t base_;
    int fd_ = -1;
    std::uint8_t address_ = 0;

    // The bus clock on the host's (bus thread only).
    bool anchored_ = false;
    std::int64_t anchor_ns_ = 0;
    pc::PitTime anchor_pit_ = 0;
    std::uint64_t rebases_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable room_;
    std::array<Pending, kRingWrites> ring_{};
    std::uint64_t head_ = 0;  // next to fill
    std::uint64_t tail_ = 0;  // next to send
    bool flushing_ = false;   // send what is queued without waiting for due times
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::atomic<bool> failed_{false};
    SerialOplFigures figures_;
    bool finished_ = false;
    std::thread thread_;
};

// One line for --stats: the writes sent and how far behind their bus time the line put them.
std::string serial_opl_summary(const SerialOpl& board);

}  // namespace host

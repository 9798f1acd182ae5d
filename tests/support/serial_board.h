// A chip board on a serial port, played by a pseudo-terminal pair: the program under test opens
// the terminal's side as its device, and the test reads the far side, timing every byte as it
// comes. Closing the far side is unplugging the board.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/serial_opl_encoding.h"

namespace test_support {

struct BoardWrite {
    host::SerialWrite write;
    double seconds;  // when its last byte came, from the board's start
};

// Silencing the board: every operator's level, every release, every key, the rhythm section.
inline constexpr std::size_t kSilenceWrites = 18 + 18 + 9 + 1;

// What the writes from `from` on leave sounding: "" when every channel is keyed off, every
// operator at its lowest level and the rhythm section off; else the first that is not.
inline std::string left_sounding(const std::vector<BoardWrite>& writes, std::size_t from) {
    std::vector<bool> level(0x16), key(9);
    bool rhythm = false;
    for (std::size_t i = from; i < writes.size(); ++i) {
        const auto [bank, reg, value] = writes[i].write;
        if (bank != 0) return "a write to bank " + std::to_string(bank);
        if (reg >= 0x40 && reg < 0x56 && (value & 0x3F) == 0x3F) level[reg - 0x40] = true;
        if (reg >= 0xB0 && reg < 0xB9 && (value & 0x20) == 0) key[reg - 0xB0] = true;
        if (reg == 0xBD && (value & 0x3F) == 0) rhythm = true;
    }
    for (unsigned off = 0; off < 0x16; ++off)
        if ((off & 7) < 6 && !level[off]) return "operator offset " + std::to_string(off) + " keeps its level";
    for (unsigned ch = 0; ch < 9; ++ch)
        if (!key[ch]) return "channel " + std::to_string(ch) + " stays keyed on";
    return rhythm ? "" : "the rhythm section stays on";
}

class PtyBoard {
public:
    // unplug_after: the far side is closed once this many bytes came (0: never).
    explicit PtyBoard(std::size_t unplug_after = 0) : unplug_after_(unplug_after) {
        if (::openpty(&far_, &near_, nullptr, nullptr, nullptr) != 0) return;
        // Neither side may leak into the program under test: its copy of the far side would keep
        // the line up after an unplug.
        ::fcntl(far_, F_SETFD, FD_CLOEXEC);
        ::fcntl(near_, F_SETFD, FD_CLOEXEC);
        path_ = ::ttyname(near_);
        start_ = std::chrono::steady_clock::now();
        reader_ = std::thread([this] { read_loop(); });
    }
    ~PtyBoard() {
        stop();
        if (far_ >= 0) ::close(far_);
        if (near_ >= 0) ::close(near_);
    }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Stops reading (after what is still on its way) and decodes what came.
    std::vector<BoardWrite> writes(host::SerialEncoding encoding) {
        stop();
        host::SerialWriteDecoder decoder(encoding);
        std::vector<BoardWrite> out;
        for (const auto& [byte, at] : bytes_)
            if (const auto w = decoder.feed(byte)) out.push_back({*w, at});
        dropped_ = decoder.dropped();
        return out;
    }
    std::uint64_t dropped() const { return dropped_; }

private:
    void read_loop() {
        // The near side stays open here too, so the far side reads no hang-up between a
        // program's runs; the loop ends a little after the last byte once asked to stop.
        std::uint8_t buf[4096];
        for (;;) {
            pollfd p{far_, POLLIN, 0};
            const int n = ::poll(&p, 1, 50);
            if (n <= 0) {
                if (stopping_) return;
                continue;
            }
            const ssize_t got = ::read(far_, buf, sizeof buf);
            if (got <= 0) return;
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            for (ssize_t i = 0; i < got; ++i) bytes_.emplace_back(buf[i], at);
            if (unplug_after_ && bytes_.size() >= unplug_after_) {
                // The board goes: the program's side loses its line.
                ::close(near_);
                near_ = -1;
                ::close(far_);
                far_ = -1;
                return;
            }
        }
    }
    void stop() {
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
    }

    int far_ = -1;
    int near_ = -1;
    std::string path_;
    std::size_t unplug_after_;
    std::chrono::steady_clock::time_point start_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::vector<std::pair<std::uint8_t, double>> bytes_;
    std::uint64_t dropped_ = 0;
};

}  // namespace test_support

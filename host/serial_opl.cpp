#include "host/serial_opl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

using Steady = std::chrono::steady_clock;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

std::int64_t pit_to_ns(std::int64_t pit) { return pit * 1'000'000'000LL / pc::kPitHz; }

// A write whose due time is this far from the host's clock means the PC's clock was moved
// (a pause, a jump to a fresh machine, a stall): the bus clock is anchored afresh there.
constexpr std::int64_t kLateSlackNs = 60'000'000;
constexpr std::int64_t kEarlySlackNs = 1'000'000'000;
// How often an idle line is looked at for a hang-up.
constexpr auto kIdleCheck = std::chrono::milliseconds(100);
// finish() waits at most this long for the line.
constexpr auto kFinishWait = std::chrono::milliseconds(900);

std::string reason() { return std::strerror(errno); }

// The operator offsets of the 18 operators.
constexpr std::uint8_t kOperators[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                       0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

}  // namespace

SerialOpl::SerialOpl(const OplTarget& target, std::uint16_t base_port)
    : device_(target.device), encoding_(target.encoding), base_(base_port) {
    // Non-blocking for the open alone: a port without carrier would otherwise hold it.
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EBUSY) throw SerialOplError(device_ + ": is busy (another program has it open)");
        throw SerialOplError(device_ + ": cannot open (" + reason() + ")");
    }
    auto refuse = [this](const std::string& message) {
        ::close(fd_);
        fd_ = -1;
        throw SerialOplError(message);
    };
    if (::isatty(fd_) != 1)
        refuse(device_ +
               ": is not a terminal device; --opl serial: wants the board's serial port, such as /dev/ttyUSB0");
    // Serial programs take a port by an exclusive lock on it; one that holds it has the board.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) refuse(device_ + ": is busy (another program has it open)");
        refuse(device_ + ": cannot lock (" + reason() + ")");
    }
    // And no other program opens it while the board plays (those that take no lock included).
    ::ioctl(fd_, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) refuse(device_ + ": cannot read the line's settings (" + reason() + ")");
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B115200) != 0 || ::cfsetospeed(&t, B115200) != 0 || ::tcsetattr(fd_, TCSANOW, &t) != 0)
        refuse(device_ + ": cannot set 115200 baud 8N1 (" + reason() + ")");
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse(device_ + ": " + reason());

    queue_silence();
    thread_ = std::thread([this] { sender(); });
}

SerialOpl::~SerialOpl() {
    try {
        finish();
    } catch (const SerialOplError&) {
        // The way out is already an error's; the line's own fault is not reported twice.
    }
    stop_sender();
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

void SerialOpl::on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) {
    if (port == base_)
        address_ = value;
    else if (port == base_ + 1)
        send(address_, value, now);
}

void SerialOpl::send(std::uint8_t reg, std::uint8_t value, pc::PitTime now) { push({0, reg, value}, now); }

void SerialOpl::push(SerialWrite write, std::optional<pc::PitTime> bus_time) {
    if (failed_.load(std::memory_order_relaxed)) throw SerialOplError(*failure());
    const std::int64_t host_now = now_ns();
    std::int64_t due = host_now;
    if (bus_time) {
        const auto pit = static_cast<std::int64_t>(*bus_time);
        if (anchored_) due = anchor_ns_ + pit_to_ns(pit - static_cast<std::int64_t>(anchor_pit_));
        if (!anchored_ || due < host_now - kLateSlackNs || due > host_now + kEarlySlackNs) {
            if (anchored_) ++rebases_;
            anchored_ = true;
            anchor_ns_ = host_now;
            anchor_pit_ = *bus_time;
            due = host_now;
        }
    }
    std::unique_lock lock(mutex_);
    while (head_ - tail_ >= kRingWrites && !failure_) room_.wait_for(lock, kIdleCheck);
    if (failure_) throw SerialOplError(*failure_);
    ring_[head_ % kRingWrites] = Pending{due, encode_serial_write(encoding_, write)};
    ++head_;
    figures_.rebases = rebases_;
    queued_.notify_one();
}

void SerialOpl::queue_silence() {
    // Quiet at once (every operator at its lowest level, the fastest release), then every key
    // and the rhythm section off.
    for (const std::uint8_t op : kOperators) push({0, static_cast<std::uint8_t>(0x40 + op), 0x3F}, std::nullopt);
    for (const std::uint8_t op : kOperators) push({0, static_cast<std::uint8_t>(0x80 + op), 0xFF}, std::nullopt);
    for (std::uint8_t ch = 0; ch < 9; ++ch) push({0, static_cast<std::uint8_t>(0xB0 + ch), 0x00}, std::nullopt);
    push({0, 0xBD, 0x00}, std::nullopt);
}

void SerialOpl::load_registers(const opl::RegisterFile& registers, pc::PitTime now) {
    queue_silence();
    auto load = [&](unsigned reg) {
        if (opl::RegisterFile::exists(static_cast<std::uint8_t>(reg)))
            push({0, static_cast<std::uint8_t>(reg), registers[static_cast<std::uint8_t>(reg)]}, now);
    };
    // Timers stay the emulation's: the board's own are no one's business.
    load(0x01);
    load(0x08);
    for (unsigned reg = 0x20; reg < 0xA0; ++reg) load(reg);
    for (unsigned reg = 0xC0; reg < 0x100; ++reg) load(reg);
    for (unsigned reg = 0xA0; reg < 0xB0; ++reg) load(reg);
    load(0xBD);
    for (unsigned reg = 0xB0; reg < 0xB9; ++reg) load(reg);
}

void SerialOpl::sender() {
    std::int64_t line_free = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (head_ == tail_) {
            if (stopping_) return;
            queued_.wait_for(lock, kIdleCheck);
            if (head_ == tail_ && !failure_) {
                // An idle line is looked at for a hang-up (a board unplugged between notes).
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                    fail(device_ + ": the line hung up; the board is unplugged or gone");
            }
            if (failure_) return;
            continue;
        }
        const Pending next = ring_[tail_ % kRingWrites];
        const std::int64_t at = std::max(next.due_ns, line_free);
        while (!flushing_ && !stopping_ && now_ns() < at)
            queued_.wait_until(lock, Steady::time_point(std::chrono::nanoseconds(at)));
        lock.unlock();
        const std::int64_t sent = now_ns();
        const bool ok = send_bytes(next.bytes);
        lock.lock();
        if (!ok) {
            fail(device_ + ": write failed (" + reason() + "); the board is unplugged or gone");
            return;
        }
        line_free = std::max(sent, line_free) + kSerialWriteTime.count();
        const std::chrono::nanoseconds behind{std::max<std::int64_t>(0, sent - next.due_ns)};
        ++figures_.writes;
        figures_.total_behind += behind;
        figures_.most_behind = std::max(figures_.most_behind, behind);
        ++tail_;
        room_.notify_all();
    }
}

bool SerialOpl::send_bytes(const SerialBytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

void SerialOpl::fail(std::string message) {
    // Called with the mutex held.
    if (failure_) return;
    failure_ = std::move(message);
    failed_.store(true, std::memory_order_relaxed);
    room_.notify_all();
}

void SerialOpl::finish() {
    if (finished_ || !thread_.joinable()) return;
    finished_ = true;
    if (!failed_.load()) {
        try {
            queue_silence();
        } catch (const SerialOplError&) {}
    }
    std::unique_lock lock(mutex_);
    flushing_ = true;
    queued_.notify_all();
    const auto until = Steady::now() + kFinishWait;
    while (head_ != tail_ && !failure_ && Steady::now() < until) room_.wait_until(lock, until);
    stopping_ = true;
    queued_.notify_all();
    lock.unlock();
    stop_sender();
    // The bytes still in the port's buffer go out before the close lets the line go.
    if (!failed_.load()) ::tcdrain(fd_);
    if (const auto f = failure()) throw SerialOplError(*f);
}

void SerialOpl::stop_sender() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        flushing_ = true;
    }
    queued_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> SerialOpl::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

SerialOplFigures SerialOpl::figures() const {
    std::lock_guard lock(mutex_);
    return figures_;
}

std::string serial_opl_summary(const SerialOpl& board) {
    const SerialOplFigures f = board.figures();
    const double most_ms = std::chrono::duration<double, std::milli>(f.most_behind).count();
    const double mean_ms =
        f.writes ? std::chrono::duration<double, std::milli>(f.total_behind).count() / static_cast<double>(f.writes)
                 : 0.0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "board on %s: %llu writes sent, at most %.2f ms (mean %.3f ms) behind their bus time; "
                  "the clock anchored afresh %llu times",
                  board.device().c_str(), static_cast<unsigned long long>(f.writes), most_ms, mean_ms,
                  static_cast<unsigned long long>(f.rebases));
    return line;
}

}  // namespace host

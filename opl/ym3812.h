// The YM3812 (OPL2) as a device on the port bus: the address/data protocol on its two ports,
// the register file, the status register and the two timers, and its sample output.
//
// Time is the bus's virtual clock. The chip makes one sample every 24 PIT periods; sample n
// covers [24n, 24n + 24). A write made at time t is applied before every sample that starts
// at or after t, so the output always reflects the registers as they were at each moment.
// Writes are queued with their sample and the sound is made only when asked for (advance_to),
// in long runs with each write applied at its sample; the register file, the status and the
// timers follow every write at its bus time.
// The sound comes from Opl2Synth, sample-exact against the chip (one sample of pipeline
// latency, as the chip's own DAC word has).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "opl/chip_timer.h"
#include "opl/opl2_synth.h"
#include "opl/register_file.h"
#include "opl/sample_sink.h"
#include "pc/port_bus.h"

namespace opl {

class Ym3812 final : public pc::PortDevice {
public:
    static constexpr std::uint16_t kDefaultBase = 0x388;
    // Timer steps in PIT periods: 288 and 1152 master clocks (80.4 us and 321.8 us).
    static constexpr pc::PitTime kTimer1Step = 96;
    static constexpr pc::PitTime kTimer2Step = 384;

    Ym3812();

    // Attaches to base (address/status) and base + 1 (data).
    bool attach(pc::PortBus& bus, std::uint16_t base = kDefaultBase);

    std::uint8_t port_read(std::uint16_t port, pc::PitTime now) override;
    void port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override;
    // Reading the status changes nothing, so a run of reads is the read at its last moment.
    std::uint8_t port_read_repeated(std::uint16_t port, pc::PitTime first, std::uint32_t count) override {
        return port_read(port, first + (count - 1) * pc::kPitPeriodsPerBusAccess);
    }

    // Register access as the chip's pins see it, without the bus (tools driving the chip alone).
    void write_register(std::uint8_t reg, std::uint8_t value, pc::PitTime now);
    std::uint8_t status(pc::PitTime now);

    // Samples are produced up to time t and handed to the sink (discarded when none is set).
    void set_sink(SampleSink* sink) { sink_ = sink; }
    void advance_to(pc::PitTime t);
    std::uint64_t samples_produced() const { return samples_; }

    // Whether the chip makes sound (on by default). Off, it keeps its registers, status and
    // timers and counts its samples, but computes none and hands the sink nothing: for tools
    // that only need what the driver writes. Turned on again, the sound starts from the
    // registers as they stand, every operator at rest.
    void set_synthesis(bool on);
    bool synthesis() const { return synthesis_; }

    // The IC pin: registers, timers, status and the synthesis state cleared (the chip's LFO and
    // noise counters keep running, as on the chip).
    void reset();

    // What the chip holds (for tests and tools; the real chip cannot be read back).
    const RegisterFile& registers() const { return regs_; }
    std::uint8_t address_latch() const { return address_; }
    const Opl2Synth& synth() const { return synth_; }
    // The writes made that the sound has yet to take, in order: visit(sample, reg, value), the
    // sample being the one the write lands before.
    template <typename Visit>
    void visit_queued_writes(Visit visit) const {
        for (std::size_t i = queue_head_; i < queue_tail_; ++i) visit(queue_[i].sample, queue_[i].reg, queue_[i].value);
    }

private:
    void apply(std::uint8_t reg, std::uint8_t value, pc::PitTime now);
    void write_timer_control(std::uint8_t value, pc::PitTime now);
    void generate(std::int16_t* out, std::size_t count);
    void queue(std::uint8_t reg, std::uint8_t value, pc::PitTime now);
    void make_samples(std::uint64_t target);

    // A write waiting for its sample.
    struct QueuedWrite {
        std::uint64_t sample;
        std::uint8_t reg, value;
    };
    static constexpr std::size_t kQueueSize = 1024;

    Opl2Synth synth_;
    std::array<QueuedWrite, kQueueSize> queue_{};
    std::size_t queue_head_ = 0, queue_tail_ = 0;
    bool synthesis_ = true;
    RegisterFile regs_;
    ChipTimer timer1_{kTimer1Step};
    ChipTimer timer2_{kTimer2Step};
    std::uint16_t base_ = kDefaultBase;
    std::uint8_t address_ = 0;
    SampleSink* sink_ = nullptr;
    std::uint64_t samples_ = 0;
};

}  // namespace opl

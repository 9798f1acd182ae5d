// The music driver on any tune block and any script of requests, through DRIVER_ENTRY, for up to
// 2,000 update requests.
//
// Input: a budget byte B, a count byte N, N script entries of four bytes (ticks to wait, request,
// two argument bytes), then the tune block. The script runs after a cold start; update requests
// follow until the budget is spent (1 + 1999 * (B / 255)^3 of them: 2,000 for B = 255), or until
// no tune plays once the script is done. The budget keeps most runs short: a garbage tune has
// every update run the dispatch to its bound, and 2,000 such updates take seconds. For the same
// reason a run also ends once the driver has made 300,000 chip writes.
//
// Checked: every request comes back with the code 0x00 or 0xFE and its other fields as passed,
// with interrupts as they were, and no read leaves the block's 64 KB. The last is checked by
// running the input twice, once with every byte of memory outside the block 0x00 and once 0xFF:
// the driver's answers and its chip writes must not differ.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "player/player.h"

namespace {

constexpr unsigned kMaxUpdates = 2000;
constexpr std::uint64_t kMaxWrites = 300'000;
constexpr std::size_t kEntryBytes = 4;

struct Entry {
    std::uint8_t wait;  // update requests before this entry
    std::uint8_t op;
    std::uint8_t a;
    std::uint8_t b;
};

// What one run did, folded into a hash (FNV-1a) of every request's answer and chip write.
class RunLog final : public pc::PortWriteObserver {
public:
    void add(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            hash_ ^= (v >> (8 * i)) & 0xFF;
            hash_ *= 0x100000001B3ull;
        }
    }
    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime) override {
        add((std::uint32_t{port} << 8) | value);
        ++writes_;
    }
    std::uint64_t hash() const { return hash_; }
    std::uint64_t writes() const { return writes_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
    std::uint64_t writes_ = 0;
};

driver::DriverRequest request_for(const Entry& e, const player::Rig& rig) {
    using namespace driver;
    const pc::FarPtr block = rig.block_address();
    switch (e.op % 8) {
    case 0: return {.code = kStartTune, .tune = e.a, .voice_base = e.b};
    case 1: return {.code = kStopTune, .tune = e.a};
    case 2: return {.code = kStopTunes};
    case 3: return {.code = kCheckTune, .tune = e.a};
    case 4: return {.code = kSetChanVol, .voice = e.a, .volume = e.b};
    case 5: return {.code = kSetChanFreq, .voice = e.a, .freq_factor = static_cast<std::uint16_t>(e.b << 8 | e.a)};
    case 6: return {.code = kInitSound, .block_segment = block.seg, .block_offset = block.off, .init = e.a};
    default: {
        // Any code at all, the block named as request 0 names it.
        DriverRequest r{.code = e.a, .tune = e.b, .voice_base = e.b, .voice = e.b, .volume = e.b};
        if (r.code == kInitSound) {
            r.block_segment = block.seg;
            r.block_offset = block.off;
        }
        return r;
    }
    }
}

void issue(player::Rig& rig, RunLog& log, driver::DriverRequest r) {
    const driver::DriverRequest sent = r;
    const bool interrupts_were_on = rig.interrupts().enabled();
    const bool ok = rig.request(r);
    FUZZ_CHECK(rig.interrupts().enabled() == interrupts_were_on, "interrupts come back as they were");
    FUZZ_CHECK(r.code == (ok ? driver::kRequestSucceeded : driver::kRequestFailed), "answer code");
    driver::DriverRequest rest = r;
    rest.code = sent.code;
    FUZZ_CHECK(rest == sent, "every other field comes back as passed");
    log.add((std::uint32_t{sent.code} << 1) | (ok ? 1u : 0u));
}

// Every read the driver makes is an offset in the block's segment or in a slot's data segment,
// so both must be the block's own.
bool any_tune_playing(player::Rig& rig) {
    const driver::MusicDriver& music = rig.music();
    FUZZ_CHECK(!music.block_recorded() || music.tune_block_addr == rig.block_address(), "block address as given");
    bool playing = false;
    for (const driver::TuneSlot& slot : music.tune_slots) {
        if (slot.active == 0) continue;
        FUZZ_CHECK(slot.data_segment == rig.block_address().seg, "a tune read from the block's segment");
        playing = true;
    }
    return playing;
}

std::uint64_t run(unsigned budget, std::span<const Entry> script, std::span<const std::uint8_t> block,
                  std::uint8_t outside) {
    player::Rig rig;
    std::uint8_t* mem = rig.memory().data();
    const std::uint32_t block_at = rig.block_address().linear();
    std::fill(mem, mem + pc::RealMemory::kSize, outside);
    rig.load_block_bytes(block);

    RunLog log;
    rig.bus().add_observer(log);
    issue(rig, log, {.code = driver::kInitSound, .block_segment = rig.block_address().seg,
                     .block_offset = rig.block_address().off});
    // The chip has answered the detection; from here on its sound would cost nearly all of the
    // time and is not under test (the chip target fuzzes it). Writes still reach the log.
    rig.bus().detach(rig.chip());
    unsigned updates = 0;
    auto more = [&] { return updates < budget && log.writes() < kMaxWrites; };
    auto update = [&] {
        issue(rig, log, {.code = driver::kUpdateTune});
        any_tune_playing(rig);
        ++updates;
    };
    for (const Entry& e : script) {
        for (unsigned i = 0; i < e.wait && more(); ++i) update();
        issue(rig, log, request_for(e, rig));
    }
    while (more() && any_tune_playing(rig)) update();
    rig.bus().remove_observer(log);

    // The driver never writes the block, and nothing else lies in memory to write.
    for (std::uint32_t i = 0; i < player::Rig::kBlockSize; ++i) {
        const std::uint8_t expected = i < block.size() && i < player::Rig::kMaxLoadBytes ? block[i] : 0;
        FUZZ_CHECK(mem[block_at + i] == expected, "the block is left as loaded");
    }
    return log.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint64_t b = data[0];
    const auto budget = static_cast<unsigned>(1 + b * b * b * (kMaxUpdates - 1) / (255 * 255 * 255));
    const std::size_t entries = std::min<std::size_t>(data[1], (size - 2) / kEntryBytes);
    static_assert(sizeof(Entry) == kEntryBytes);
    const std::span<const Entry> steps{reinterpret_cast<const Entry*>(data + 2), entries};
    const std::span<const std::uint8_t> block{data + 2 + entries * kEntryBytes, size - 2 - entries * kEntryBytes};
    FUZZ_CHECK(run(budget, steps, block, 0x00) == run(budget, steps, block, 0xFF),
               "the driver's behaviour depends on memory outside the block");
    return 0;
}

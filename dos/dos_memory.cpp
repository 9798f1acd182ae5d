#include "dos/dos_memory.h"

#include <algorithm>

#include "pc/dos_errors.h"

namespace dos {
namespace {

constexpr std::uint8_t kMiddle = 'M';
constexpr std::uint8_t kLast = 'Z';

struct Mcb {
    pc::RealMemory* memp;
    std::uint16_t seg;

    pc::RealMemory& mem() const { return *memp; }
    std::uint8_t type() const { return mem().read8(pc::FarPtr{seg, 0}); }
    std::uint16_t owner() const { return mem().read16(pc::FarPtr{seg, 1}); }
    std::uint16_t size() const { return mem().read16(pc::FarPtr{seg, 3}); }
    std::uint16_t next() const { return static_cast<std::uint16_t>(seg + 1 + size()); }
    bool is_free() const { return owner() == 0; }
    void set(std::uint8_t type, std::uint16_t owner, std::uint16_t size) const {
        mem().write8(pc::FarPtr{seg, 0}, type);
        mem().write16(pc::FarPtr{seg, 1}, owner);
        mem().write16(pc::FarPtr{seg, 3}, size);
    }
    void set_owner(std::uint16_t owner) const { mem().write16(pc::FarPtr{seg, 1}, owner); }
};

// Cuts `mcb` to `paragraphs`, making the rest a free block after it.
void split(const Mcb& mcb, std::uint16_t paragraphs) {
    const std::uint16_t size = mcb.size();
    if (size <= paragraphs) return;
    const Mcb rest{mcb.memp, static_cast<std::uint16_t>(mcb.seg + 1 + paragraphs)};
    rest.set(mcb.type(), 0, static_cast<std::uint16_t>(size - paragraphs - 1));
    mcb.set(kMiddle, mcb.owner(), paragraphs);
}

}  // namespace

DosMemory::DosMemory(pc::RealMemory& memory, std::uint16_t arena_start, std::uint16_t top)
    : mem_(memory), start_(arena_start), top_(top) {
    reset();
}

void DosMemory::reset() {
    Mcb{&mem_, start_}.set(kLast, 0, static_cast<std::uint16_t>(top_ - start_ - 1));
}

bool DosMemory::chain_intact() const {
    std::uint16_t seg = start_;
    for (;;) {
        const Mcb mcb{&mem_, seg};
        const std::uint8_t type = mcb.type();
        if (type != kMiddle && type != kLast) return false;
        const std::uint32_t next = std::uint32_t{seg} + 1 + mcb.size();
        if (next > top_) return false;
        if (type == kLast) return next == top_;
        seg = static_cast<std::uint16_t>(next);
    }
}

void DosMemory::merge_free_blocks() {
    Mcb mcb{&mem_, start_};
    while (mcb.type() == kMiddle) {
        const Mcb next{&mem_, mcb.next()};
        if (mcb.is_free() && next.is_free()) {
            mcb.set(next.type(), 0, static_cast<std::uint16_t>(mcb.size() + 1 + next.size()));
        } else {
            mcb = next;
        }
    }
}

std::uint16_t DosMemory::largest_free() const {
    std::uint16_t largest = 0;
    std::uint16_t run = 0;  // free blocks in a row merge into one
    bool in_run = false;
    Mcb mcb{&mem_, start_};
    for (;;) {
        if (mcb.is_free()) {
            run = in_run ? static_cast<std::uint16_t>(run + 1 + mcb.size()) : mcb.size();
            in_run = true;
            largest = std::max(largest, run);
        } else {
            in_run = false;
        }
        if (mcb.type() != kMiddle) break;
        mcb = Mcb{&mem_, mcb.next()};
    }
    return largest;
}

DosMemoryResult DosMemory::allocate(std::uint16_t paragraphs, std::uint16_t owner) {
    if (!chain_intact()) return {false, 0, pc::dos_error::kMemoryBlocksDestroyed, 0};
    merge_free_blocks();
    Mcb mcb{&mem_, start_};
    for (;;) {
        if (mcb.is_free() && mcb.size() >= paragraphs) {
            split(mcb, paragraphs);
            // Owner 0 would mark the block free: a request made before any program runs is
            // DOS's own.
            mcb.set_owner(owner == 0 ? 0xFFFF : owner);
            return {true, static_cast<std::uint16_t>(mcb.seg + 1), 0, 0};
        }
        if (mcb.type() != kMiddle) break;
        mcb = Mcb{&mem_, mcb.next()};
    }
    return {false, 0, pc::dos_error::kNotEnoughMemory, largest_free()};
}

namespace {
// The MCB of a block handed out, if `segment` is one: it must be in the chain.
bool find_block(pc::RealMemory& mem, std::uint16_t start, std::uint16_t segment) {
    Mcb mcb{&mem, start};
    for (;;) {
        if (mcb.seg + 1 == segment) return true;
        if (mcb.type() != kMiddle) return false;
        mcb = Mcb{&mem, mcb.next()};
    }
}
}  // namespace

DosMemoryResult DosMemory::free(std::uint16_t segment) {
    if (!chain_intact()) return {false, 0, pc::dos_error::kMemoryBlocksDestroyed, 0};
    if (!find_block(mem_, start_, segment)) return {false, 0, pc::dos_error::kInvalidMemoryBlock, 0};
    Mcb{&mem_, static_cast<std::uint16_t>(segment - 1)}.set_owner(0);
    merge_free_blocks();
    return {true, segment, 0, 0};
}

DosMemoryResult DosMemory::resize(std::uint16_t segment, std::uint16_t paragraphs) {
    if (!chain_intact()) return {false, 0, pc::dos_error::kMemoryBlocksDestroyed, 0};
    if (!find_block(mem_, start_, segment)) return {false, 0, pc::dos_error::kInvalidMemoryBlock, 0};
    merge_free_blocks();
    const Mcb mcb{&mem_, static_cast<std::uint16_t>(segment - 1)};
    if (paragraphs > mcb.size() && mcb.type() == kMiddle) {
        const Mcb next{&mem_, mcb.next()};
        const std::uint32_t room = std::uint32_t{mcb.size()} + 1 + next.size();
        if (!next.is_free() || room < paragraphs) {
            const std::uint16_t largest = next.is_free() ? static_cast<std::uint16_t>(room) : mcb.size();
            return {false, 0, pc::dos_error::kNotEnoughMemory, largest};
        }
        mcb.set(next.type(), mcb.owner(), static_cast<std::uint16_t>(room));
    } else if (paragraphs > mcb.size()) {
        return {false, 0, pc::dos_error::kNotEnoughMemory, mcb.size()};
    }
    split(mcb, paragraphs);
    merge_free_blocks();
    return {true, segment, 0, 0};
}

}  // namespace dos

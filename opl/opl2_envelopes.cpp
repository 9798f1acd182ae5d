// The envelope generator stepped without the sound: what a tool needs of a chip nobody listens
// to (where a release dies away), at a fraction of the cost of synthesis. It runs the synth's own
// block timing and envelope blocks, so the envelopes are exactly those of generate(); only the
// phases, the operator outputs and the output sum are left behind.
#include <algorithm>
#include <array>
#include <cstdint>

#include "opl/opl2_synth.h"

namespace opl {

bool Opl2Synth::heard_at_rest() const {
    for (const Operator& op : ops_) {
        if (op.heard_weight != 0 && !idle(op)) return false;
    }
    return true;
}

bool Opl2Synth::csm_ahead() const {
    return csm_keys_ || csm_next_ || samples_to_csm_key_on() != UINT64_MAX;
}

bool Opl2Synth::settled() const { return !late_pending_ && deferred_count_ == 0 && !csm_ahead(); }

std::size_t Opl2Synth::run_envelopes(std::size_t n) {
    std::size_t quiet = 0;  // trailing samples in which no heard operator was heard
    std::size_t done = 0;
    while (done < n) {
        const std::size_t left = n - done;
        int count = static_cast<int>(left < kBlock ? left : kBlock);
        const bool csm_coming = csm_ahead();
        if (deferred_count_ || csm_coming) {
            // Writes to the aliased channel addresses and CSM key-ons: the synth's own loop runs
            // (rare), its sound thrown away. Counted as heard unless every heard operator rests.
            if (deferred_count_) count = 1;
            const bool rest_before = heard_at_rest() && !csm_coming;
            std::array<std::int16_t, kBlock> discard;
            generate(discard.data(), static_cast<std::size_t>(count));
            quiet = rest_before && heard_at_rest() ? quiet + static_cast<std::size_t>(count) : 0;
            done += static_cast<std::size_t>(count);
            continue;
        }
        // A view of registers that changes after one sample: that sample alone.
        if (late_pending_) count = 1;
        prepare_block(count);
        int silent_tail = count;  // samples at the block's end in which no heard operator is heard
        for (int i = 0; i < kOperators; ++i) {
            Operator& op = ops_[static_cast<std::size_t>(i)];
            if (idle(op)) continue;  // stays so within the block: nothing to step, nothing heard
            const int group = i % kChannels < 6 ? 0 : 1;
            // Most envelopes hold most blocks (sustain, the slow steps of a release): where no
            // stage changes and the rate does not step, envelope_block would change nothing.
            if (!stage_changes(op, op.level, op.stage) && rate_steps(group, op.rate[op.stage], count) == 0) {
                const bool off = op.stage != kAttack && (op.level & 0x1F8) == 0x1F8;
                if (op.heard_weight != 0 && !off) silent_tail = 0;
                continue;
            }
            std::int32_t* heard = block_.heard[static_cast<std::size_t>(i)].data();
            envelope_block(op, group, count, block_.attenuation[static_cast<std::size_t>(i)].data(), heard);
            if (op.heard_weight == 0) continue;
            int k = count;
            while (k > 0 && heard[k - 1] == 0) --k;
            silent_tail = std::min(silent_tail, count - k);
        }
        run_timer1(static_cast<std::uint64_t>(count));
        samples_run_ += static_cast<std::uint64_t>(count);
        if (late_pending_) apply_late_view();
        quiet = silent_tail == count ? quiet + static_cast<std::size_t>(count) : static_cast<std::size_t>(silent_tail);
        done += static_cast<std::size_t>(count);
    }
    return quiet;
}

}  // namespace opl

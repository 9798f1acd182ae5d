#include "pc/code_registry.h"

#include <algorithm>

namespace pc {

const CodeRegistry::Entry* CodeRegistry::find(FarPtr address) const {
    const std::uint32_t linear = address.linear();
    for (std::size_t i = 0; i < count_; ++i) {
        if (entries_[i].linear == linear) return &entries_[i];
    }
    return nullptr;
}

bool CodeRegistry::bind(FarPtr address, Routine routine, void* context) {
    if (const Entry* e = find(address)) return e->routine == routine && e->context == context;
    if (count_ == entries_.size()) return false;
    entries_[count_++] = Entry{address.linear(), routine, context};
    return true;
}

void CodeRegistry::unbind(FarPtr address) {
    const std::uint32_t linear = address.linear();
    auto end = std::remove_if(entries_.begin(), entries_.begin() + count_,
                              [&](const Entry& e) { return e.linear == linear; });
    count_ = static_cast<std::size_t>(end - entries_.begin());
}

bool CodeRegistry::call(FarPtr address) const {
    const Entry* e = find(address);
    if (!e) return false;
    e->routine(e->context);
    return true;
}

}  // namespace pc

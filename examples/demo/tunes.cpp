#include <stdexcept>

#include "examples/demo/song.h"

namespace demo {

std::vector<Tune> all_tunes() {
    std::vector<Tune> t;
    t.push_back({"1-groove.mid", groove()});
    t.push_back({"2-greensleeves.mid", greensleeves()});
    t.push_back({"3-blues.mid", slide_blues()});
    t.push_back({"4-variations.mid", ode_variations()});
    t.push_back({"5-loop.mid", night_loop()});
    return t;
}

std::map<int, Patch> demo_patches(const std::vector<Tune>& tunes) {
    std::map<int, Patch> bank;
    for (const auto& t : tunes)
        for (const auto& p : t.song.patches()) {
            auto [it, fresh] = bank.emplace(p.program, p);
            if (!fresh && !(it->second.fm == p.fm))
                throw std::logic_error("program " + std::to_string(p.program) + " holds both " + it->second.name +
                                       " and " + p.name);
        }
    return bank;
}

}  // namespace demo

#include "formats/pair_shape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>

namespace formats {
namespace {

constexpr size_t kDictionary = 256;
// A pair not yet in the dictionary costs this many bytes' worth: bytes are cheap, entries are not.
constexpr int kNewPairCost = 100;
// Later passes start from the pairs the one before used most.
constexpr int kPasses = 4;
// How many events after the one being laid out each choice looks at.
constexpr size_t kLookahead = 2;
// A first pass that needs this many pairs is too far off for the later ones to close the gap.
constexpr size_t kHopeless = kDictionary * 5 / 4;

// A byte of a layout: a fixed value, or one the shaper chooses: any byte, or a MIDI data byte
// that keeps its value k where that needs no new pair (kKeep - k).
using Cell = int16_t;
constexpr Cell kFreeAny = -2, kNothing = -3, kKeep = -256;

Cell keep(uint8_t k) { return static_cast<Cell>(kKeep - k); }
bool is_data(Cell c) { return c <= kKeep; }
// The value a free byte takes when no pair known fits.
uint8_t fallback(Cell c) { return c >= 0 ? uint8_t(c) : c <= kKeep ? uint8_t(kKeep - c) : 0; }

struct Event {
    uint32_t delta = 0;
    uint8_t status = 0;     // as the driver takes it, running status resolved
    uint8_t meta_type = 0;  // for status 0xFF
    size_t data_at = 0, data_len = 0;  // channel data, or a meta or system-exclusive event's data
};

struct Track {
    size_t tag_at = 0;
    std::vector<Event> events;  // the last one the end of track
};

struct Parsed {
    size_t header_len = 0;  // the header chunk, kept as it is
    std::vector<Track> tracks;
};

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::optional<uint32_t> read_vlq(std::span<const uint8_t> b, size_t& p, size_t end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) {
        uint8_t c = b[p++];
        v = v << 7 | (c & 0x7F);
        if (!(c & 0x80)) return v;
    }
    return std::nullopt;
}

// The tracks as the driver walks them: each up to its end-of-track event.
std::optional<Parsed> parse(std::span<const uint8_t> b) {
    if (b.size() < 14) return std::nullopt;
    Parsed out;
    uint32_t header = be32(b, 4);
    if (header < 6 || header > b.size() - 8) return std::nullopt;
    out.header_len = 8 + header;
    unsigned count = b[10] << 8 | b[11];
    if (count == 0 || count > 16) return std::nullopt;
    size_t p = out.header_len;
    for (unsigned t = 0; t < count; ++t) {
        if (p + 8 > b.size()) return std::nullopt;
        uint32_t length = be32(b, p + 4);
        if (length > b.size() - p - 8) return std::nullopt;
        Track track;
        track.tag_at = p;
        size_t q = p + 8, end = q + length;
        uint8_t running = 0;
        bool ended = false;
        while (!ended && q < end) {
            Event e;
            auto delta = read_vlq(b, q, end);
            if (!delta || q >= end) return std::nullopt;
            e.delta = *delta;
            if (b[q] >= 0x80) running = b[q++];
            else if (!running) return std::nullopt;
            e.status = running;
            if (running == 0xFF) {
                if (q >= end) return std::nullopt;
                e.meta_type = b[q++];
                if (e.meta_type == 0x2F) {
                    ended = true;
                } else {
                    auto len = read_vlq(b, q, end);
                    // The driver takes a tempo event as exactly three bytes, whatever its length says.
                    if (!len || *len > end - q || (e.meta_type == 0x51 && *len != 3)) return std::nullopt;
                    e.data_at = q;
                    e.data_len = *len;
                    q += *len;
                }
            } else if (running == 0xF0 || running == 0xF7) {
                auto len = read_vlq(b, q, end);
                if (!len || *len > end - q) return std::nullopt;
                e.data_at = q;
                e.data_len = *len;
                q += *len;
            } else if (running > 0xF0) {
                return std::nullopt;
            } else {
                e.data_at = q;
                e.data_len = (running & 0xE0) == 0xC0 ? 1 : 2;
                if (e.data_len > end - q) return std::nullopt;
                q += e.data_len;
            }
            track.events.push_back(e);
        }
        if (!ended) return std::nullopt;
        out.tracks.push_back(std::move(track));
        p = end;
    }
    return out;
}

// Pairs as bit rows (by first byte) and columns (by second byte), to find a partner quickly.
class PairSet {
public:
    bool has(uint8_t a, uint8_t b) const { return rows_[a][b >> 6] >> (b & 63) & 1; }
    void add(uint8_t a, uint8_t b) {
        if (has(a, b)) return;
        rows_[a][b >> 6] |= uint64_t{1} << (b & 63);
        cols_[b][a >> 6] |= uint64_t{1} << (a & 63);
        ++size_;
    }
    size_t size() const { return size_; }
    // A partner for a fixed byte among the pairs held; only data bytes when data.
    std::optional<uint8_t> second_for(uint8_t a, bool data) const { return first_bit(rows_[a], data); }
    std::optional<uint8_t> first_for(uint8_t b, bool data) const { return first_bit(cols_[b], data); }

private:
    static std::optional<uint8_t> first_bit(const std::array<uint64_t, 4>& bits, bool data) {
        for (size_t w = 0; w < (data ? 2u : 4u); ++w)
            if (bits[w]) return static_cast<uint8_t>(64 * w + static_cast<size_t>(std::countr_zero(bits[w])));
        return std::nullopt;
    }
    std::array<std::array<uint64_t, 4>, 256> rows_{}, cols_{};
    size_t size_ = 0;
};

// The byte that waits for its partner, when the layout so far has an odd length.
struct Pending {
    Cell cell = kNothing;
    size_t at = SIZE_MAX;  // where a free one lies in the output
};

struct Variant {
    std::vector<Cell> cells;
    uint8_t running = 0;
};

void push_vlq(std::vector<Cell>& cells, uint32_t v, bool pad) {
    std::array<Cell, 5> tmp{};
    size_t n = 0;
    do {
        tmp[n] = static_cast<Cell>((v & 0x7F) | (n ? 0x80 : 0));
        ++n;
        v >>= 7;
    } while (v);
    if (pad && n < 4) cells.push_back(0x80);
    while (n) cells.push_back(tmp[--n]);
}

size_t vlq_size(uint32_t v) {
    size_t n = 1;
    while (v >>= 7) ++n;
    return n;
}

class Shaper {
public:
    // free_keys: a note off's note number may change (else only where that costs no pair).
    Shaper(std::span<const uint8_t> image, const Parsed& parsed, TunePacking packing, bool free_keys)
        : image_(image), parsed_(parsed), packing_(packing), free_keys_(free_keys) {}

    // One pass over the tune with the pairs of seed free from the start. Nothing when the pairs
    // used pass limit or the image passes max_image.
    std::optional<std::vector<uint8_t>> pass(const PairSet& seed, size_t limit, size_t max_image) {
        known_ = seed;
        used_ = PairSet{};
        out_.clear();
        pending_ = packing_ == TunePacking::c ? Pending{0, SIZE_MAX} : Pending{};
        std::vector<Cell> cells(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(parsed_.header_len));
        place(cells, pending_, true);
        for (const Track& track : parsed_.tracks) {
            cells.assign(image_.begin() + static_cast<std::ptrdiff_t>(track.tag_at),
                         image_.begin() + static_cast<std::ptrdiff_t>(track.tag_at + 4));
            cells.insert(cells.end(), 4, 0);  // the length, known once the track is laid out
            place(cells, pending_, true);
            const size_t data_at = out_.size();
            uint8_t running = 0;
            for (size_t i = 0; i < track.events.size(); ++i) {
                auto& now = choices_[0];
                const size_t n = variants(track.events[i], running, now);
                size_t best = 0;
                long best_cost = -1;
                for (size_t v = 0; v < n; ++v) {
                    Pending after = pending_;
                    const int fresh = place(now[v].cells, after, false);
                    const int ahead = cheapest(track, i + 1, now[v].running, after, 1);
                    const long cost = long{kNewPairCost} * (fresh + ahead) + static_cast<long>(now[v].cells.size());
                    if (best_cost < 0 || cost < best_cost) best = v, best_cost = cost;
                }
                place(now[best].cells, pending_, true);
                running = now[best].running;
                if (used_.size() > limit || out_.size() > max_image) return std::nullopt;
            }
            const size_t length = out_.size() - data_at;
            for (int k = 0; k < 4; ++k) out_[data_at - 4 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
        }
        if (pending_.cell < 0 && pending_.cell != kNothing) out_[pending_.at] = fallback(pending_.cell);
        return out_;
    }

private:
    // The fewest new pairs that the events of track from i on, as far as the lookahead reaches,
    // can be written with after the layout so far. An estimate: a pair that one of them would
    // add is not taken as known by those after it.
    int cheapest(const Track& track, size_t i, uint8_t running, const Pending& from, size_t depth) {
        if (depth > kLookahead || i >= track.events.size()) return 0;
        auto& options = choices_[depth];
        const size_t n = variants(track.events[i], running, options);
        int least = INT32_MAX;
        for (size_t v = 0; v < n && least; ++v) {
            Pending after = from;
            int fresh = place(options[v].cells, after, false);
            if (fresh < least) fresh += cheapest(track, i + 1, options[v].running, after, depth + 1);
            least = std::min(least, fresh);
        }
        return least;
    }

    // The ways to write e after running status `running`, the plainest first.
    size_t variants(const Event& e, uint8_t running, std::array<Variant, 16>& into) const {
        size_t n = 0;
        auto data = [&](size_t k) { return static_cast<Cell>(image_[e.data_at + k]); };
        for (bool pad : {false, true}) {
            if (pad && vlq_size(e.delta) >= 4) break;
            auto start = [&](uint8_t next_running) -> std::vector<Cell>& {
                Variant& v = into[n++];
                v.cells.clear();
                v.running = next_running;
                push_vlq(v.cells, e.delta, pad);
                return v.cells;
            };
            const uint8_t s = e.status, kind = s >> 4, channel = s & 15;
            if (s < 0xF0) {
                const bool off = kind == 8 || (kind == 9 && data(1) == 0);
                if (off) {
                    // The driver ends whatever note the voice plays: note and release velocity are
                    // free, kept as written where that costs no pair.
                    const uint8_t release = kind == 8 ? static_cast<uint8_t>(data(1)) : 64;
                    const Cell key = free_keys_ ? keep(static_cast<uint8_t>(data(0))) : data(0);
                    const uint8_t on = static_cast<uint8_t>(0x90 | channel);
                    if (running == on) {
                        auto& c = start(on);
                        c.insert(c.end(), {key, 0});
                    }
                    if (running == s && kind == 8) {
                        auto& c = start(s);
                        c.insert(c.end(), {key, keep(release)});
                    }
                    auto& c = start(on);
                    c.insert(c.end(), {on, key, 0});
                    if (kind == 8) {
                        auto& d = start(s);
                        d.insert(d.end(), {s, key, keep(release)});
                    }
                } else {
                    if (running == s) {
                        auto& c = start(s);
                        for (size_t k = 0; k < e.data_len; ++k) c.push_back(data(k));
                    }
                    auto& c = start(s);
                    c.push_back(s);
                    for (size_t k = 0; k < e.data_len; ++k) c.push_back(data(k));
                }
            } else if (s == 0xFF && (e.meta_type == 0x2F || e.meta_type == 0x51)) {
                // Neither length is read by the driver: both stay as they are.
                auto& c = start(0xFF);
                c.insert(c.end(), {0xFF, e.meta_type, static_cast<Cell>(e.meta_type == 0x2F ? 0 : 3)});
                for (size_t k = 0; k < e.data_len; ++k) c.push_back(data(k));
                if (e.meta_type == 0x2F) {
                    auto& d = start(0xFF);
                    d.insert(d.end(), {0xFF, 0x2F, 0, kFreeAny});
                }
            } else {
                const bool meta = s == 0xFF;
                for (bool pad_length : {false, true}) {
                    if (pad_length && vlq_size(static_cast<uint32_t>(e.data_len + 1)) >= 4) break;
                    for (int tail = 0; tail <= (meta && e.meta_type == 0x7F ? 1 : 0); ++tail) {
                        auto& c = start(s);
                        c.push_back(s);
                        if (meta) c.push_back(e.meta_type);
                        push_vlq(c, static_cast<uint32_t>(e.data_len + tail), pad_length);
                        for (size_t k = 0; k < e.data_len; ++k) c.push_back(data(k));
                        if (tail) c.push_back(kFreeAny);
                    }
                }
            }
        }
        return n;
    }

    // The pair of a and b with the free ones chosen among the pairs known; whether it is new.
    std::pair<uint8_t, uint8_t> resolve(Cell a, Cell b) const {
        if (a >= 0 && b >= 0) return {uint8_t(a), uint8_t(b)};
        if (a >= 0) {
            if (b <= kKeep && known_.has(uint8_t(a), fallback(b))) return {uint8_t(a), fallback(b)};
            return {uint8_t(a), known_.second_for(uint8_t(a), is_data(b)).value_or(fallback(b))};
        }
        if (b >= 0) {
            if (a <= kKeep && known_.has(fallback(a), uint8_t(b))) return {fallback(a), uint8_t(b)};
            return {known_.first_for(uint8_t(b), is_data(a)).value_or(fallback(a)), uint8_t(b)};
        }
        return {fallback(a), fallback(b)};
    }

    // Lays cells after the pending byte; the number of pairs not known before. With commit, the
    // bytes go to the output and their pairs become known.
    int place(const std::vector<Cell>& cells, Pending& pending, bool commit) {
        int fresh = 0;
        for (Cell c : cells) {
            if (pending.cell == kNothing) {
                pending = {c, out_.size()};
                if (commit) out_.push_back(fallback(c));
                continue;
            }
            auto [a, b] = resolve(pending.cell, c);
            if (!known_.has(a, b)) ++fresh;
            if (commit) {
                if (pending.cell < 0) out_[pending.at] = a;
                out_.push_back(b);
                known_.add(a, b);
                used_.add(a, b);
            }
            pending = {};
        }
        return fresh;
    }

    std::span<const uint8_t> image_;
    const Parsed& parsed_;
    TunePacking packing_;
    bool free_keys_;
    PairSet known_, used_;
    std::vector<uint8_t> out_;
    Pending pending_;
    std::array<std::array<Variant, 16>, kLookahead + 1> choices_;  // for the event and each one looked at ahead
};

// The pairs of image as the packing cuts it, counted.
std::vector<std::pair<uint16_t, uint32_t>> pair_counts(std::span<const uint8_t> image, TunePacking packing) {
    std::vector<uint32_t> count(65536, 0);
    size_t k = packing == TunePacking::c ? 1 : 0;  // logical position of image byte 0
    auto at = [&](size_t logical) -> uint8_t {
        return logical < k || logical - k >= image.size() ? 0 : image[logical - k];
    };
    for (size_t p = 0; p < image.size() + k; p += 2) ++count[uint16_t(at(p) << 8 | at(p + 1))];
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (size_t i = 0; i < count.size(); ++i)
        if (count[i]) out.emplace_back(static_cast<uint16_t>(i), count[i]);
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> shape_for_pairs(std::span<const uint8_t> image, TunePacking packing,
                                                    size_t max_image) {
    if (packing == TunePacking::plain) return std::nullopt;
    auto parsed = parse(image);
    if (!parsed) return std::nullopt;
    std::optional<std::vector<uint8_t>> best;
    size_t best_pairs = SIZE_MAX;
    // The note offs as written first, so that the image still says which note each one ends;
    // any note number only for a tune that needs it.
    for (bool free_keys : {false, true}) {
        Shaper shaper(image, *parsed, packing, free_keys);
        PairSet seed;
        for (int pass = 0; pass < kPasses; ++pass) {
            auto shaped = shaper.pass(seed, pass ? kDictionary + 16 : kHopeless, max_image);
            if (!shaped) break;
            auto counts = pair_counts(*shaped, packing);
            if (counts.size() < best_pairs || (counts.size() == best_pairs && shaped->size() < best->size())) {
                best_pairs = counts.size();
                best = std::move(*shaped);
            }
            // The next pass starts from this one's most used pairs.
            std::stable_sort(counts.begin(), counts.end(), [](auto& x, auto& y) { return x.second > y.second; });
            seed = PairSet{};
            for (size_t i = 0; i < std::min(counts.size(), kDictionary); ++i)
                seed.add(static_cast<uint8_t>(counts[i].first >> 8), static_cast<uint8_t>(counts[i].first));
        }
        if (best_pairs <= kDictionary) break;
    }
    if (!best || best_pairs > kDictionary) return std::nullopt;
    return best;
}

}  // namespace formats

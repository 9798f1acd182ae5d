#include "opl/register_stream.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace opl {

namespace {
bool parse_hex_byte(const std::string& s, std::uint8_t& out) {
    if (s.empty() || s.size() > 2) return false;
    unsigned v = 0;
    for (char c : s) {
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

bool parse_decimal(const std::string& s, std::uint64_t& out) {
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoull(s);
    return true;
}
}  // namespace

std::optional<RegisterStream> parse_register_stream(const std::string& text, std::string& error) {
    RegisterStream stream;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        ++line_no;
        std::istringstream fields(line);
        std::string a, b, c, extra;
        fields >> a >> b >> c >> extra;
        if (a.empty()) continue;
        const std::string where = "line " + std::to_string(line_no) + ": ";
        if (ended) {
            error = where + (b == "end" ? "a second end line" : "a write after the end line");
            return std::nullopt;
        }
        std::uint64_t sample = 0;
        if (!parse_decimal(a, sample)) {
            const bool digits = std::all_of(a.begin(), a.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            error = where + (digits ? "sample index " + a + " is too large (a stream renders at most " +
                                          std::to_string(kMaxStreamLength) + " samples, one hour)"
                                    : "sample index is not a decimal number");
            return std::nullopt;
        }
        const std::uint64_t last = stream.writes.empty() ? 0 : stream.writes.back().sample;
        if (sample < last) {
            error = where + "sample index goes backwards";
            return std::nullopt;
        }
        if (b == "end" && c.empty()) {
            if (sample > kMaxStreamLength) {
                error = where + "the stream is " + std::to_string(sample) + " samples long; at most " +
                        std::to_string(kMaxStreamLength) + " (one hour) are rendered";
                return std::nullopt;
            }
            stream.length = sample;
            ended = true;
            continue;
        }
        TimedWrite w{sample, 0, 0};
        if (!parse_hex_byte(b, w.reg) || !parse_hex_byte(c, w.value) || !extra.empty()) {
            error = where + "expected SAMPLE RR VV with two hex digits each";
            return std::nullopt;
        }
        stream.writes.push_back(w);
    }
    if (!ended) {
        error = "missing the final \"SAMPLE end\" line";
        return std::nullopt;
    }
    if (!stream.writes.empty() && stream.writes.back().sample >= stream.length) {
        error = "a write lies at or after the end";
        return std::nullopt;
    }
    return stream;
}

std::optional<RegisterStream> load_register_stream(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open";
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse_register_stream(text.str(), error);
}

namespace {

// The stream's writes at their samples, and between them each run of samples that no write
// interrupts, as run(first, count) with first counted from 1. The synth hands out each sample
// one step after it computed it (see Opl2Synth), so the first step's value belongs before the
// stream and one step runs past its last write.
template <typename Run>
void walk_register_stream(const RegisterStream& stream, Opl2Synth& synth, Run&& run) {
    std::int16_t lead_in = 0;
    std::size_t next = 0;
    for (std::uint64_t n = 0; n <= stream.length;) {
        while (next < stream.writes.size() && stream.writes[next].sample == n) {
            synth.write(stream.writes[next].reg, stream.writes[next].value);
            ++next;
        }
        const std::uint64_t until = next < stream.writes.size() ? stream.writes[next].sample : stream.length + 1;
        if (n == 0) {
            synth.generate(&lead_in, 1);
            ++n;
            continue;
        }
        run(n, until - n);
        n = until;
    }
}

}  // namespace

void render_register_stream(const RegisterStream& stream, Opl2Synth& synth, std::int16_t* out) {
    walk_register_stream(stream, synth, [&](std::uint64_t first, std::uint64_t count) {
        synth.generate(out + (first - 1), static_cast<std::size_t>(count));
    });
}

void render_register_stream(const RegisterStream& stream, Opl2Synth& synth,
                            const std::function<void(const std::int16_t*, std::size_t)>& out) {
    constexpr std::size_t kPiece = 4096;
    std::int16_t buffer[kPiece];
    walk_register_stream(stream, synth, [&](std::uint64_t, std::uint64_t count) {
        while (count > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
            synth.generate(buffer, piece);
            out(buffer, piece);
            count -= piece;
        }
    });
}

}  // namespace opl

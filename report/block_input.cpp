/*
 * Reads a block from a file or standard input, and turns a user's tune choice into a tune number
 * with a repeat flag. read_block throws for input it cannot use, so a returned BlockFile has at
 * least one byte and is of no recognised foreign kind. The remaining functions build output paths
 * per tune and find the first reason against playing a tune; they keep no state between calls.
 */
#include "report/block_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/file_signature.h"
#include "player/player.h"

namespace report {

std::optional<std::string> other_file_message(const std::string& name, std::span<const std::uint8_t> bytes, bool named) {
    const auto other = formats::recognise_other_file(bytes);
    if (!other) return std::nullopt;
    const std::string advice = named ? formats::other_file_advice(*other, name) : other->instead;
    return name + ": " + other->what + ", not a tune block; " + advice;
}

BlockFile read_block(const std::filesystem::path& path) {
    BlockFile block;
    const bool from_stdin = path == "-";
    block.name = from_stdin ? kStdinName : path.string();
    std::error_code ec;
    if (!from_stdin && std::filesystem::is_directory(path, ec)) throw player::BlockFileError(block.name + ": is a directory");
    // Standard input gets a deleter that does nothing, because this function did not open it; a
    // file opened here is closed on every way out, exceptions included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{from_stdin ? stdin : std::fopen(block.name.c_str(), "rb"),
                                                         from_stdin ? +[](std::FILE*) { return 0; } : &std::fclose};
    if (!file) throw player::BlockFileError(block.name + ": cannot open (" + std::strerror(errno) + ")");
    block.bytes.resize(formats::kMaxLoadedBytes);
    const std::size_t n = std::fread(block.bytes.data(), 1, block.bytes.size(), file.get());
    if (std::ferror(file.get())) throw player::BlockFileError(block.name + ": cannot read (" + std::strerror(errno) + ")");
    block.bytes.resize(n);
    block.file_size = n;
    // Only a full buffer can mean that more follows; a shorter read already gave the true size.
    // The extra bytes are counted and dropped, not kept.
    if (n == formats::kMaxLoadedBytes && from_stdin) {
        // A pipe has no size: count what follows.
        char rest[4096];
        for (std::size_t m; (m = std::fread(rest, 1, sizeof rest, file.get())) > 0;) block.file_size += m;
    } else if (n == formats::kMaxLoadedBytes) {
        const auto size = std::filesystem::file_size(path, ec);
        // When the size cannot be had, file_size stays at the number of bytes read.
        if (!ec) block.file_size = static_cast<std::size_t>(size);
    }
    if (n == 0) throw player::BlockFileError(block.name + ": file is empty");
    if (auto message = other_file_message(block.name, block.bytes, !from_stdin)) throw OtherFileError(*message);
    return block;
}

std::optional<TuneChoice> parse_tune_choice(const std::string& text) {
    TuneChoice c;
    if (text == "all") {
        c.all = true;
        return c;
    }
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would
    // reject a good number.
    errno = 0;
    // Decimal unless 0x: "010" is tune 10, as a user writes it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    // strtoul skips leading spaces and takes a sign, so the first character must be a digit: "-1"
    // and " 5" are refused. A bare "0x" is read as decimal, stops at the x and is refused too.
    if (errno || *end || !std::isxdigit(static_cast<unsigned char>(text.back())) ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || value > 0xFF)
        return std::nullopt;
    // The low seven bits are the tune and bit 7 the repeat: 0x85, or 133 in decimal, gives tune 5
    // repeating.
    c.tune = static_cast<std::uint8_t>(value & 0x7F);
    c.repeat = value & 0x80;
    return c;
}

std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune, const std::string& name_part) {
    char number[16];
    std::snprintf(number, sizeof number, "-%02u", tune);
    const std::string suffix = name_part.empty() ? std::string(number) : number + ("-" + name_part);
    std::filesystem::path p = out;
    // Only the last extension is set aside and the directory stays: dir/a.b.wav with tune 3 gives
    // dir/a.b-03.wav.
    p.replace_filename(out.stem().string() + suffix + out.extension().string());
    return p;
}

std::optional<std::string> unplayable_reason(const formats::BlockCheck& check, unsigned tune, bool repeat) {
    if (!check.errors.empty()) return check.errors.front();
    // This test must come before check.tunes is indexed below.
    if (tune >= check.count) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "tune %u: out of range (the block holds %u %s)", tune, check.count,
                      check.count == 1 ? "tune" : "tunes");
        return std::string(buf) + (repeat ? kRepeatByteNote : "");
    }
    const formats::TuneCheck& t = check.tunes[tune];
    if (!t.errors.empty()) return "tune " + std::to_string(tune) + ": " + t.errors.front();
    // A start byte has seven bits for the tune, so 128 would be read as tune 0 repeating.
    if (tune > 127) return "tune " + std::to_string(tune) + ": tune numbers above 127 can never be started";
    return std::nullopt;
}

}  // namespace report

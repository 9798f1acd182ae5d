#include "tools/tuneblk/command_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/file_signature.h"
#include "formats/replacing_file.h"
#include "tools/tuneblk/command_registry.h"
#include "player/player.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {

BlockFile read_block(const std::filesystem::path& path) {
    BlockFile block;
    const bool from_stdin = path == "-";
    block.name = from_stdin ? kStdinName : path.string();
    std::error_code ec;
    if (!from_stdin && std::filesystem::is_directory(path, ec)) throw BlockFileError(block.name + ": is a directory");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{from_stdin ? stdin : std::fopen(block.name.c_str(), "rb"),
                                                         from_stdin ? +[](std::FILE*) { return 0; } : &std::fclose};
    if (!file) throw BlockFileError(block.name + ": cannot open (" + std::strerror(errno) + ")");
    block.bytes.resize(formats::kMaxLoadedBytes);
    const std::size_t n = std::fread(block.bytes.data(), 1, block.bytes.size(), file.get());
    if (std::ferror(file.get())) throw BlockFileError(block.name + ": cannot read (" + std::strerror(errno) + ")");
    block.bytes.resize(n);
    block.file_size = n;
    if (n == formats::kMaxLoadedBytes && from_stdin) {
        // A pipe has no size: count what follows.
        char rest[4096];
        for (std::size_t m; (m = std::fread(rest, 1, sizeof rest, file.get())) > 0;) block.file_size += m;
    } else if (n == formats::kMaxLoadedBytes) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) block.file_size = static_cast<std::size_t>(size);
    }
    if (n == 0) throw BlockFileError(block.name + ": file is empty");
    if (const auto other = formats::recognise_other_file(block.bytes)) {
        // A pipe has no name to put in the advice: it keeps its placeholders.
        const std::string advice = from_stdin ? other->instead : formats::other_file_advice(*other, block.name);
        throw OtherFileError(block.name + ": " + other->what + ", not a tune block; " + advice);
    }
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
    errno = 0;
    // Decimal unless 0x: "010" is tune 10, as a user writes it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    if (errno || *end || !std::isxdigit(static_cast<unsigned char>(text.back())) ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || value > 0xFF)
        return std::nullopt;
    c.tune = static_cast<std::uint8_t>(value & 0x7F);
    c.repeat = value & 0x80;
    return c;
}

std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02u", tune);
    std::filesystem::path p = out;
    p.replace_filename(out.stem().string() + suffix + out.extension().string());
    return p;
}

void complain(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tuneblk: %s: %s\n", command.c_str(), message.c_str());
}

std::optional<std::string> unplayable_reason(const formats::BlockCheck& check, unsigned tune) {
    if (!check.errors.empty()) return check.errors.front();
    if (tune >= check.count) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "tune %u: out of range (the block holds %u %s)", tune, check.count,
                      check.count == 1 ? "tune" : "tunes");
        return std::string(buf);
    }
    const formats::TuneCheck& t = check.tunes[tune];
    if (!t.errors.empty()) return "tune " + std::to_string(tune) + ": " + t.errors.front();
    if (tune > 127) return "tune " + std::to_string(tune) + ": tune numbers above 127 can never be started";
    return std::nullopt;
}

BlockFile read_block_or_exit(const std::string& command, const std::filesystem::path& path) {
    try {
        return read_block(path);
    } catch (const OtherFileError& e) {
        complain(command, e.what());
        throw ExitCode{kExitBadInput};
    } catch (const BlockFileError& e) {
        complain(command, e.what());
        throw ExitCode{kExitFileError};
    }
}

void require_playable_or_exit(const std::string& command, const BlockFile& block, unsigned tune) {
    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    if (const auto reason = unplayable_reason(check, tune)) {
        complain(command, block.name + ": " + *reason);
        throw ExitCode{kExitBadInput};
    }
}

std::unique_ptr<OutputTarget> output_target_or_exit(const std::string& command, const std::string& out,
                                                    const std::string& type) {
    try {
        return std::make_unique<OutputTarget>(out, type);
    } catch (const std::invalid_argument& e) {
        complain(command, e.what());
        throw ExitCode{kExitBadInput};
    } catch (const std::runtime_error& e) {
        complain(command, e.what());
        throw ExitCode{kExitFileError};
    }
}

void deliver_or_exit(const std::string& command, const OutputTarget& target) {
    try {
        target.deliver();
    } catch (const std::runtime_error& e) {
        complain(command, e.what());
        throw ExitCode{kExitFileError};
    }
}

void refuse_output_over_input_or_exit(const std::string& command, const BlockFile& block,
                                      const std::filesystem::path& output) {
    if (!formats::same_file(block.name, output)) return;
    complain(command, output.string() + ": is the block being read; give another output");
    throw ExitCode{kExitBadInput};
}

TuneChoice tune_choice_or_exit(const std::string& command, const std::string& text, bool allow_all) {
    const auto choice = parse_tune_choice(text);
    if (!choice || (choice->all && !allow_all)) {
        complain(command, "--tune " + text + (allow_all ? ": not a tune number, start byte or 'all'"
                                                        : ": not a tune number or start byte"));
        throw ExitCode{kExitBadInput};
    }
    return *choice;
}

}  // namespace tuneblk

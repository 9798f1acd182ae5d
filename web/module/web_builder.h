// The page's builder: MIDI files (and a bank) into a tune block with the project's own builder,
// the same block and report tuneblk build makes of the same files and options. The bank's files
// go into the module's in-memory file system, so it loads as --bank loads a file or a folder.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace web {

// The kind of a file dropped on the page, as tuneblk names it.
enum class FileKind { block, midi, bank, sbi, other };

struct FileIdentity {
    FileKind kind = FileKind::block;
    std::string message;  // tuneblk info's words for a file that is not a block ("" for a block)
};
FileIdentity identify_file(const std::string& name, std::span<const std::uint8_t> bytes);

// tuneblk build's --mode, --pack, --cut, --late and --fit, with their defaults.
struct WebBuildOptions {
    std::string mode = "auto";
    std::string pack = "auto";
    std::string cut = "oldest";
    unsigned late = 0;
    std::vector<std::string> fit{"merge-drums", "fewer-timbres", "drop-quietest", "end"};
};

struct WebBuildResult {
    bool ok = false;
    std::vector<std::uint8_t> block;
    std::vector<std::string> report;  // tuneblk build's report on standard error, a line each
    std::string error;                // tuneblk build's message when it fails (after its notes)
    std::vector<std::string> notes;
};

class WebBuilder {
public:
    WebBuilder();
    void clear();
    void add_midi(std::string name, std::vector<std::uint8_t> bytes);
    // An OP2/GENMIDI bank or a WAD (replaces the bank), or one SBI file of a folder of them.
    void set_bank_file(const std::string& name, std::span<const std::uint8_t> bytes);
    void add_sbi(const std::string& name, std::span<const std::uint8_t> bytes);
    // The block named output (its name in messages), as tuneblk build -o output writes it.
    WebBuildResult build(const WebBuildOptions& options, const std::string& output) const;

private:
    std::vector<std::string> names_;
    std::vector<std::vector<std::uint8_t>> midi_;
    std::string bank_path_;  // in the in-memory file system; "" for the built-in bank
    std::string bank_name_;
};

}  // namespace web

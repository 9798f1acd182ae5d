#include "web/module/web_builder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "midi/bank.h"
#include "midi/block_build.h"
#include "report/block_input.h"

namespace web {
namespace {

// Where the bank's files go in the module's file system: one file, or a folder of SBI files.
const std::filesystem::path kBankFolder = "/bank";
const std::filesystem::path kSbiFolder = "/bank/sbi";

bool starts(std::span<const std::uint8_t> b, const char* sig) {
    const std::size_t n = std::strlen(sig);
    return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(path.string() + ": cannot write");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) throw std::runtime_error(path.string() + ": cannot write");
}

}  // namespace

FileIdentity identify_file(const std::string& name, std::span<const std::uint8_t> bytes) {
    FileIdentity id;
    if (auto message = report::other_file_message(name, bytes)) id.message = std::move(*message);
    // The bank's signatures as --bank reads them (an SBI file is one instrument of a folder).
    if (starts(bytes, "MThd"))
        id.kind = FileKind::midi;
    else if (starts(bytes, "#OPL_II#") || starts(bytes, "IWAD") || starts(bytes, "PWAD"))
        id.kind = FileKind::bank;
    else if (starts(bytes, "SBI\x1A"))
        id.kind = FileKind::sbi;
    else if (!id.message.empty())
        id.kind = FileKind::other;
    return id;
}

WebBuilder::WebBuilder() { clear(); }

void WebBuilder::clear() {
    names_.clear();
    midi_.clear();
    std::error_code ec;
    std::filesystem::remove_all(kBankFolder, ec);
    std::filesystem::create_directories(kBankFolder, ec);
    bank_path_.clear();
    bank_name_.clear();
}

void WebBuilder::add_midi(std::string name, std::vector<std::uint8_t> bytes) {
    names_.push_back(std::move(name));
    midi_.push_back(std::move(bytes));
}

void WebBuilder::set_bank_file(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    std::filesystem::remove_all(kBankFolder, ec);
    std::filesystem::create_directories(kBankFolder, ec);
    bank_path_ = (kBankFolder / "bank.file").string();
    bank_name_ = name;
    write_file(bank_path_, bytes);
}

void WebBuilder::add_sbi(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (bank_path_ != kSbiFolder.string()) {
        std::filesystem::remove_all(kBankFolder, ec);
        std::filesystem::create_directories(kSbiFolder, ec);
        bank_path_ = kSbiFolder.string();
        bank_name_ = "the SBI files";
    }
    // The name says what the file plays (NNN or dNN), as in a folder of them.
    write_file(kSbiFolder / std::filesystem::path(name).filename(), bytes);
}

WebBuildResult WebBuilder::build(const WebBuildOptions& o, const std::string& output) const {
    WebBuildResult r;
    midi::BlockBuildOptions options;
    options.build.mode = o.mode == "melodic"      ? midi::VoiceMode::melodic
                         : o.mode == "percussive" ? midi::VoiceMode::percussive
                                                  : midi::VoiceMode::automatic;
    options.build.cut = o.cut == "longest" ? midi::CutChoice::longest : midi::CutChoice::oldest;
    options.build.late_ticks = o.late;
    options.pack = o.pack;
    for (const auto& word : o.fit) {
        if (word == "none") continue;
        const auto m = midi::fit_measure(word);
        if (!m) {
            r.error = "--fit: unknown measure '" + word + "'";
            return r;
        }
        options.measures.push_back(*m);
    }
    if (names_.empty()) {
        r.error = "no MIDI files to build";
        return r;
    }
    midi::Bank bank;
    if (!bank_path_.empty()) {
        try {
            bank = midi::load_bank(bank_path_);
        } catch (const midi::BankError& e) {
            r.error = bank_name_ + ": " + e.what();
            return r;
        }
        options.build.bank = &bank;
    }
    try {
        midi::BlockBuild built = midi::build_block(
            names_, [&](std::size_t i) { return midi_[i]; }, options, output);
        built.report.push_back(midi::block_summary(output, built));
        r.block = std::move(built.block);
        r.report = std::move(built.report);
        r.ok = true;
    } catch (const midi::BlockBuildError& e) {
        r.notes = e.notes;
        r.error = e.what();
    }
    return r;
}

}  // namespace web

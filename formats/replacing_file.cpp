#include "formats/replacing_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

namespace formats {
namespace {

namespace fs = std::filesystem;

// Temporary files not yet committed, for a signal's clean-up. A path too long for a slot, or a
// run with more files open than slots, is still removed on every ordinary way out.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kSlotPath = 4096;
// 0: free, 1: being filled, 2: holds a path to remove.
std::array<std::atomic<int>, kSlots> g_state{};
std::array<std::array<char, kSlotPath>, kSlots> g_paths{};

int claim_slot(const std::string& path) {
    if (path.size() >= kSlotPath) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_state[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(g_paths[i].data(), path.c_str(), path.size() + 1);
            g_state[i].store(2);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) g_state[static_cast<std::size_t>(slot)].store(0);
}

// ".NAME.XXXXXX" beside the target, created exclusively ("x": never an existing file).
std::FILE* create_temporary(const fs::path& target, std::string& name, int& err) {
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
        // A name near the longest a folder takes would overflow with the 8 bytes added: the
        // temporary's is then cut to fit (it is renamed to the target's own name at the end).
        std::string leaf = target.filename().string();
        constexpr std::size_t kLongestName = 255;
        if (leaf.size() + 8 > kLongestName) leaf.resize(kLongestName - 8);
        name = (target.parent_path() / ("." + leaf + "." + suffix)).string();
        errno = 0;
        if (std::FILE* f = std::fopen(name.c_str(), "wbx")) return f;
        err = errno ? errno : EIO;
        if (err != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

std::string file_error_text(const std::string& name, const std::string& what, int err) {
    return name + ": " + what + " (" + std::strerror(err) + ")";
}

ReplacingFile::ReplacingFile(const std::filesystem::path& target) : name_(target.string()), target_(name_) {
    if (is_standard_output(target)) {
        file_ = stdout;
        return;
    }
    std::error_code ec;
    // A link is followed: its destination is replaced, the link stays.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target_ = resolved.string();
    }
    const fs::file_status st = fs::status(target_, ec);
    if (fs::is_directory(st)) throw OutputFileError(name_ + ": is a directory");
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        // A device or a pipe cannot be renamed over; it is written as it is.
        errno = 0;
        file_ = std::fopen(target_.c_str(), "wb");
        if (!file_) throw OutputFileError(file_error_text(name_, "cannot write", errno ? errno : EIO));
        return;
    }
    if (fs::is_regular_file(st)) {
        // A file its owner made read-only is refused, as the shell's ">" refuses it: renaming over
        // it would need only the folder's permission. Opened to append, it is left as it is.
        errno = 0;
        std::FILE* probe = std::fopen(target_.c_str(), "ab");
        if (!probe) throw OutputFileError(file_error_text(name_, "cannot write", errno ? errno : EACCES));
        std::fclose(probe);
    }
    int err = EIO;
    file_ = create_temporary(fs::path(target_), temp_, err);
    if (!file_) {
        temp_.clear();
        throw OutputFileError(file_error_text(name_, "cannot write", err));
    }
    slot_ = claim_slot(temp_);
    // The new file keeps the old one's permissions; a new name gets the usual ones.
    if (fs::is_regular_file(st)) fs::permissions(temp_, st.permissions(), fs::perm_options::replace, ec);
}

ReplacingFile::~ReplacingFile() { abandon(); }

void ReplacingFile::write(const void* data, std::size_t size) {
    if (!file_) throw OutputFileError(name_ + ": write after the file was closed");
    if (!try_write(data, size)) throw OutputFileError(file_error_text(name_, "cannot write", error_));
}

bool ReplacingFile::try_write(const void* data, std::size_t size) noexcept {
    if (!file_) {
        note_error(EBADF);
        return false;
    }
    if (error_) return false;
    if (size == 0) return true;  // nothing to write, and data may be null (an empty vector's)
    errno = 0;
    if (std::fwrite(data, 1, size, file_) == size) return true;
    note_error(errno ? errno : EIO);
    return false;
}

void ReplacingFile::commit() {
    if (done_) return;
    done_ = true;
    if (file_ == stdout) {
        file_ = nullptr;
        errno = 0;
        if (error_ || std::fflush(stdout) != 0 || std::ferror(stdout))
            throw OutputFileError(file_error_text(name_, "cannot write", error_ ? error_ : errno ? errno : EIO));
        return;
    }
    int err = error_;
    errno = 0;
    if (!err && (std::fflush(file_) != 0 || std::ferror(file_))) err = errno ? errno : EIO;
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (!err && !temp_.empty()) {
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec) err = ec.value();
    }
    if (err) {
        if (!temp_.empty()) std::remove(temp_.c_str());
        release_slot(slot_);
        slot_ = -1;
        throw OutputFileError(file_error_text(name_, "cannot write", err));
    }
    release_slot(slot_);
    slot_ = -1;
}

void ReplacingFile::abandon() noexcept {
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!done_ && !temp_.empty()) std::remove(temp_.c_str());
    done_ = true;
    release_slot(slot_);
    slot_ = -1;
}

void remove_abandoned_outputs() noexcept {
    // Twice: a folder listed before its files is empty, and removable, only the second time.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < kSlots; ++i)
            if (g_state[i].load() == 2) std::remove(g_paths[i].data());
}

int list_temporary(const std::string& path) noexcept {
    try {
        return claim_slot(path);
    } catch (...) {
        return -1;
    }
}

void forget_temporary(int slot) noexcept { release_slot(slot); }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // /dev/null in and out harms nothing: only a regular file can be written over.
    if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace formats

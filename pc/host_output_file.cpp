#include "pc/host_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {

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

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
    namespace fs = std::filesystem;
    std::error_code ec;
    // A link is followed: its destination is replaced, the link stays.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target_ = resolved.string();
    }
    struct stat st{};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw OutputFileError(name_ + ": is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be renamed over; it is written as it is.
        file_ = std::fopen(target_.c_str(), "wb");
        if (!file_) throw OutputFileError(file_error_text(name_, "cannot write", errno));
        return;
    }
    const fs::path t(target_);
    std::string pattern = (t.parent_path() / ("." + t.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw OutputFileError(file_error_text(name_, "cannot write", errno));
    temp_ = pattern;
    slot_ = claim_slot(temp_);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : new_file_mode());
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        abandon();
        throw OutputFileError(file_error_text(name_, "cannot write", err));
    }
}

ReplacingFile::~ReplacingFile() { abandon(); }

int ReplacingFile::fd() const { return file_ ? ::fileno(file_) : -1; }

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
    if (!err && !temp_.empty() && ::fsync(::fileno(file_)) != 0) err = errno;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 && !err) err = errno;
    if (!err && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
        if (!temp_.empty()) ::unlink(temp_.c_str());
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
    if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
    done_ = true;
    release_slot(slot_);
    slot_ = -1;
}

void remove_abandoned_outputs() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_state[i].load() == 2) ::unlink(g_paths[i].data());
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode)) return false;  // /dev/null in and out harms nothing
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace pc

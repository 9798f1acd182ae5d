#include "dos/dos_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "pc/dos_errors.h"
#include "dos/dos_search.h"
#include "pc/stop_request.h"

namespace dos {
namespace {

constexpr int kClosed = -1;
constexpr int kConsole = -2;  // handles 0..4: CON, CON, CON, AUX, PRN
constexpr std::size_t kMaxNameLength = 128;

std::uint16_t open_error(int err) {
    switch (err) {
        case ENOENT: return pc::dos_error::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return pc::dos_error::kPathNotFound;
        case EMFILE:
        case ENFILE: return pc::dos_error::kTooManyOpenFiles;
        default: return pc::dos_error::kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ...
    }
}

void fail(pc::Regs& regs, std::uint16_t error) {
    regs.carry = true;
    regs.ax = error;
}

void succeed(pc::Regs& regs, std::uint16_t ax) {
    regs.carry = false;
    regs.ax = ax;
}

bool is_host_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Waits until fd is readable or at its end; throws stop_request::Interrupted if a stop request
// comes first (its wake descriptor ends the poll even when it came just before it).
void wait_readable(int fd) {
    for (;;) {
        pc::stop_request::check();
        pollfd fds[2] = {{fd, POLLIN, 0}, {pc::stop_request::wake_fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) return;  // the read itself says what is wrong
        pc::stop_request::check();
        if (n > 0 && fds[0].revents != 0) return;
    }
}

// open(), except that a FIFO opened for reading waits for its writer in a way that a stop
// request ends (Interrupted): a blocking open could miss a signal that came just before it.
int open_waiting(const std::filesystem::path& path, int flags) {
    struct stat st{};
    if ((flags & O_ACCMODE) != O_RDONLY || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fd;
    // Until a writer has come, a FIFO read this way is neither readable nor at its end.
    try {
        wait_readable(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

DosFiles::DosFiles(pc::RealMemory& memory, pc::ConsoleIo& console, const DriveMap& drives)
    : mem_(memory), console_(console), drives_(drives) {
    fds_.fill(kClosed);
    for (int h = 0; h < kFirstFileHandle; ++h) fds_[h] = kConsole;
}

DosFiles::~DosFiles() { close_all(); }

void DosFiles::close_all() {
    for (int& fd : fds_) {
        if (fd >= 0) ::close(fd);
        if (fd != kConsole) fd = kClosed;
    }
}

int DosFiles::open_count() const {
    int n = 0;
    for (int fd : fds_) n += fd >= 0 ? 1 : 0;
    return n;
}

std::optional<std::string> DosFiles::read_name(std::uint16_t seg, std::uint16_t off) const {
    std::string name;
    for (std::size_t i = 0; i < kMaxNameLength; ++i) {
        const std::uint8_t c = mem_.read8(pc::FarPtr{seg, static_cast<std::uint16_t>(off + i)});
        if (c == 0) return name;
        name.push_back(static_cast<char>(c));
    }
    return std::nullopt;
}

int DosFiles::free_handle() const {
    for (int h = 0; h < kHandles; ++h)
        if (fds_[h] == kClosed) return h;
    return -1;
}

int DosFiles::host_fd(std::uint16_t handle) const { return handle < kHandles ? fds_[handle] : kClosed; }

void DosFiles::open_host(pc::Regs& regs, int flags) {
    const auto name = read_name(regs.ds, regs.dx);
    if (!name) return fail(regs, pc::dos_error::kPathNotFound);
    const HostPath target = drives_.resolve(*name);
    if (!target.ok()) return fail(regs, target.error);
    const bool creating = (flags & O_CREAT) != 0;
    if (!creating && !target.leaf_exists) return fail(regs, pc::dos_error::kFileNotFound);
    if (target.leaf_exists && is_host_directory(target.path)) return fail(regs, pc::dos_error::kAccessDenied);
    const int handle = free_handle();
    if (handle < 0) return fail(regs, pc::dos_error::kTooManyOpenFiles);
    const int fd = open_waiting(target.path, flags);
    if (fd < 0) return fail(regs, open_error(errno));
    fds_[handle] = fd;
    succeed(regs, static_cast<std::uint16_t>(handle));
}

void DosFiles::create(pc::Regs& regs) {
    // Directory and volume-label attributes do not make files.
    if (regs.cx & 0x18) return fail(regs, pc::dos_error::kAccessDenied);
    open_host(regs, O_RDWR | O_CREAT | O_TRUNC);
}

void DosFiles::open(pc::Regs& regs) {
    static constexpr int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const unsigned access = regs.al() & 0x07;
    if (access > 2) return fail(regs, pc::dos_error::kInvalidAccessCode);
    open_host(regs, kModes[access]);
}

void DosFiles::close(pc::Regs& regs) {
    const int fd = host_fd(regs.bx);
    if (fd == kClosed) return fail(regs, pc::dos_error::kInvalidHandle);
    if (fd >= 0) ::close(fd);
    fds_[regs.bx] = kClosed;
    succeed(regs, regs.ax);
}

void DosFiles::read(pc::Regs& regs) {
    const int fd = host_fd(regs.bx);
    if (fd == kClosed) return fail(regs, pc::dos_error::kInvalidHandle);
    if (fd == kConsole) return succeed(regs, 0);  // no line input from the console here
    // DOS moves the bytes to consecutive linear addresses from DS:DX.
    std::uint32_t linear = pc::FarPtr{regs.ds, regs.dx}.linear();
    std::uint32_t wanted = regs.cx;
    std::uint32_t done = 0;
    struct stat st{};
    const bool may_block = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    while (done < wanted) {
        const std::uint32_t piece = std::min(wanted - done, pc::RealMemory::kSize - linear);
        if (may_block) wait_readable(fd);
        const ssize_t n = ::read(fd, mem_.data() + linear, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(regs, errno == EBADF ? pc::dos_error::kAccessDenied : pc::dos_error::kReadFault);
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
        linear = (linear + static_cast<std::uint32_t>(n)) & (pc::RealMemory::kSize - 1);
    }
    succeed(regs, static_cast<std::uint16_t>(done));
}

void DosFiles::write(pc::Regs& regs) {
    const int fd = host_fd(regs.bx);
    if (fd == kClosed) return fail(regs, pc::dos_error::kInvalidHandle);
    std::uint32_t linear = pc::FarPtr{regs.ds, regs.dx}.linear();
    if (fd == kConsole) {
        if (regs.bx <= 2)
            for (std::uint32_t i = 0; i < regs.cx; ++i) console_.write_char(mem_.read_linear(linear + i));
        return succeed(regs, regs.cx);
    }
    if (regs.cx == 0) {
        // A write of nothing sets the file's length to the current position.
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(fd, here) != 0)
            return fail(regs, errno == EINVAL || errno == EBADF ? pc::dos_error::kAccessDenied : pc::dos_error::kWriteFault);
        return succeed(regs, 0);
    }
    const std::uint32_t wanted = regs.cx;
    std::uint32_t done = 0;
    while (done < wanted) {
        const std::uint32_t piece = std::min(wanted - done, pc::RealMemory::kSize - linear);
        const ssize_t n = ::write(fd, mem_.data() + linear, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EFBIG) break;  // a full disk: a short count, no error
            return fail(regs, errno == EBADF ? pc::dos_error::kAccessDenied : pc::dos_error::kWriteFault);
        }
        done += static_cast<std::uint32_t>(n);
        linear = (linear + static_cast<std::uint32_t>(n)) & (pc::RealMemory::kSize - 1);
    }
    succeed(regs, static_cast<std::uint16_t>(done));
}

void DosFiles::seek(pc::Regs& regs) {
    const int fd = host_fd(regs.bx);
    if (fd == kClosed) return fail(regs, pc::dos_error::kInvalidHandle);
    static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (regs.al() > 2) return fail(regs, pc::dos_error::kInvalidFunction);
    if (fd == kConsole) {
        regs.dx = 0;
        return succeed(regs, 0);
    }
    const std::uint32_t raw = (std::uint32_t{regs.cx} << 16) | regs.dx;
    // From the start the offset is unsigned; from here or the end it may move backwards.
    const off_t offset = regs.al() == 0 ? off_t{raw} : off_t{static_cast<std::int32_t>(raw)};
    const off_t pos = ::lseek(fd, offset, kOrigins[regs.al()]);
    if (pos < 0) return fail(regs, pc::dos_error::kInvalidFunction);
    regs.dx = static_cast<std::uint16_t>((pos >> 16) & 0xFFFF);
    succeed(regs, static_cast<std::uint16_t>(pos & 0xFFFF));
}

void DosFiles::date_time(pc::Regs& regs) {
    const int fd = host_fd(regs.bx);
    if (fd == kClosed) return fail(regs, pc::dos_error::kInvalidHandle);
    if (regs.al() > 1) return fail(regs, pc::dos_error::kInvalidFunction);
    if (regs.al() == 0) {
        std::time_t when = std::time(nullptr);
        struct stat st{};
        if (fd >= 0) {
            if (::fstat(fd, &st) != 0) return fail(regs, pc::dos_error::kAccessDenied);
            when = st.st_mtime;
        }
        const DosDateTime packed = pack_dos_date_time(when);
        regs.cx = packed.time;
        regs.dx = packed.date;
        return succeed(regs, regs.ax);
    }
    if (fd == kConsole) return succeed(regs, regs.ax);
    const std::time_t when = unpack_dos_date_time(DosDateTime{regs.cx, regs.dx});
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::futimens(fd, times) != 0) return fail(regs, pc::dos_error::kAccessDenied);
    succeed(regs, regs.ax);
}

void DosFiles::find_first(pc::Regs& regs, pc::FarPtr dta) {
    const auto name = read_name(regs.ds, regs.dx);
    if (!name) return fail(regs, pc::dos_error::kPathNotFound);
    const DriveMap::DirAndPattern where = drives_.resolve_directory_of(*name);
    if (where.error) return fail(regs, where.error);
    const std::uint16_t slot = next_search_slot_;
    next_search_slot_ = static_cast<std::uint16_t>((next_search_slot_ + 1) % search_dirs_.size());
    search_dirs_[slot] = where.dir;
    ++search_serial_;
    search_serials_[slot] = search_serial_;
    SearchRecord record = start_search(where.pattern, regs.cl());
    record.slot = slot;
    record.serial = search_serial_;
    if (!continue_search(where.dir, record, mem_, dta)) return fail(regs, pc::dos_error::kFileNotFound);
    succeed(regs, 0);
}

void DosFiles::find_next(pc::Regs& regs, pc::FarPtr dta) {
    SearchRecord record = read_search_record(mem_, dta);
    if (record.slot >= search_dirs_.size() || search_serials_[record.slot] != record.serial ||
        record.serial == 0)
        return fail(regs, pc::dos_error::kNoMoreFiles);
    if (!continue_search(search_dirs_[record.slot], record, mem_, dta))
        return fail(regs, pc::dos_error::kNoMoreFiles);
    succeed(regs, 0);
}

}  // namespace dos

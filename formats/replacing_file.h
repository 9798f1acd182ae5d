// Output files replaced all or nothing. A ReplacingFile writes under a temporary name in the
// target's own folder and renames it over the target only once everything is written, flushed
// and closed without error; a run that fails or is stopped leaves the old file as it was.
// Targets that are not regular files (/dev/null, a FIFO, a terminal) are written in place.
// Standard C++ alone, so every writer of the portable core can use it.
#pragma once
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <stdexcept>
#include <string>

namespace formats {

// A file that cannot be read or written; the message is "NAME: REASON" with the system's words.
class OutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "NAME: what (the system's reason for err)".
std::string file_error_text(const std::string& name, const std::string& what, int err);

class ReplacingFile {
public:
    // Creates the temporary file. Throws OutputFileError when the folder takes no new file.
    explicit ReplacingFile(const std::filesystem::path& target);
    // Abandons the file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // "-" names standard output: written as it comes, never renamed, flushed on commit.
    static bool is_standard_output(const std::filesystem::path& target) { return target == "-"; }

    // The stream to write (a writer that needs a descriptor takes its fileno()).
    std::FILE* stream() { return file_; }
    const std::string& name() const { return name_; }

    // Writes all of the bytes; throws OutputFileError with the system's reason on a short write.
    void write(const void* data, std::size_t size);
    // The same without throwing: false on a short write, whose reason commit() then reports.
    bool try_write(const void* data, std::size_t size) noexcept;
    // Records a failure found by a writer that works on fd() directly; commit() reports it.
    void note_error(int err) noexcept {
        if (!error_) error_ = err;
    }
    // Flushes, closes and renames over the target. Throws OutputFileError naming the
    // target with the system's reason; the temporary file is gone then too.
    void commit();
    // Closes and removes the temporary file. Safe to call more than once, and while unwinding.
    void abandon() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::string name_;      // the target as given, for messages
    std::string target_;    // what the rename replaces (a symbolic link's destination)
    std::string temp_;      // empty when written in place
    int slot_ = -1;         // entry in the table remove_abandoned_outputs() clears
    int error_ = 0;         // the first write's failure, reported by commit()
    bool done_ = false;
};

// A std::ostream onto a ReplacingFile, for writers that take a stream. A failed write sets
// badbit and is reported with its reason by the file's commit().
class ReplacingFileStream : public std::ostream {
public:
    explicit ReplacingFileStream(ReplacingFile& file) : std::ostream(&buf_), buf_(file) {}

private:
    class Buf : public std::streambuf {
    public:
        explicit Buf(ReplacingFile& file) : file_(file) { setp(space_, space_ + sizeof space_); }
        ~Buf() override { sync(); }

    protected:
        int_type overflow(int_type c) override {
            if (sync() != 0) return traits_type::eof();
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
            return c;
        }
        int sync() override {
            const auto n = static_cast<std::size_t>(pptr() - pbase());
            setp(space_, space_ + sizeof space_);
            return n == 0 || file_.try_write(space_, n) ? 0 : -1;
        }

    private:
        ReplacingFile& file_;
        char space_[8192];
    };
    Buf buf_;
};

// Removes every temporary file of a ReplacingFile not yet committed or abandoned: std::remove on
// a fixed table, nothing allocated or locked, for a signal's clean-up before the process ends.
// Folders are removed too once empty, so a temporary folder may be listed beside its files.
void remove_abandoned_outputs() noexcept;
// Lists another temporary path (a file or a folder) for remove_abandoned_outputs(); the returned
// slot (-1 when none is free) is given back with forget_temporary() once the path is gone or kept.
int list_temporary(const std::string& path) noexcept;
void forget_temporary(int slot) noexcept;

// True when a and b name the same existing regular file (device and inode): a command refuses to write
// over one of its own inputs however it is named.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace formats

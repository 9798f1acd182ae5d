// Writes 16-bit mono audio to a WAV or FLAC file as it arrives, so memory stays flat however
// long the output is. The container follows the file name's extension. The file replaces the
// one of its name only at close(); a writer destroyed unclosed leaves the old file untouched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace audio {

enum class FileKind { wav, flac };

// Thrown on any failure, with a message that names the file.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind for a path's extension (.wav, .flac, any case), or nothing when it is neither.
// kFileKindNames lists them for a message.
inline constexpr const char* kFileKindNames = ".wav or .flac";
bool file_kind_for(const std::filesystem::path& path, FileKind& kind);

// What the file says of itself: WAV LIST/INFO INAM and ISFT, FLAC Vorbis comments TITLE and
// ENCODER. Empty fields are left out.
struct FileTags {
    std::string title;
    std::string software;
};

class AudioFileWriter {
public:
    AudioFileWriter(const std::filesystem::path& path, FileKind kind, std::uint32_t sample_rate,
                    const FileTags& tags = {});
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const std::int16_t* samples, std::size_t count);
    // Flushes and closes; errors surface here rather than being lost in the destructor.
    void close();
    // Drops what was written; the old file stays. Safe after close() and more than once.
    void abandon() noexcept;

    std::uint64_t frames_written() const { return frames_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
    std::uint64_t frames_ = 0;
};

}  // namespace audio

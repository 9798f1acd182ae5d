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

// rf64 and w64: WAV's 64-bit kin, for audio past the 4 GiB a WAV's 32-bit sizes can hold.
enum class FileKind { wav, flac, rf64, w64 };

// Thrown on any failure, with a message that names the file.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind for a path's extension (.wav, .flac, .rf64, .w64, any case), or nothing when it is
// none of them. kFileKindNames lists them for a message.
inline constexpr const char* kFileKindNames = ".wav, .flac, .rf64 or .w64";

// The most 16-bit mono frames a WAV holds: its RIFF and data sizes are 32-bit.
inline constexpr std::uint64_t kWavMaxFrames = (0xFFFFFFFFull - 44) / 2;
// Whether frames fit the kind (only a WAV has a limit a render can reach).
inline bool kind_holds(FileKind kind, std::uint64_t frames) { return kind != FileKind::wav || frames <= kWavMaxFrames; }
// "OUT: N frames are more than a WAV holds ...", the refusal for a WAV too small.
std::string wav_too_small_text(const std::string& name, std::uint64_t frames, std::uint32_t rate);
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
    FileKind kind_ = FileKind::wav;
    std::uint32_t rate_ = 0;
};

}  // namespace audio

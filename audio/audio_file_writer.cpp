#include "audio/audio_file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace audio {

struct AudioFileWriter::Impl {
    SNDFILE* file = nullptr;
};

bool file_kind_for(const std::filesystem::path& path, FileKind& kind) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav") {
        kind = FileKind::wav;
        return true;
    }
    if (ext == ".flac") {
        kind = FileKind::flac;
        return true;
    }
    return false;
}

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, FileKind kind,
                                 std::uint32_t sample_rate)
    : impl_(std::make_unique<Impl>()), name_(path.string()) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = 1;
    info.format = (kind == FileKind::wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    impl_->file = sf_open(name_.c_str(), SFM_WRITE, &info);
    if (!impl_->file) throw AudioFileError(name_ + ": cannot write: " + sf_strerror(nullptr));
}

AudioFileWriter::~AudioFileWriter() {
    if (impl_ && impl_->file) sf_close(impl_->file);
}

void AudioFileWriter::write(const std::int16_t* samples, std::size_t count) {
    if (!impl_->file) throw AudioFileError(name_ + ": write after close");
    const auto n = static_cast<sf_count_t>(count);
    if (sf_write_short(impl_->file, samples, n) != n)
        throw AudioFileError(name_ + ": write failed: " + sf_strerror(impl_->file));
    frames_ += count;
}

void AudioFileWriter::close() {
    if (!impl_->file) return;
    SNDFILE* f = impl_->file;
    impl_->file = nullptr;
    if (sf_close(f) != 0) throw AudioFileError(name_ + ": cannot finish the file");
}

}  // namespace audio

#include "audio/audio_file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "formats/file_signature.h"
#include "formats/replacing_file.h"

namespace audio {

namespace {

// libsndfile's reason without its own framing ("System error : ", "Error : ", the full stop).
std::string library_reason(SNDFILE* file) {
    std::string text = sf_strerror(file);
    for (const char* prefix : {"System error : ", "Error : "})
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

struct AudioFileWriter::Impl {
    std::unique_ptr<formats::ReplacingFile> out;
    SNDFILE* file = nullptr;
};

bool file_kind_for(const std::filesystem::path& path, FileKind& kind) {
    const std::string ext = formats::lowercase_extension(path);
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

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, FileKind kind, std::uint32_t sample_rate,
                                 const FileTags& tags)
    : impl_(std::make_unique<Impl>()), name_(path.string()) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = 1;
    info.format = (kind == FileKind::wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    try {
        impl_->out = std::make_unique<formats::ReplacingFile>(path);
    } catch (const formats::OutputFileError& e) {
        throw AudioFileError(e.what());
    }
    // libsndfile writes the descriptor itself; the replacing file closes and renames it.
    errno = 0;
    impl_->file = sf_open_fd(::fileno(impl_->out->stream()), SFM_WRITE, &info, SF_FALSE);
    if (!impl_->file) {
        // The system's reason in its own words, as every other file error gives it.
        const int err = errno;
        throw AudioFileError(name_ + ": cannot write (" + (err ? std::strerror(err) : library_reason(nullptr)) + ")");
    }
    // Before the first sample: FLAC's comments go ahead of the audio.
    const auto tag = [&](int which, const std::string& text) {
        if (text.empty() || sf_set_string(impl_->file, which, text.c_str()) == 0) return;
        const std::string why = library_reason(impl_->file);
        sf_close(impl_->file);
        impl_->file = nullptr;
        throw AudioFileError(name_ + ": cannot name the file: " + why);
    };
    tag(SF_STR_TITLE, tags.title);
    tag(SF_STR_SOFTWARE, tags.software);
}

AudioFileWriter::~AudioFileWriter() {
    // Never closed: the run failed, and the old file stays as it was.
    if (impl_ && impl_->file) sf_close(impl_->file);
}

void AudioFileWriter::abandon() noexcept {
    if (impl_->file) sf_close(impl_->file);
    impl_->file = nullptr;
    if (impl_->out) impl_->out->abandon();
}

void AudioFileWriter::write(const std::int16_t* samples, std::size_t count) {
    if (!impl_->file) throw AudioFileError(name_ + ": write after close");
    const auto n = static_cast<sf_count_t>(count);
    errno = 0;
    if (sf_write_short(impl_->file, samples, n) != n) {
        const int err = errno;
        throw AudioFileError(name_ + ": write failed: " + (err ? std::strerror(err) : library_reason(impl_->file)));
    }
    frames_ += count;
}

void AudioFileWriter::close() {
    if (!impl_->file) return;
    SNDFILE* f = impl_->file;
    impl_->file = nullptr;
    errno = 0;
    if (sf_close(f) != 0) {
        const int err = errno;
        impl_->out->abandon();
        throw AudioFileError(name_ + ": cannot finish the file" + (err ? std::string(": ") + std::strerror(err) : ""));
    }
    try {
        impl_->out->commit();
    } catch (const formats::OutputFileError& e) {
        throw AudioFileError(e.what());
    }
}

}  // namespace audio

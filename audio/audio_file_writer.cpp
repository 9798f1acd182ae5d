#include "audio/audio_file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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
    if (ext == ".rf64") {
        kind = FileKind::rf64;
        return true;
    }
    if (ext == ".w64") {
        kind = FileKind::w64;
        return true;
    }
    return false;
}

std::string wav_too_small_text(const std::string& name, std::uint64_t frames, std::uint32_t rate) {
    const double hours = static_cast<double>(frames) / rate / 3600.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  ": %.2f hours at %u Hz are more than a WAV holds (4 GiB, %.2f hours); write .rf64, .w64 or .flac",
                  hours, rate, static_cast<double>(kWavMaxFrames) / rate / 3600.0);
    return name + text;
}

namespace {
int sndfile_format(FileKind kind) {
    switch (kind) {
        case FileKind::wav: return SF_FORMAT_WAV;
        case FileKind::flac: return SF_FORMAT_FLAC;
        case FileKind::rf64: return SF_FORMAT_RF64;
        case FileKind::w64: return SF_FORMAT_W64;
    }
    return SF_FORMAT_WAV;
}
}  // namespace

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, FileKind kind, std::uint32_t sample_rate,
                                 const FileTags& tags)
    : impl_(std::make_unique<Impl>()), name_(path.string()) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = 1;
    info.format = sndfile_format(kind) | SF_FORMAT_PCM_16;
    kind_ = kind;
    rate_ = sample_rate;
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
    // Before the first sample: FLAC's comments go ahead of the audio. W64 has no place for names
    // in libsndfile, so such a file goes without them.
    const auto tag = [&](int which, const std::string& text) {
        if (text.empty() || kind == FileKind::w64 || sf_set_string(impl_->file, which, text.c_str()) == 0) return;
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
    // Past its 32-bit sizes a WAV's header would wrap and players would read a fraction of it.
    if (!kind_holds(kind_, frames_ + count)) throw AudioFileError(wav_too_small_text(name_, frames_ + count, rate_));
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

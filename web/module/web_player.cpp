#include "web/module/web_player.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>

#include "formats/vgm_writer.h"

#include "audio/output_level.h"
#include "pc/shifted_digit_keys.h"
#include "player/player.h"
#include "report/block_input.h"
#include "report/info_report.h"
#include "report/program_version.h"
#include "report/tune_name.h"

namespace web {

// The chip's samples as they come; render() takes them out in blocks. The chip may run ahead of
// a block (a tick's writes last past its start), so what it made early waits here.
class WebPlayer::LiveSink final : public opl::SampleSink {
public:
    LiveSink() { samples_.reserve(1 << 14); }
    void consume(const std::int16_t* samples, std::size_t count) override {
        samples_.insert(samples_.end(), samples, samples + count);
    }
    std::size_t available() const { return samples_.size() - read_; }
    void take(std::int16_t* out, std::size_t count) {
        audio::to_output_level(samples_.data() + read_, out, count);
        read_ += count;
        if (read_ == samples_.size()) {
            samples_.clear();
            read_ = 0;
        } else if (read_ >= kCompactAt) {
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(read_));
            read_ = 0;
        }
    }

private:
    // Samples made ahead of the blocks taken so far are kept; what was taken goes now and then.
    static constexpr std::size_t kCompactAt = 1 << 13;
    std::vector<std::int16_t> samples_;
    std::size_t read_ = 0;
};

namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kRepeat = 0x80;

std::string tune_word(unsigned tune) { return "tune " + std::to_string(tune); }

}  // namespace

int tune_byte_for_key(std::uint8_t key) {
    for (unsigned i = 0; i < 9; ++i)
        if (pc::kShiftedKeys[i] == key) return static_cast<int>(i | kRepeat);
    if (key >= '1' && key <= '9') return key - 0x31;
    if (key >= 'A' && key <= 'Z') return (key - 0x38) | kRepeat;
    if (key >= 'a' && key <= 'z') return key - 0x58;
    return -1;
}

WebPlayer::WebPlayer() = default;
WebPlayer::~WebPlayer() {
    if (rig_) rig_->chip().set_sink(nullptr);
}

bool WebPlayer::load(std::span<const std::uint8_t> bytes, std::size_t file_size, std::string name) {
    const std::size_t n = std::min(bytes.size(), player::Rig::kMaxLoadBytes);
    bytes_.assign(bytes.begin(), bytes.begin() + static_cast<long>(n));
    file_size_ = std::max(file_size, bytes.size());
    name_ = std::move(name);
    check_ = formats::check_block(bytes_, file_size_);
    info_.reset();
    last_error_.clear();
    playing_.fill(0);
    registers_.fill(0);
    frames_ = 0;
    if (rig_) rig_->chip().set_sink(nullptr);
    sink_ = std::make_unique<LiveSink>();
    rig_ = std::make_unique<player::Rig>();
    rig_->load_block_bytes(bytes_);
    rig_->chip().set_sink(sink_.get());
    rig_->init(0);
    copy_registers();
    if (!check_.errors.empty()) last_error_ = name_ + ": " + check_.errors.front();
    return check_.errors.empty();
}

const report::BlockInfo& WebPlayer::info() const {
    if (!info_) info_ = std::make_unique<report::BlockInfo>(report::gather_info({name_, bytes_, file_size_}));
    return *info_;
}

std::string WebPlayer::info_json() const { return report::info_json(info()).dump(2); }
std::string WebPlayer::info_text() const { return report::info_table(info()); }

bool WebPlayer::playable(unsigned tune) {
    if (const auto reason = report::unplayable_reason(check_, tune)) {
        last_error_ = name_ + ": " + *reason;
        return false;
    }
    return true;
}

int WebPlayer::key(std::uint8_t key) {
    if (key == kSpace) {
        stop_all();
        return kSpaceKey;
    }
    const int tune_byte = tune_byte_for_key(key);
    if (tune_byte >= 0) start(static_cast<std::uint8_t>(tune_byte));
    return tune_byte;
}

bool WebPlayer::start(std::uint8_t tune_byte) {
    if (!rig_) {
        last_error_ = "no tune block is open";
        return false;
    }
    const std::uint8_t tune = tune_byte & 0x7F;
    if (!playable(tune)) return false;
    // As the tester does: stop the tune, then start it (one of the driver's nine slots).
    rig_->stop(tune);
    if (!rig_->start(tune_byte, 0)) {
        unsigned playing = 0;
        for (const std::uint32_t w : playing_) playing += static_cast<unsigned>(std::popcount(w));
        last_error_ = name_ + ": " + tune_word(tune) + ": the driver refused to start it" +
                      (playing >= 9 ? " (nine tunes already play)" : "");
        return false;
    }
    last_error_.clear();
    after_tick();
    return true;
}

void WebPlayer::stop(std::uint8_t tune) {
    if (!rig_) return;
    rig_->stop(tune & 0x7F);
    after_tick();
}

void WebPlayer::stop_all() {
    if (!rig_) return;
    rig_->stop_all();
    after_tick();
}

void WebPlayer::after_tick() {
    playing_.fill(0);
    const unsigned count = std::min(check_.count, 128u);
    for (unsigned t = 0; t < count; ++t)
        if (rig_->playing(static_cast<std::uint8_t>(t))) playing_[t / 32] |= 1u << (t % 32);
    copy_registers();
}

void WebPlayer::copy_registers() {
    const opl::RegisterFile& regs = rig_->chip().registers();
    for (unsigned r = 0; r < 256; ++r) registers_[r] = regs[static_cast<std::uint8_t>(r)];
}

void WebPlayer::render(std::int16_t* out, std::size_t frames) {
    if (!rig_) {
        std::fill(out, out + frames, std::int16_t{0});
        return;
    }
    // Every tick that starts before the block's end runs before the chip makes the block, so
    // its writes land on their own samples, as in an offline render.
    const pc::PitTime end = (frames_ + frames) * pc::kPitPeriodsPerChipSample;
    bool ticked = false;
    while (rig_->next_tick_time() < end) {
        rig_->tick();
        ticked = true;
    }
    rig_->chip().advance_to(end);
    const std::size_t n = std::min(frames, sink_->available());
    sink_->take(out, n);
    std::fill(out + n, out + frames, std::int16_t{0});
    if (dc_block_) live_dc_.process(out, frames);
    frames_ += frames;
    if (ticked) after_tick();
}

namespace {

// A WAV's samples go out in pieces of at most this many bytes: a save of an hour holds no more
// at once.
constexpr std::size_t kPieceBytes = 1 << 20;

// The page's WAV, as render writes it: the format, the tune's name and its maker in a LIST/INFO
// chunk (each text NUL-ended and padded to an even size), then the samples.
std::vector<std::uint8_t> wav_header(std::uint64_t samples, std::uint32_t rate, const std::string& title) {
    std::vector<std::uint8_t> info;
    auto text = [&](const char* id, const std::string& value) {
        if (value.empty()) return;
        const std::size_t size = (value.size() + 2) & ~std::size_t{1};  // the NUL, then even
        info.insert(info.end(), id, id + 4);
        for (int i = 0; i < 4; ++i) info.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        info.insert(info.end(), value.begin(), value.end());
        info.resize(info.size() + size - value.size(), 0);
    };
    text("INAM", title);
    text("ISFT", std::string(report::kProgramVersion) + " (web page)");
    std::vector<std::uint8_t> out;
    const auto data_bytes = static_cast<std::uint32_t>(samples * 2);
    const auto list_bytes = static_cast<std::uint32_t>(info.size() + 4);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + 8 + list_bytes + data_bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("LIST");
    u32(list_bytes);
    tag("INFO");
    out.insert(out.end(), info.begin(), info.end());
    tag("data");
    u32(data_bytes);
    return out;
}

}  // namespace

void WebPlayer::set_dc_block(bool on) {
    if (on != dc_block_) live_dc_.reset();
    dc_block_ = on;
}

void WebPlayer::warn_cut_at_hour(unsigned tune) {
    warning_ = name_ + ": " + tune_word(tune) + ": still playing after an hour; cut there";
}

bool WebPlayer::failed_play(unsigned tune, const std::function<void()>& play) {
    try {
        play();
        return false;
    } catch (const player::StartRefused&) {
        last_error_ = name_ + ": " + tune_word(tune) + ": the driver refused to start it";
    } catch (const player::ReadPastEnd& e) {
        last_error_ = name_ + ": " + tune_word(tune) + ": " + e.message();
    } catch (const player::LogTooLarge& e) {
        last_error_ = e.what();
    } catch (const formats::ChipLogError& e) {
        last_error_ = e.what();
    } catch (const std::bad_alloc&) {
        last_error_ = "out of memory";
    }
    return true;
}

std::vector<std::uint8_t> WebPlayer::render_wav(std::uint8_t tune_byte, unsigned plays, double seconds, const Piece& piece) {
    const unsigned tune = tune_byte & 0x7F;
    if (!playable(tune)) return {};
    player::RenderSettings s;
    s.play.tune = static_cast<std::uint8_t>(tune);
    s.play.plays = std::max(plays, 1u);
    s.play.repeat = (tune_byte & kRepeat) || s.play.plays > 1;
    if (seconds > 0) s.play.limit = static_cast<pc::PitTime>(std::llround(seconds * pc::kPitHz));
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kPieceBytes);
    std::uint64_t samples = 0;
    std::int16_t level[512];
    audio::DcBlocker dc(player::kChipRate);  // as render --dc-block: on the output level, first
    auto flush = [&] {
        if (!buffer.empty()) piece(buffer.data(), buffer.size());
        buffer.clear();
    };
    warning_.clear();
    const bool failed = failed_play(tune, [&] {
        player::Rig rig;
        rig.load_block_bytes(bytes_);
        // The output level of render's file at the chip's rate: the chip's samples halved.
        const auto report = player::play_with_tail(rig, s, [&](const std::int16_t* p, std::size_t n) {
            for (std::size_t at = 0; at < n;) {
                const std::size_t k = std::min<std::size_t>(n - at, std::size(level));
                audio::to_output_level(p + at, level, k);
                if (dc_block_) dc.process(level, k);
                if (buffer.size() + 2 * k > kPieceBytes) flush();
                for (std::size_t i = 0; i < k; ++i) {
                    buffer.push_back(static_cast<std::uint8_t>(level[i]));
                    buffer.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(level[i]) >> 8));
                }
                at += k;
                samples += k;
            }
        });
        flush();
        if (report.outcome.how == player::PlayEnd::limit && seconds <= 0) warn_cut_at_hour(tune);
    });
    if (failed) return {};
    return wav_header(samples, player::kChipFileRate, report::tune_title(check_, tune));
}

std::vector<std::uint8_t> WebPlayer::export_log(std::uint8_t tune_byte, unsigned plays, bool dro) {
    const unsigned tune = tune_byte & 0x7F;
    if (!playable(tune)) return {};
    player::ExportSettings s;
    s.play.tune = static_cast<std::uint8_t>(tune);
    s.play.plays = std::max(plays, 1u);
    s.play.repeat = (tune_byte & kRepeat) || s.play.plays > 1;
    s.block_name = name_;
    s.tune_name = report::tune_title(check_, tune);  // the GD3 title
    // The writer streams to a file: the module's in-memory file system holds it until read back.
    const std::filesystem::path path = dro ? "/export.dro" : "/export.vgm";
    std::vector<std::uint8_t> out;
    warning_.clear();
    const bool failed = failed_play(tune, [&] {
        player::Rig rig;
        rig.load_block_bytes(bytes_);
        const auto report = player::export_tune(rig, s, path, dro ? player::ChipLogKind::dro : player::ChipLogKind::vgm);
        if (report.outcome.how == player::PlayEnd::limit) warn_cut_at_hour(tune);
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::uint8_t buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
            std::fclose(f);
        }
    });
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (failed) return {};
    return out;
}

bool WebPlayer::seek(std::uint8_t tune_byte, std::uint64_t frame) {
    const std::uint8_t tune = tune_byte & 0x7F;
    if (!rig_ || !playable(tune)) return false;
    // As tuneblk play seeks: a fresh machine, the tune replayed silently up to the place, so it
    // sounds there as a render has it. The tune plays alone from there.
    auto rig = std::make_unique<player::Rig>();
    rig->load_block_bytes(bytes_);
    rig->init(0);
    if (!rig->start(tune_byte, 0)) {
        last_error_ = name_ + ": " + tune_word(tune) + ": the driver refused to start it";
        return false;
    }
    const pc::PitTime end = frame * pc::kPitPeriodsPerChipSample;
    while (rig->next_tick_time() < end && rig->playing(tune)) rig->tick();
    while (rig->next_tick_time() < end) rig->tick();
    rig->chip().advance_to(end);
    rig_->chip().set_sink(nullptr);
    rig_ = std::move(rig);
    sink_ = std::make_unique<LiveSink>();
    rig_->chip().set_sink(sink_.get());
    frames_ = frame;
    last_error_.clear();
    after_tick();
    return true;
}

std::vector<std::uint8_t> wav_file(std::span<const std::int16_t> samples, std::uint32_t rate) {
    std::vector<std::uint8_t> out = wav_header(samples.size(), rate, {});
    for (const std::int16_t v : samples) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return out;
}

}  // namespace web

// The web player's core: one tune block on one player rig, played as the tester plays it (keys,
// the nine slots, ticks on the chip's sample clock), rendered in blocks of frames for an audio
// callback, plus what tuneblk info tells about the block and the files render and export write.
// Plain C++ over the player library: web_exports.cpp hands it to JavaScript.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "audio/dc_blocker.h"
#include "opl/sample_sink.h"
#include "player/player.h"
#include "report/info_report.h"

namespace web {

class WebPlayer {
public:
    WebPlayer();
    ~WebPlayer();

    // The file's first 65,535 bytes go into the block; file_size is its whole length (the check
    // warns about what was cut). The rig cold-starts at time 0, as the tester does after loading.
    // True when the block as a whole can be played (no block error).
    bool load(std::span<const std::uint8_t> bytes, std::size_t file_size, std::string name);
    const formats::BlockCheck& check() const { return check_; }
    const std::string& name() const { return name_; }

    // tuneblk info's JSON and table of the loaded block (each tune played silently for its length,
    // once for both).
    std::string info_json() const;
    std::string info_text() const;

    // A key as the tester takes it: a tune's key stops that tune and starts it again (shifted:
    // repeating), space stops every tune. Returns the tune byte a tune key started (or tried to),
    // kSpaceKey for space, -1 for any other key.
    static constexpr int kSpaceKey = -2;
    int key(std::uint8_t key);
    // Stop, then start, as a key does. False with last_error() when the tune cannot start.
    bool start(std::uint8_t tune_byte);
    void stop(std::uint8_t tune);
    void stop_all();
    const std::string& last_error() const { return last_error_; }
    // Bit t of word w: tune 32w + t plays (tunes 0..127).
    std::uint32_t playing_word(unsigned w) const { return w < 4 ? playing_[w] : 0; }

    // The next frames samples of the live output (the output level, at the chip's rate): ticks
    // fall on their exact sample positions.
    void render(std::int16_t* out, std::size_t frames);
    std::uint64_t frames_rendered() const { return frames_; }
    std::uint64_t ticks() const { return rig_ ? rig_->ticks() : 0; }
    // The chip's registers as last written (the voice display reads key-on, block, F-number).
    const std::uint8_t* registers() const { return registers_.data(); }

    // What tuneblk render writes for the tune (a 16-bit mono WAV at 49,716 Hz, tail included)
    // and what tuneblk export writes; plays > 1 starts it repeating. Empty, with last_error() in
    // tuneblk's words, when the tune cannot be played. seconds <= 0: no limit but the hour.
    // The WAV's samples go to piece in pieces of about a megabyte as they are made; what
    // returns is the header that goes before them (empty when the tune cannot be played).
    using Piece = std::function<void(const std::uint8_t*, std::size_t)>;
    std::vector<std::uint8_t> render_wav(std::uint8_t tune_byte, unsigned plays, double seconds, const Piece& piece);
    // tuneblk export's VGM, or its DRO.
    std::vector<std::uint8_t> export_log(std::uint8_t tune_byte, unsigned plays, bool dro);

    // What the last render_wav or export_log warned of (tuneblk's words: a tune cut at the
    // hour), or "".
    const std::string& warning() const { return warning_; }

    // The chip's DC taken away as a card's coupling capacitor does (tuneblk render --dc-block),
    // in the live output and in the WAVs render_wav makes from here on.
    void set_dc_block(bool on);

    // The tune alone, at frame of its play from the start, as tuneblk play seeks; the live output
    // goes on from there (frames_rendered() is then the tune's position).
    bool seek(std::uint8_t tune_byte, std::uint64_t frame);

private:
    class LiveSink;
    bool playable(unsigned tune);
    // Runs play; true, with last_error() in tuneblk's words, when it failed.
    bool failed_play(unsigned tune, const std::function<void()>& play);
    void warn_cut_at_hour(unsigned tune);
    const report::BlockInfo& info() const;
    void after_tick();
    void copy_registers();

    std::vector<std::uint8_t> bytes_;
    std::size_t file_size_ = 0;
    std::string name_;
    formats::BlockCheck check_;
    mutable std::unique_ptr<report::BlockInfo> info_;
    std::unique_ptr<player::Rig> rig_;
    std::unique_ptr<LiveSink> sink_;
    std::uint64_t frames_ = 0;
    std::array<std::uint32_t, 4> playing_{};
    std::array<std::uint8_t, 256> registers_{};
    std::string last_error_;
    std::string warning_;
    bool dc_block_ = false;
    audio::DcBlocker live_dc_{player::kChipRate};
};

// The tester's key map: the tune byte a key starts (bit 7: repeating), or -1. Keys 1-9 and a-z
// start tunes 0-34; A-Z and the shifted digits (as the tester's keyboard sends them, code page
// 437) start them repeating.
int tune_byte_for_key(std::uint8_t key);

// A 16-bit mono WAV file of samples at rate.
std::vector<std::uint8_t> wav_file(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace web

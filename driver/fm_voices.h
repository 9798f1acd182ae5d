// What the music driver asks of the FM voice driver: the voice operations it calls and the two
// per-voice tables that requests 6 and 7 write. Tests put a recording fake behind it; programs
// use FmDriverVoices over the real FM driver.
#pragma once
#include <cstdint>

#include "fm/fm_driver.h"

namespace driver {

class FmVoices {
public:
    virtual bool SOUNDCOLDINIT(std::uint16_t port) = 0;
    virtual void SETVOICEVOLUME(std::uint16_t voice, std::uint16_t volume) = 0;
    virtual void SETVOICETIMBRE(std::uint16_t voice, const std::uint16_t* timbre /*28 words*/) = 0;
    virtual void SETMODE(std::uint16_t mode) = 0;
    virtual void NOTEON(std::uint16_t voice, std::uint16_t note) = 0;
    virtual void NOTEOFF(std::uint16_t voice) = 0;
    virtual void SETVOICEPITCH(std::uint16_t voice, std::uint16_t bend) = 0;
    virtual void SETPITCHRANGE(std::uint16_t range) = 0;

    // PERCMODE != 0: eleven voices instead of nine.
    virtual bool percussive_mode() const = 0;
    // The voice's entries of CHANVOL and CHANFREQ; voice is already checked against the mode.
    virtual void set_channel_volume(std::uint8_t voice, std::uint8_t volume) = 0;
    virtual void set_channel_frequency(std::uint8_t voice, std::uint16_t factor) = 0;

protected:
    ~FmVoices() = default;
};

class FmDriverVoices final : public FmVoices {
public:
    explicit FmDriverVoices(fm::FmDriver& fm) : fm_(fm) {}

    bool SOUNDCOLDINIT(std::uint16_t port) override { return fm_.SOUNDCOLDINIT(port); }
    void SETVOICEVOLUME(std::uint16_t voice, std::uint16_t volume) override { fm_.SETVOICEVOLUME(voice, volume); }
    void SETVOICETIMBRE(std::uint16_t voice, const std::uint16_t* timbre) override {
        fm_.SETVOICETIMBRE(voice, timbre);
    }
    void SETMODE(std::uint16_t mode) override { fm_.SETMODE(mode); }
    void NOTEON(std::uint16_t voice, std::uint16_t note) override { fm_.NOTEON(voice, note); }
    void NOTEOFF(std::uint16_t voice) override { fm_.NOTEOFF(voice); }
    void SETVOICEPITCH(std::uint16_t voice, std::uint16_t bend) override { fm_.SETVOICEPITCH(voice, bend); }
    void SETPITCHRANGE(std::uint16_t range) override { fm_.SETPITCHRANGE(range); }

    bool percussive_mode() const override { return fm_.PERCMODE != 0; }
    void set_channel_volume(std::uint8_t voice, std::uint8_t volume) override { fm_.CHANVOL[voice] = volume; }
    void set_channel_frequency(std::uint8_t voice, std::uint16_t factor) override { fm_.CHANFREQ[voice] = factor; }

    fm::FmDriver& fm() { return fm_; }

private:
    fm::FmDriver& fm_;
};

}  // namespace driver

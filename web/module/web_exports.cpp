// The module's interface to JavaScript: plain C functions over one WebPlayer per module instance
// (the page's worker, the audio worklet and the Node test each run an instance of their own).
// Bytes go in through a buffer from wp_buffer; strings and files come back as a pointer and a
// size (wp_result_data, wp_result_size) that stay valid until the next call that makes one.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "web/module/web_player.h"

namespace {

web::WebPlayer& the_player() {
    static web::WebPlayer p;
    return p;
}

std::vector<std::uint8_t>& input() {
    static std::vector<std::uint8_t> v;
    return v;
}

std::vector<std::uint8_t>& result() {
    static std::vector<std::uint8_t> v;
    return v;
}

std::vector<std::int16_t>& frames() {
    static std::vector<std::int16_t> v;
    return v;
}

int set_result(const std::string& s) {
    result().assign(s.begin(), s.end());
    return static_cast<int>(s.size());
}

int set_result(std::vector<std::uint8_t>&& v) {
    result() = std::move(v);
    return static_cast<int>(result().size());
}

// What went wrong inside the module, for wp_error, when a call fails by an exception.
std::string& failure() {
    static std::string s;
    return s;
}

// Nothing thrown may leave the module (it would stop it for good): a failure is kept for
// wp_error and the call returns the fallback value.
template <typename F>
auto guarded(F&& f, decltype(f()) fallback) -> decltype(f()) {
    try {
        failure().clear();
        return f();
    } catch (const std::exception& e) {
        failure() = std::string("internal error: ") + e.what();
    } catch (...) {
        failure() = "internal error";
    }
    return fallback;
}

}  // namespace

extern "C" {

// A buffer of n bytes for wp_load (or the block's name) to read from.
EMSCRIPTEN_KEEPALIVE std::uint8_t* wp_buffer(std::uint32_t n) {
    input().resize(n);
    return input().data();
}

// Loads the buffer's first n bytes as the block; name_length bytes after them are its name.
// 1 when the block can be played, 0 when it cannot (wp_error says why).
EMSCRIPTEN_KEEPALIVE int wp_load(std::uint32_t n, std::uint32_t name_length, std::uint32_t file_size) {
    const auto& in = input();
    if (static_cast<std::size_t>(n) + name_length > in.size()) return 0;
    std::string name(reinterpret_cast<const char*>(in.data()) + n, name_length);
    return guarded([&] { return the_player().load(std::span(in.data(), n), file_size, std::move(name)) ? 1 : 0; }, 0);
}

EMSCRIPTEN_KEEPALIVE std::uint32_t wp_tune_count() { return the_player().check().count; }

// tuneblk info --json and the table; the result's size.
EMSCRIPTEN_KEEPALIVE int wp_info_json() {
    return guarded([] { return set_result(the_player().info_json()); }, 0);
}
EMSCRIPTEN_KEEPALIVE int wp_info_text() {
    return guarded([] { return set_result(the_player().info_text()); }, 0);
}

// Why the last load, start, render or export failed ("" when it did not).
EMSCRIPTEN_KEEPALIVE int wp_error() { return set_result(failure().empty() ? the_player().last_error() : failure()); }

EMSCRIPTEN_KEEPALIVE int wp_key(int key) {
    return guarded([&] { return the_player().key(static_cast<std::uint8_t>(key)); }, -1);
}
EMSCRIPTEN_KEEPALIVE int wp_key_tune(int key) { return web::tune_byte_for_key(static_cast<std::uint8_t>(key)); }
EMSCRIPTEN_KEEPALIVE int wp_start(int tune_byte) {
    return guarded([&] { return the_player().start(static_cast<std::uint8_t>(tune_byte)) ? 1 : 0; }, 0);
}
EMSCRIPTEN_KEEPALIVE void wp_stop(int tune) { the_player().stop(static_cast<std::uint8_t>(tune)); }
EMSCRIPTEN_KEEPALIVE void wp_stop_all() { the_player().stop_all(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t wp_playing(int word) { return the_player().playing_word(static_cast<unsigned>(word)); }

// The next n frames of live output as 16-bit samples; returns where they are.
EMSCRIPTEN_KEEPALIVE const std::int16_t* wp_render(std::uint32_t n) {
    auto& f = frames();
    if (f.size() < n) f.resize(n);
    the_player().render(f.data(), n);
    return f.data();
}

EMSCRIPTEN_KEEPALIVE double wp_frames_rendered() { return static_cast<double>(the_player().frames_rendered()); }
EMSCRIPTEN_KEEPALIVE double wp_ticks() { return static_cast<double>(the_player().ticks()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* wp_registers() { return the_player().registers(); }

// A WAV file (as tuneblk render writes it) or a VGM log (as tuneblk export writes it) of a tune;
// the result's size, 0 when the tune cannot be played.
EMSCRIPTEN_KEEPALIVE int wp_render_wav(int tune_byte, int plays, double seconds) {
    return guarded([&] {
        return set_result(the_player().render_wav(static_cast<std::uint8_t>(tune_byte), static_cast<unsigned>(plays), seconds));
    }, 0);
}
EMSCRIPTEN_KEEPALIVE int wp_export_vgm(int tune_byte, int plays) {
    return guarded([&] {
        return set_result(the_player().export_vgm(static_cast<std::uint8_t>(tune_byte), static_cast<unsigned>(plays)));
    }, 0);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* wp_result_data() { return result().data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t wp_result_size() { return static_cast<std::uint32_t>(result().size()); }

}  // extern "C"

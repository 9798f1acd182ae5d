// The module's interface to JavaScript: plain C functions over one WebPlayer per module instance
// (the page's worker, the audio worklet and the Node test each run an instance of their own).
// Bytes go in through a buffer from wp_buffer; strings and files come back as a pointer and a
// size (wp_result_data, wp_result_size) that stay valid until the next call that makes one.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/module/web_builder.h"
#include "web/module/web_player.h"

namespace {

web::WebPlayer& the_player() {
    static web::WebPlayer p;
    return p;
}

web::WebBuilder& the_builder() {
    static web::WebBuilder b;
    return b;
}

web::WebBuildResult& built() {
    static web::WebBuildResult r;
    return r;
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
    } catch (const std::bad_alloc&) {
        failure() = "out of memory";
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

// The tune's WAV as tuneblk render writes it: its samples go to the JavaScript side's
// onPiece(bytes) in pieces as they are made; the result is the header that goes before them.
// The header's size, 0 when the tune cannot be played.
EM_JS(void, wp_emit_piece, (const std::uint8_t* data, std::uint32_t size), {
    if (Module.onPiece) Module.onPiece(HEAPU8.slice(data, data + size));
});
EMSCRIPTEN_KEEPALIVE int wp_render_wav(int tune_byte, int plays, double seconds) {
    return guarded([&] {
        return set_result(the_player().render_wav(static_cast<std::uint8_t>(tune_byte), static_cast<unsigned>(plays), seconds,
                                                  [](const std::uint8_t* p, std::size_t n) {
                                                      wp_emit_piece(p, static_cast<std::uint32_t>(n));
                                                  }));
    }, 0);
}
// The chip's DC taken away (render --dc-block) in the live output and in later WAVs.
EMSCRIPTEN_KEEPALIVE void wp_set_dc_block(int on) { the_player().set_dc_block(on != 0); }
// A VGM (dro 0) or DRO (dro 1) log as tuneblk export writes it; its size, 0 on failure.
EMSCRIPTEN_KEEPALIVE int wp_export_log(int tune_byte, int plays, int dro) {
    return guarded([&] {
        return set_result(the_player().export_log(static_cast<std::uint8_t>(tune_byte), static_cast<unsigned>(plays), dro != 0));
    }, 0);
}

// What the last WAV or log save warned of ("" when nothing).
EMSCRIPTEN_KEEPALIVE int wp_warning() { return set_result(the_player().warning()); }

EMSCRIPTEN_KEEPALIVE int wp_seek(int tune_byte, double frame) {
    return guarded([&] { return the_player().seek(static_cast<std::uint8_t>(tune_byte), static_cast<std::uint64_t>(frame)) ? 1 : 0; }, 0);
}

// What the buffer's first n bytes are (name_length bytes after them are the file's name), as
// JSON: {"kind": "block"|"midi"|"bank"|"sbi"|"other", "message": tuneblk info's words}.
EMSCRIPTEN_KEEPALIVE int wp_identify(std::uint32_t n, std::uint32_t name_length) {
    const auto& in = input();
    if (static_cast<std::size_t>(n) + name_length > in.size()) return 0;
    std::string name(reinterpret_cast<const char*>(in.data()) + n, name_length);
    return guarded([&] {
        static const char* const kinds[] = {"block", "midi", "bank", "sbi", "other"};
        const web::FileIdentity id = web::identify_file(name, std::span(in.data(), n));
        return set_result(nlohmann::json{{"kind", kinds[static_cast<int>(id.kind)]}, {"message", id.message}}.dump());
    }, 0);
}

// The builder's inputs: kind 0 a MIDI file, 1 a bank file (OP2/GENMIDI or WAD), 2 an SBI file;
// the buffer as for wp_identify.
EMSCRIPTEN_KEEPALIVE void wp_build_clear() { the_builder().clear(); }
EMSCRIPTEN_KEEPALIVE int wp_build_add(int kind, std::uint32_t n, std::uint32_t name_length) {
    const auto& in = input();
    if (static_cast<std::size_t>(n) + name_length > in.size()) return 0;
    std::string name(reinterpret_cast<const char*>(in.data()) + n, name_length);
    const std::span bytes(in.data(), n);
    return guarded([&] {
        if (kind == 0) the_builder().add_midi(std::move(name), {bytes.begin(), bytes.end()});
        else if (kind == 1) the_builder().set_bank_file(name, bytes);
        else the_builder().add_sbi(name, bytes);
        return 1;
    }, 0);
}

// Builds the block; the buffer's first n bytes are the options as JSON ({"mode", "pack", "cut",
// "late", "fit": [...], "output"}). The result is the outcome as JSON ({"ok", "report": [lines],
// "error", "notes": [lines], "size"}); wp_build_block then gives the block.
EMSCRIPTEN_KEEPALIVE int wp_build(std::uint32_t n) {
    const auto& in = input();
    if (n > in.size()) return 0;
    return guarded([&] {
        const auto j = nlohmann::json::parse(in.begin(), in.begin() + n);
        web::WebBuildOptions o;
        o.mode = j.value("mode", o.mode);
        o.pack = j.value("pack", o.pack);
        o.cut = j.value("cut", o.cut);
        o.late = j.value("late", o.late);
        if (j.contains("fit")) o.fit = j["fit"].get<std::vector<std::string>>();
        built() = the_builder().build(o, j.value("output", std::string("OUT.BLK")));
        const auto& r = built();
        return set_result(nlohmann::json{{"ok", r.ok}, {"report", r.report}, {"error", r.error}, {"notes", r.notes},
                                         {"size", r.block.size()}}
                              .dump());
    }, 0);
}
EMSCRIPTEN_KEEPALIVE int wp_build_block() {
    return guarded([&] { return set_result(std::vector<std::uint8_t>(built().block)); }, 0);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* wp_result_data() { return result().data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t wp_result_size() { return static_cast<std::uint32_t>(result().size()); }

}  // extern "C"

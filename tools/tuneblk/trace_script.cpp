#include "tools/tuneblk/trace_script.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "base/closest_name.h"

namespace tuneblk {

const char* const kTraceScriptHelp =
    "SCRIPT is items STEP:REQ separated by ';' (spaces ignored); REQ is one of\n"
    "  init | init=B          request 0 (cold start when B is 0, the default)\n"
    "  start=T | start=T,VB   request 1: tune byte T (bit 7 repeats), voice base VB\n"
    "  stop=T | stopall | check=T    requests 4, 3, 5\n"
    "  vol=V,X | freq=V,F     requests 6, 7: channel volume, frequency factor\n"
    "  req=C                  raw request code C with all-zero arguments\n"
    "Numbers are decimal or 0x-hex. Requests of a step run before that step's update.";

namespace {

std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

struct Shape {
    std::string_view word;
    std::uint8_t code;
    std::uint32_t arg_max[2];  // 0: no such argument
    std::size_t required;
};

constexpr Shape kShapes[] = {
    {"init", driver::kInitSound, {0xFF, 0}, 0},   {"start", driver::kStartTune, {0xFF, 0xFF}, 1},
    {"stop", driver::kStopTune, {0xFF, 0}, 1},    {"stopall", driver::kStopTunes, {0, 0}, 0},
    {"check", driver::kCheckTune, {0xFF, 0}, 1},  {"vol", driver::kSetChanVol, {0xFF, 0xFF}, 2},
    {"freq", driver::kSetChanFreq, {0xFF, 0xFFFF}, 2}, {"req", 0, {0xFF, 0}, 1},
};

ScriptItem parse_item(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("expected STEP:REQUEST");
    const auto step = parse_number(text.substr(0, colon), 0xFFFF'FFFF);
    if (!step) throw std::invalid_argument("bad step \"" + std::string(text.substr(0, colon)) + "\"");

    std::string_view req = text.substr(colon + 1);
    std::string_view word = req.substr(0, req.find('='));
    std::vector<std::string_view> arg_texts;
    if (word.size() < req.size()) arg_texts = split(req.substr(word.size() + 1), ',');

    const auto shape = std::find_if(std::begin(kShapes), std::end(kShapes), [&](const Shape& s) { return s.word == word; });
    if (shape == std::end(kShapes)) {
        std::vector<std::string> words;
        for (const Shape& s : kShapes) words.emplace_back(s.word);
        std::string why = "unknown request \"" + std::string(word) + "\"";
        if (const auto near = base::closest_name(std::string(word), words)) why += " (did you mean \"" + *near + "\"?)";
        throw std::invalid_argument(why);
    }
    const std::size_t allowed = (shape->arg_max[0] != 0) + (shape->arg_max[1] != 0);
    if (arg_texts.size() < shape->required || arg_texts.size() > allowed)
        throw std::invalid_argument("wrong number of values for " + std::string(word));

    ScriptItem item;
    item.step = *step;
    item.name = std::string(word);
    for (std::size_t i = 0; i < arg_texts.size(); ++i) {
        const auto value = parse_number(arg_texts[i], shape->arg_max[i]);
        if (!value) throw std::invalid_argument("bad value \"" + std::string(arg_texts[i]) + "\" for " + item.name);
        item.args.push_back(*value);
    }
    // Defaults are printed as if written: init=0, start=T,0.
    while (item.args.size() < allowed && word != "req") item.args.push_back(0);

    driver::DriverRequest& r = item.request;
    r.code = shape->code;
    const auto arg8 = [&](std::size_t i) { return static_cast<std::uint8_t>(item.args[i]); };
    if (word == "init") r.init = arg8(0);
    else if (word == "start") r.tune = arg8(0), r.voice_base = arg8(1);
    else if (word == "stop" || word == "check") r.tune = arg8(0);
    else if (word == "vol") r.voice = arg8(0), r.volume = arg8(1);
    else if (word == "freq") r.voice = arg8(0), r.freq_factor = static_cast<std::uint16_t>(item.args[1]);
    else if (word == "req") {
        r.code = arg8(0);
        item.is_update = r.code == driver::kUpdateTune;
    }
    return item;
}

}  // namespace

std::vector<ScriptItem> parse_trace_script(std::string_view script) {
    std::string compact;
    for (char c : script)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;

    std::vector<ScriptItem> items;
    if (compact.empty()) return items;
    std::size_t position = 0;
    for (std::string_view text : split(compact, ';')) {
        ++position;
        if (text.empty()) continue;  // a trailing or doubled ';'
        try {
            items.push_back(parse_item(text));
        } catch (const std::invalid_argument& e) {
            throw ScriptError("script item " + std::to_string(position) + " \"" + std::string(text) + "\": " + e.what());
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const ScriptItem& a, const ScriptItem& b) { return a.step < b.step; });
    return items;
}

}  // namespace tuneblk

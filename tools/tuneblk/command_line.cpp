/*
 * Checks option values, finds mistyped commands and options, and words CLI11's help and errors for
 * tuneblk. unknown_command walks the raw arguments against the command tree and needs no parse,
 * while usage_error_text explains a ParseError and relies on the subcommands the parse had
 * reached. The validators return an empty string for a good value and the complaint for a bad one.
 * Their descriptions serve twice: CLI11 appends them to an option's type name after a colon, and
 * both HelpFormatter and usage_error_text split them off there to show the range.
 */
#include "tools/tuneblk/command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace tuneblk {
namespace {

// The chain of parsed subcommands below app, innermost last.
const CLI::App* failed_command(const CLI::App& app) {
    const CLI::App* at = &app;
    for (;;) {
        // Without a filter CLI11 returns only the subcommands that were parsed, so this ends at
        // the deepest one the user reached.
        const auto subs = at->get_subcommands();
        if (subs.empty()) return at;
        at = subs.back();
    }
}

// Names keep their dashes, so they compare directly with a typed word and can be shown as a
// suggestion unchanged.
std::vector<std::string> option_names(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* o : command.get_options()) {
        for (const auto& l : o->get_lnames()) names.push_back("--" + l);
        for (const auto& s : o->get_snames()) names.push_back("-" + s);
    }
    return names;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// "chip compare" for tuneblk chip compare: the words that name command below app.
std::string command_path(const CLI::App& app, const CLI::App* command) {
    std::string path;
    // Climbs from the command to app and puts each name in front of the path so far; app itself is
    // left out, so its own path is empty.
    for (const CLI::App* at = command; at && at != &app; at = at->get_parent())
        path = at->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

std::string try_help_line(const std::string& path) {
    return "tuneblk: try 'tuneblk " + (path.empty() ? "" : path + " ") + "--help' for more information\n";
}

// A word that can only be an option: a dash and a letter ("-3" is a number, "-" a stream).
bool looks_like_option(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    // Looks past one dash or two: o in -o, g in --gain. A bare -- leaves a dash here and is no
    // option. The cast matters because isalpha is undefined for negative char values.
    const char c = word[1] == '-' && word.size() > 2 ? word[2] : word[1];
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// bare must come with its dashes and without a value; otherwise nothing matches.
const CLI::Option* option_named(const CLI::App& command, const std::string& bare) {
    for (const CLI::Option* o : command.get_options()) {
        for (const auto& l : o->get_lnames())
            if (bare == "--" + l) return o;
        for (const auto& s : o->get_snames())
            if (bare == "-" + s) return o;
    }
    return nullptr;
}

}  // namespace

std::string plain_number(double value) {
    char buf[64];
    // Whole numbers are printed in full, as %g keeps six digits and would show 4320000 as
    // 4.32e+06. From 1e15 up, and for fractions and infinity, %g is used.
    if (std::floor(value) == value && std::fabs(value) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", value);
    else std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

CLI::Validator plain_range(double lo, double hi) {
    const std::string range = plain_number(lo) + " to " + plain_number(hi);
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so 12x leaves end at x and is
            // refused. An empty text leaves end on the terminator and needs its own test.
            if (text.empty() || *end) return text + " is not a number";
            // Written as a negation so that nan, which strtod accepts, is refused: every
            // comparison with it is false.
            if (!(v >= lo && v <= hi)) return text + " is not in " + range;
            return {};
        },
        range);
}

CLI::Validator above_zero() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end) return text + " is not a number";
            // There is no upper bound here to catch infinity, so it is tested by itself; 1e999
            // overflows to it and is refused as well.
            if (!(v > 0) || std::isinf(v)) return text + " is not above 0";
            return {};
        },
        "above 0");
}

CLI::Validator one_of(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    return CLI::Validator(
        [names, list](std::string& text) -> std::string {
            // The match is exact, upper and lower case included; a near miss is refused, but with
            // the closest name offered.
            if (std::find(names.begin(), names.end(), text) != names.end()) return {};
            std::string why = ("'" + text + "'") + " is not one of " + list;
            if (const auto near = closest_name(text, names)) why += " (did you mean " + ("'" + *near + "'") + "?)";
            return why;
        },
        list);
}

CLI::Validator above_zero_up_to(double hi) {
    const std::string range = "above 0 and at most " + plain_number(hi);
    return CLI::Validator(
        [hi, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end) return text + " is not a number";
            // The lower end is open and the upper one closed: 0 is refused, hi itself is accepted,
            // and nan fails both comparisons.
            if (!(v > 0 && v <= hi)) return text + " is not " + range;
            return {};
        },
        range);
}

// Returns the whole message for the first unknown word, or nothing when the command line is to be
// judged by the parser itself.
std::optional<std::string> unknown_command(const CLI::App& app, int argc, const char* const* argv) {
    // Down the chain of commands (tuneblk, tuneblk chip, tuneblk chip render); at the command that
    // runs, an unknown option is named before anything the command would miss, such as a
    // required option the mistyped one was meant to be.
    const CLI::App* level = &app;
    // Set when a known option takes its value from the next word, so that this word is passed over
    // even if it looks like an option.
    bool value_follows = false;
    for (int i = 1; i < argc; ++i) {
        // The filter that accepts everything is needed: with it CLI11 lists all defined
        // subcommands, without it only the parsed ones.
        const auto subs = level->get_subcommands([](const CLI::App*) { return true; });
        const std::string word = argv[i];
        const std::string path = command_path(app, level);
        const std::string where = path.empty() ? "" : path + ": ";
        // After -- the words are plain arguments, whatever they look like.
        if (word == "--") return std::nullopt;
        if (value_follows) {
            value_follows = false;
            continue;
        }
        // No subcommands below means this is the command that runs. Only options are checked here;
        // other words are its arguments and are left to the parser.
        if (subs.empty()) {
            if (!looks_like_option(word)) continue;
            // -ofile and -qo are a short option with its value or more short options after it.
            const bool is_short = word[1] != '-';
            const auto eq = word.find('=');
            // Cut down to the name alone: -ofile gives -o, and --rate=8000 gives --rate.
            const std::string bare = is_short ? word.substr(0, 2) : word.substr(0, eq);
            // True for -ofile and --rate=8000, whose next word is then judged by itself; false for
            // a lone -o.
            const bool value_attached = is_short ? word.size() > 2 : eq != std::string::npos;
            // A flag has type size 0, and an option whose value may be omitted has a minimum of 0;
            // neither makes the next word be skipped.
            if (const CLI::Option* known = option_named(*level, bare)) {
                // A value of its own may follow, and may begin with a dash (-o -, --gain -3).
                value_follows = !value_attached && known->get_type_size() != 0 && known->get_expected_min() > 0;
                continue;
            }
            std::string text = "tuneblk: " + where + "unknown option " + quoted(bare);
            if (const auto near = closest_name(bare, option_names(*level))) text += " (did you mean " + quoted(*near) + "?)";
            return text + "\n" + try_help_line(path);
        }
        if (word.empty()) return std::nullopt;
        if (word[0] == '-') {
            const std::string bare = word.substr(0, word.find('='));
            const auto names = option_names(*level);
            if (std::find(names.begin(), names.end(), bare) != names.end()) continue;
            std::string text = "tuneblk: " + where + "unknown option " + quoted(bare);
            if (const auto near = closest_name(bare, names)) text += " (did you mean " + quoted(*near) + "?)";
            return text + "\n" + try_help_line(path);
        }
        std::vector<std::string> names;
        const CLI::App* next = nullptr;
        // Runs through all subcommands even after a match, since names has to be complete for the
        // suggestion.
        for (const CLI::App* sub : subs) {
            names.push_back(sub->get_name());
            if (sub->get_name() == word) next = sub;
        }
        // Going down a level changes what the next words are compared with and the path shown in
        // messages.
        if (next) {
            level = next;
            continue;
        }
        std::string text = "tuneblk: " + where + "unknown command " + quoted(word);
        if (const auto near = closest_name(word, names)) text += " (did you mean " + quoted(*near) + "?)";
        return text + "\n" + try_help_line(path);
    }
    return std::nullopt;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    // Flags take no value, so nothing is shown after their names.
    if (opt->get_type_size() == 0) return {};
    // CLI11's type name is TYPE or TYPE:CHECK.
    const std::string type = opt->get_type_name();
    // A type name of DB:-60 to 60 on an option without a default is shown as DB (-60 to 60); a
    // required option gets "; required" after its range.
    const auto colon = type.find(':');
    std::string out = " " + type.substr(0, colon);
    std::string notes = colon == std::string::npos ? "" : type.substr(colon + 1);
    // A required option's value is the user's; an empty list has no default worth showing.
    const std::string def = opt->get_default_str();
    if (!opt->get_required() && !def.empty() && def != "[]") notes += (notes.empty() ? "" : "; ") + ("default " + def);
    if (opt->get_required()) notes += (notes.empty() ? "" : "; ") + std::string("required");
    if (!notes.empty()) out += " (" + notes + ")";
    return out;
}

// Tries the most specific wording first: leftover words, then a failed conversion, then CLI11's
// own message. Each later stage runs only while text is still empty.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& e) {
    const CLI::App* command = failed_command(app);
    const std::string path = command_path(app, command);
    const std::string who = path.empty() ? "" : path + ": ";
    std::string text;
    if (const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&e)) {
        (void)extras;
        bool after_unknown_option = false;
        // For --foo 3 bar with --foo unknown, --foo is reported, 3 is passed over as its value,
        // and bar is reported as unexpected, because the skip covers one word only.
        for (const auto& word : command->remaining()) {
            std::string line;
            const bool is_option = !word.empty() && word[0] == '-' && word.size() > 1;
            // The value of an unknown option is no fault of its own.
            if (!is_option && after_unknown_option) {
                after_unknown_option = false;
                continue;
            }
            after_unknown_option = is_option;
            const std::string bare_word = word.substr(0, word.find('='));
            if (!word.empty() && word[0] == '-' && word.size() > 1) {
                line = "unknown option " + quoted(bare_word);
                if (const auto near = closest_name(bare_word, option_names(*command)))
                    line += " (did you mean " + quoted(*near) + "?)";
            } else {
                line = "unexpected argument " + quoted(word);
            }
            text += "tuneblk: " + who + line + "\n";
        }
    }
    if (text.empty() && dynamic_cast<const CLI::ConversionError*>(&e)) {
        // CLI11 says "Could not convert: --steps = -1"; say what the option takes instead.
        const std::string what = e.what();
        const auto colon = what.find(": ");
        const auto eq = what.find(" = ");
        // Both separators must be there in this order; if CLI11 words the error differently, text
        // stays empty and the last stage prints its message as it is.
        if (colon != std::string::npos && eq != std::string::npos && eq > colon) {
            const std::string name = what.substr(colon + 2, eq - colon - 2);
            const std::string value = what.substr(eq + 3);
            const CLI::Option* o = option_named(*command, name);
            // The message may name the option without dashes, so a second look is made with them
            // added.
            if (!o) o = option_named(*command, "--" + name);
            const std::string type_name = o ? o->get_type_name() : "";
            // For --steps = -1 the type is UINT and the rest of the type name is the range, so the
            // line says that '-1' is not a whole number, with the range in brackets. Without a
            // range, UINT reads as 0 or more.
            const std::string type = type_name.substr(0, type_name.find(':'));
            const auto check = type_name.find(':');
            const std::string range = check == std::string::npos ? "" : " (" + type_name.substr(check + 1) + ")";
            const std::string takes = type == "UINT"  ? (range.empty() ? "a whole number, 0 or more" : "a whole number" + range)
                                      : type == "INT" ? "a whole number" + range
                                      : type == "FLOAT" ? "a number" + range
                                                        : "a value of another kind";
            text = "tuneblk: " + who + (o ? o->get_name() : name) + ": " + quoted(value) + " is not " + takes + "\n";
        }
    }
    // Reached for every other kind of error, and for the two above when they produced no line.
    if (text.empty()) {
        std::string what = e.what();
        if (what == "A subcommand is required") what = "no command given";
        text = "tuneblk: " + who + what + "\n";
    }
    // The hint names the deepest command that was parsed, so the help it points to is the one that
    // lists the options in question.
    return text + try_help_line(path);
}

}  // namespace tuneblk

// Command-line conventions every tuneblk command shares: each message begins "tuneblk:", a word
// that is not understood comes back with the closest name, ranges read in plain numbers.
#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/closest_name.h"

namespace tuneblk {

using base::closest_name;

// A number from lo to hi; its complaint reads "--tail: 70 is not in 0 to 60".
CLI::Validator plain_range(double lo, double hi);
// A number above zero.
CLI::Validator above_zero();
// One of names; its complaint names them and the closest one:
// "--mode: 'percusive' is not one of melodic, percussive, auto (did you mean 'percussive'?)".
CLI::Validator one_of(const std::vector<std::string>& names);
// A number above zero and at most hi: "--seconds: inf is not above 0 and at most 86400".
CLI::Validator above_zero_up_to(double hi);
// The longest --seconds: a day, as the longest key script.
inline constexpr double kMaxSeconds = 86'400;

// A number for messages: integers without a decimal point, others as %g.
std::string plain_number(double value);

// The lines of a usage error, each beginning "tuneblk:", when a word of argv names no command of
// app ("unknown command 'inf' (did you mean 'info'?)") or no option of the command it follows.
std::optional<std::string> unknown_command(const CLI::App& app, int argc, const char* const* argv);

// --help's option column: "--rate UINT (8000 to 384000; default 49716)".
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* opt) const override;
};

// The one or two lines of a usage error, each beginning "tuneblk:", for the (sub)command that
// failed to parse.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& e);

}  // namespace tuneblk

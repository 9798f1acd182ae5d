// The request script of `tuneblk trace`: items `STEP:REQ` separated by ';', spaces ignored.
//   init | init=B            request 0 with the loaded block (init byte B, default 0)
//   start=T | start=T,VB     request 1 (tune byte T, voice base VB, default 0)
//   stop=T  stopall  check=T request 4, 3, 5
//   vol=V,X  freq=V,F        request 6, 7
//   req=C                    raw code C, all-zero arguments (code 0 names the loaded block)
// Numbers are decimal or 0x-hex.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/music_driver.h"

namespace tuneblk {

struct ScriptItem {
    std::uint32_t step = 0;
    std::string name;                  // as the trace prints it: init, start, ..., req
    std::vector<std::uint32_t> args;   // as the trace prints them
    driver::DriverRequest request;     // block address left for the runner to fill in
    bool is_update = false;            // req=2: an update, which has no line
};

// A script item that cannot be understood; what() says which item (1-based) and why.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The items in the order they run: by step, and in their written order within a step.
std::vector<ScriptItem> parse_trace_script(std::string_view script);

extern const char* const kTraceScriptHelp;

}  // namespace tuneblk

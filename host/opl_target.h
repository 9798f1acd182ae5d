// Where the driver's register writes go: --opl emulated (the default: the chip emulation alone)
// or --opl serial:DEVICE[,sync|,plain] (a chip board on a serial port as well; the emulation
// still runs beside it for the recording and the trace).
#pragma once
#include <string>
#include <string_view>

#include "host/serial_opl_encoding.h"

namespace host {

struct OplTarget {
    bool serial = false;
    std::string device;
    SerialEncoding encoding = SerialEncoding::sync;
};

// Sets error (one line) when value is not one of the forms above.
OplTarget parse_opl_target(std::string_view value, std::string& error);

}  // namespace host

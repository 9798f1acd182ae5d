/*
 * Parses the --opl value by peeling off the prefix, then the encoding, then the device. error is
 * written only on a fault, so the caller must pass it in empty; serial stays false until every
 * check has passed.
 */
#include "host/opl_target.h"

namespace host {

OplTarget parse_opl_target(std::string_view value, std::string& error) {
    OplTarget target;
    if (value == "emulated") return target;
    constexpr std::string_view kSerial = "serial:";
    if (!value.starts_with(kSerial)) {
        error = "option --opl wants emulated or serial:DEVICE[,sync|,plain], not '" + std::string(value) + "'";
        return target;
    }
    std::string_view device = value.substr(kSerial.size());
    // The last comma splits, so "serial:/dev/ttyUSB0,plain" gives /dev/ttyUSB0 and plain. Without
    // a comma the default encoding stays.
    if (const auto comma = device.rfind(','); comma != std::string_view::npos) {
        const auto encoding = serial_encoding_named(device.substr(comma + 1));
        if (!encoding) {
            error =
                "option --opl: '" + std::string(device.substr(comma + 1)) + "' is no serial encoding (sync or plain)";
            return target;
        }
        target.encoding = *encoding;
        device = device.substr(0, comma);
    }
    // Tested after the cut, so "serial:,plain" is caught too.
    if (device.empty()) {
        error = "option --opl serial: needs a device, such as serial:/dev/ttyUSB0";
        return target;
    }
    target.serial = true;
    target.device = std::string(device);
    return target;
}

}  // namespace host

// The program's name and version, as --version prints it and as the files that tuneblk and the
// web page write name their maker.
#pragma once

namespace report {

inline constexpr const char* kProgramVersion = "tuneblk 0.1.0";

}  // namespace report

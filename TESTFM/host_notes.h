// The host's one-line notes on standard error when it can tell why the tester will not find or
// play the block it was given: no block named, a Unix path or `..` in the DOS command tail, a
// host option written after the block, a file that is not there, or a file of another kind. The
// tester's own screen and messages stay as they are.
#pragma once
#include <string>
#include <vector>

#include "dos/drive_map.h"

namespace testfm {

// The notes for a command tail whose first word names the block, looked up on the drives the
// tester sees (C: the current folder, and the mounted ones) as DOS would. Every command a note
// suggests is written for a POSIX shell, with the host's own paths.
std::vector<std::string> host_tail_notes(const std::vector<std::string>& tail, const dos::DriveMap& drives);

}  // namespace testfm

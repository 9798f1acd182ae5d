// The host's one-line notes on standard error when it can tell why the tester will not find or
// play the block it was given: a Unix path in the DOS command tail, or a file of another kind.
// The tester's own screen and messages stay as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace testfm {

// The note for a command tail whose first word names the block, or nothing. A plain name (or
// one on drive C:) is looked up in the current folder, as DOS would.
std::optional<std::string> host_tail_note(const std::vector<std::string>& tail);

}  // namespace testfm

// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once
#include <cstdint>
#include <string>

namespace tuneblk {

class ProgressBar {
public:
    // total 0: unknown, only the count is shown.
    ProgressBar(std::string label, std::uint64_t total);
    ~ProgressBar();
    void update(std::uint64_t done);
    bool shown() const { return enabled_; }

private:
    std::string label_;
    std::uint64_t total_;
    bool enabled_;
    int last_percent_ = -1;
};

bool stderr_is_terminal();

}  // namespace tuneblk

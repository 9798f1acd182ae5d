// The screen as standard output: the bytes a DOS program writes, buffered and flushed at each
// line end. A terminal sees code page 437 as UTF-8; a pipe or a file gets the bytes unchanged.
#pragma once
#include <cstdint>
#include <string>

namespace host {

class ConsoleScreen {
public:
    explicit ConsoleScreen(int fd = 1);
    ~ConsoleScreen();
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    void put(std::uint8_t c);
    void flush();

private:
    int fd_;
    bool translate_;
    std::string buffer_;
};

}  // namespace host

#include "player/rig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace player {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Rig::Rig(bool with_board) : with_board_(with_board) {
    if (with_board_) chip_.attach(bus_);
}

Rig::~Rig() {
    if (with_board_) bus_.detach(chip_);
}

void Rig::load_block_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw BlockFileError(name + ": is a directory");
    std::unique_ptr<std::FILE, FileCloser> file{std::fopen(name.c_str(), "rb")};
    if (!file) throw BlockFileError(name + ": cannot open (" + std::strerror(errno) + ")");

    std::uint8_t* block = memory_.data() + block_address().linear();
    std::fill(block, block + kBlockSize, std::uint8_t{0});
    const std::size_t n = std::fread(block, 1, kMaxLoadBytes, file.get());
    if (std::ferror(file.get())) throw BlockFileError(name + ": cannot read (" + std::strerror(errno) + ")");
    if (n == 0) throw BlockFileError(name + ": file is empty");
    loaded_bytes_ = n;
}

void Rig::load_block_bytes(std::span<const std::uint8_t> bytes) {
    std::uint8_t* block = memory_.data() + block_address().linear();
    std::fill(block, block + kBlockSize, std::uint8_t{0});
    loaded_bytes_ = std::min(bytes.size(), kMaxLoadBytes);
    std::copy_n(bytes.begin(), loaded_bytes_, block);
}

bool Rig::request(driver::DriverRequest& request) { return !music_.DRIVER_ENTRY(request); }

bool Rig::init(std::uint8_t init_byte) {
    return request(driver::DriverRequest{.code = driver::kInitSound,
                                         .block_segment = block_address().seg,
                                         .block_offset = block_address().off,
                                         .init = init_byte});
}

bool Rig::start(std::uint8_t tune_byte, std::uint8_t voice_base) {
    return request(driver::DriverRequest{.code = driver::kStartTune, .tune = tune_byte, .voice_base = voice_base});
}

bool Rig::stop(std::uint8_t tune) { return request(driver::DriverRequest{.code = driver::kStopTune, .tune = tune}); }

bool Rig::stop_all() { return request(driver::DriverRequest{.code = driver::kStopTunes}); }

bool Rig::playing(std::uint8_t tune) {
    return request(driver::DriverRequest{.code = driver::kCheckTune, .tune = tune});
}

void Rig::tick() {
    clock_.advance_to(next_tick_time());
    ++ticks_;
    request(driver::DriverRequest{.code = driver::kUpdateTune});
}

}  // namespace player

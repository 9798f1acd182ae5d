#include "TESTFM/tester.h"

#include "inters/file_transfer.h"
#include "inters/parse.h"
#include "dos/dos.h"

namespace testfm {
namespace {

constexpr std::uint8_t kDos = 0x21;
constexpr std::uint16_t kBlockParagraphs = 0x1000;  // 64 KB
constexpr std::uint16_t kMaxFileBytes = 0xFFFF;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kRepeat = 0x80;

Tester* g_running = nullptr;

}  // namespace

Tester::Tester(TesterContext context) : ctx_(context) {
    load_tester_data(ctx_.data);
    g_running = this;
}

Tester::~Tester() {
    if (g_running == this) g_running = nullptr;
}

void Tester::print(Message message) {
    pc::Regs r;
    r.set_ah(0x09);
    r.ds = ctx_.data.seg;
    r.dx = message_offset(message);
    ctx_.ints.intr(kDos, r);
}

bool Tester::check_tune(std::uint8_t tune) {
    driver::DriverRequest req{.code = driver::kCheckTune, .tune = tune};
    return request(req);
}

void Tester::stop_tunes() {
    driver::DriverRequest req{.code = driver::kStopTunes};
    request(req);
}

void Tester::TESTER_START() {
    if (!inters::PARSE(ctx_.data, ctx_.psp)) {
        print(Message::kTailError);
        FINISH();
    }
    // From here the real-mode program moves its stack into its data segment (top at 0x3C0);
    // on the host every routine runs on the host thread's stack.
    print(Message::kBanner);

    pc::Regs alloc;
    alloc.set_ah(0x48);
    alloc.bx = kBlockParagraphs;
    ctx_.ints.intr(kDos, alloc);
    if (alloc.carry) {
        print(Message::kNoMemory);
        FINISH();
    }
    ctx_.data.set_u16(data::block_segment, alloc.ax);

    const inters::LibraryContext lib{ctx_.ints, ctx_.data};
    const auto read = inters::READ_FILE(lib, inters::data::FILE_NAME1, kMaxFileBytes, pc::FarPtr{alloc.ax, 0});
    if (!read.ok) {
        print(Message::kReadError);
        FINISH();
    }
    if (read.value == 0) {
        print(Message::kEmptyFile);
        FINISH();
    }

    driver::DriverRequest init{.code = driver::kInitSound, .block_segment = alloc.ax, .block_offset = 0, .init = 0};
    if (!request(init)) {
        print(Message::kNoBoard);
        FINISH();
    }

    ctx_.ticker.ADD_TICKER();

    // The first reading of the tunes' states: no message for what already plays.
    for (std::uint16_t n = kTuneKeys; n >= 1; --n) {
        const std::uint8_t playing = check_tune(static_cast<std::uint8_t>(n - 1)) ? 0xFF : 0;
        ctx_.data.set_u8(static_cast<std::uint16_t>(data::tune_status + kTuneKeys - n), playing);
    }
    print(Message::kPressEsc);
    keyboard_loop();
}

void Tester::poll_tunes() {
    for (std::uint16_t n = kTuneKeys; n >= 1; --n) {
        const std::uint8_t playing = check_tune(static_cast<std::uint8_t>(n - 1)) ? 0xFF : 0;
        const auto at = static_cast<std::uint16_t>(data::tune_status + kTuneKeys - n);
        if (ctx_.data.u8(at) == playing) continue;
        ctx_.data.set_u8(at, playing);
        print(playing ? Message::kTuneStarted : Message::kTuneStopped);
    }
}

int Tester::tune_byte_for_key(std::uint8_t key) const {
    for (std::uint16_t i = 0; i < 9; ++i) {
        if (ctx_.data.u8(static_cast<std::uint16_t>(data::shifted_keys + i)) == key) return i | kRepeat;
    }
    if (key >= '1' && key <= '9') return key - 0x31;
    if (key >= 'A' && key <= 'Z') return (key - 0x38) | kRepeat;
    if (key >= 'a' && key <= 'z') return key - 0x58;
    return -1;
}

void Tester::keyboard_loop() {
    for (;;) {
        poll_tunes();

        pc::Regs in;
        in.set_ah(0x06);
        in.set_dl(0xFF);
        ctx_.ints.intr(kDos, in);
        const std::uint8_t key = in.zero ? 0 : in.al();
        const int tune = tune_byte_for_key(key);
        if (tune >= 0) {
            driver::DriverRequest stop{.code = driver::kStopTune, .tune = static_cast<std::uint8_t>(tune & 0x7F)};
            request(stop);
            driver::DriverRequest start{.code = driver::kStartTune, .tune = static_cast<std::uint8_t>(tune),
                                        .voice_base = 0};
            request(start);
        } else if (key == kSpace) {
            stop_tunes();
        } else if (key == kEsc) {
            stop_tunes();
            print(Message::kDone);
            FINISH();
        }
    }
}

void Tester::TICK_ROUTINE() {
    driver::DriverRequest update{.code = driver::kUpdateTune};
    ctx_.driver.DRIVER_ENTRY(update);
}

void Tester::FINISH() {
    ctx_.ticker.REMOVE_TICKER();
    if (const std::uint16_t seg = block_segment(); seg != 0) {
        pc::Regs free_block;
        free_block.set_ah(0x49);
        free_block.es = seg;
        ctx_.ints.intr(kDos, free_block);
    }
    ctx_.vmode.RESMODE();
    pc::Regs exit;
    exit.ax = 0x4C00;
    ctx_.ints.intr(kDos, exit);
    // DOS does not come back from its terminate request.
    throw dos::ProgramTerminated{0};
}

void Tester::BREAK_EXIT() {
    if (ctx_.driver.cold_started()) stop_tunes();
    FINISH();
}

}  // namespace testfm

// Bound by name into the ticker's handler.
void TICK_ROUTINE() {
    if (testfm::g_running) testfm::g_running->TICK_ROUTINE();
}

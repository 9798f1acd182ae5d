#include <gtest/gtest.h>

#include "dos_test_machine.h"

namespace {

using dos_test::DosMachine;

TEST(DosConsole, PrintStringUpToTheDollar) {
    DosMachine m;
    m.put_string({0x5000, 0x10}, "Tune started.\r\n$ignored");
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = 0x5000;
    r.dx = 0x10;
    m.dos.int21(r);
    EXPECT_EQ(m.console.out, "Tune started.\r\n");
    EXPECT_FALSE(r.carry);
}

TEST(DosConsole, DirectConsoleInputWithoutWaitingAndOutput) {
    DosMachine m;
    m.console.keys = {'a', 0, 0x48};
    auto input = [&] {
        pc::Regs r;
        r.ax = 0x0600;
        r.dx = 0x00FF;
        m.dos.int21(r);
        return std::pair<bool, std::uint8_t>{r.zero, r.al()};
    };
    EXPECT_EQ(input(), (std::pair<bool, std::uint8_t>{false, 'a'}));
    EXPECT_EQ(input(), (std::pair<bool, std::uint8_t>{false, 0}));
    EXPECT_EQ(input(), (std::pair<bool, std::uint8_t>{false, 0x48}));
    EXPECT_EQ(input(), (std::pair<bool, std::uint8_t>{true, 0})) << "no key: ZF set";

    pc::Regs out;
    out.ax = 0x0600;
    out.dx = 'Z';
    m.dos.int21(out);
    pc::Regs handle_write;
    handle_write.ax = 0x4000;
    handle_write.bx = 1;
    handle_write.cx = 2;
    m.put_string({0x5000, 0}, "ok");
    handle_write.ds = 0x5000;
    m.dos.int21(handle_write);
    EXPECT_EQ(m.console.out, "Zok");
}

TEST(DosServices, InterruptVectorsLiveInTheTableAtZero) {
    DosMachine m;
    pc::Regs set;
    set.ax = 0x2508;
    set.ds = 0x1234;
    set.dx = 0x5678;
    m.dos.int21(set);
    EXPECT_EQ(m.mem.read16({0, 0x20}), 0x5678);
    EXPECT_EQ(m.mem.read16({0, 0x22}), 0x1234);
    m.mem.write16({0, 0x24}, 0xFEA5);
    m.mem.write16({0, 0x26}, 0xF000);
    pc::Regs get;
    get.ax = 0x3509;
    m.dos.int21(get);
    EXPECT_EQ(get.es, 0xF000);
    EXPECT_EQ(get.bx, 0xFEA5);
}

TEST(DosServices, TerminateCarriesTheExitCodeAndUnknownFunctionsFail) {
    DosMachine m;
    pc::Regs quit;
    quit.ax = 0x4C03;
    try {
        m.dos.int21(quit);
        FAIL() << "terminate returned";
    } catch (const dos::ProgramTerminated& t) {
        EXPECT_EQ(t.exit_code, 3);
    }
    pc::Regs unknown;
    unknown.ax = 0x6C00;
    m.dos.int21(unknown);
    EXPECT_TRUE(unknown.carry);
    EXPECT_EQ(unknown.ax, pc::dos_error::kInvalidFunction);
}

}  // namespace

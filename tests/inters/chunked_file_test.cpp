/*
 * Checks READ_BIGFILE and WRITE_BIGFILE, which move a 32-bit count of bytes between a file and
 * real-mode memory in DOS requests of at most 0x8000 bytes. Each test stores a file name in the
 * data segment through name(), runs a routine over the intercepted interrupts, then checks the
 * result, the number of requests and the bytes moved. The request counters and fault settings last
 * for a whole test, so a step that counts afresh has to clear the counters first.
 */
#include "file_routines_fixture.h"

namespace {

using inters_test::FileRoutines;
namespace err = pc::dos_error;

TEST_F(FileRoutines, ReadBigFileRequestsChunksOfAtMost0x8000) {
    struct Case {
        std::size_t file;
        std::uint32_t count;
        std::uint32_t read;
        int requests;
    };
    // A read that comes back short ends the loop: the 0x9000 file gives 0x8000, then 0x1000, and
    // stops after two requests. Reaching the count ends it too, so a count of 0 sends no read,
    // though the file is still opened and closed once.
    for (const Case& c : std::vector<Case>{
             {0x20000, 0, 0, 0},
             {0x20000, 0x8000, 0x8000, 1},
             {0x20000, 0x18000, 0x18000, 3},
             {0x18000, 0x18000, 0x18000, 3},
             {0x10000, 0x18000, 0x10000, 3},  // a multiple of 0x8000: one more request that reads nothing
             {0x9000, 0x18000, 0x9000, 2},
             {0, 0x18000, 0, 1},
             {0x18001, 0x18001, 0x18001, 4},
         }) {
        SCOPED_TRACE(std::to_string(c.file) + " / " + std::to_string(c.count));
        const std::string bytes = dos_test::pattern_bytes(c.file, static_cast<unsigned>(c.file));
        m.drive_c.write("BIG.BIN", bytes);
        ints.calls.clear();
        const inters::Result32 r = inters::READ_BIGFILE(ctx, name("BIG.BIN"), {kBlockSegment, 0}, c.count);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, c.read);
        EXPECT_EQ(reads(), c.requests);
        EXPECT_EQ(opens(), 1);
        EXPECT_EQ(closes(), 1);
        EXPECT_EQ(memory({kBlockSegment, 0}, c.read), bytes.substr(0, c.read));
    }
}

TEST_F(FileRoutines, ADenormalisedDestinationLandsAtTheSameLinearAddress) {
    const std::string bytes = dos_test::pattern_bytes(0x12345);
    m.drive_c.write("BIG.BIN", bytes);
    const pc::FarPtr dest{0x2000, 0x1234};  // linear 0x21234, normalised 0x2123:0004
    // The 0x12345 bytes are more than one segment holds, so the transfer has to carry into the
    // segment part as it goes. The zero bytes checked on both sides show that nothing spilled
    // over.
    const inters::Result32 r = inters::READ_BIGFILE(ctx, name("BIG.BIN"), dest, 0x20000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 0x12345u);
    EXPECT_EQ(m.bytes_at(0x21234, 0x12345), bytes);
    EXPECT_EQ(m.mem.read_linear(0x21233), 0);
    EXPECT_EQ(m.mem.read_linear(0x21234 + 0x12345), 0);

    m.dos.files().close_all();
    const inters::Result32 w = inters::WRITE_BIGFILE(ctx, name("COPY.BIN"), dest, 0x12345);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.value, 0x12345u);
    EXPECT_EQ(m.drive_c.read("COPY.BIN"), bytes);
}

TEST_F(FileRoutines, ReadBigFileFailures) {
    const inters::Result32 missing = inters::READ_BIGFILE(ctx, name("NONE.BIN"), {kBlockSegment, 0}, 0x18000);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, err::kFileNotFound);
    EXPECT_EQ(closes(), 0);

    m.drive_c.write("BIG.BIN", dos_test::pattern_bytes(0x20000));
    // Two full requests succeed before the third fails, so value is 2 * 0x8000 = 0x10000 and the
    // DOS code is in error. After a failed open, as above, value holds the code instead.
    ints.fail_function = 0x3F;
    ints.fail_on_call = 3;
    ints.fail_error = err::kReadFault;
    const inters::Result32 r = inters::READ_BIGFILE(ctx, name("BIG.BIN"), {kBlockSegment, 0}, 0x20000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, 0x10000u) << "the bytes of the requests before the failed one";
    EXPECT_EQ(r.error, err::kReadFault);
    EXPECT_EQ(closes(), 1);
}

TEST_F(FileRoutines, WriteBigFile) {
    m.drive_c.write("OUT.BIN", "old");
    const inters::Result32 empty = inters::WRITE_BIGFILE(ctx, name("OUT.BIN"), {kBlockSegment, 0}, 0);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, 0u);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(m.drive_c.read("OUT.BIN"), "") << "count 0 leaves an empty file";

    const std::string bytes = dos_test::pattern_bytes(0x18000);
    m.put_bytes(pc::FarPtr{kBlockSegment, 0}.linear(), bytes);
    const inters::Result32 r = inters::WRITE_BIGFILE(ctx, name("OUT.BIN"), {kBlockSegment, 0}, 0x18000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 0x18000u);
    EXPECT_EQ(writes(), 3);
    EXPECT_EQ(m.drive_c.read("OUT.BIN"), bytes);

    // A full disk: a short write ends the transfer with success and the shorter count.
    ints.calls.clear();
    ints.short_write_function = 0x40;
    ints.short_write_to = 0x100;
    const inters::Result32 full = inters::WRITE_BIGFILE(ctx, name("OUT.BIN"), {kBlockSegment, 0}, 0x18000);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.value, 0x100u);
    EXPECT_EQ(writes(), 1);

    const inters::Result32 no_dir = inters::WRITE_BIGFILE(ctx, name("NODIR\\OUT.BIN"), {kBlockSegment, 0}, 1);
    EXPECT_FALSE(no_dir.ok);
    EXPECT_EQ(no_dir.value, err::kPathNotFound);
    // The failed open leaves no handle behind, and neither do the earlier writes, the short one
    // included.
    EXPECT_EQ(m.dos.files().open_count(), 0);
}

}  // namespace

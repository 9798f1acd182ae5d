#include "file_routines_fixture.h"

namespace {

using inters_test::FileRoutines;
namespace data = inters::data;
namespace err = pc::dos_error;

TEST_F(FileRoutines, ReadingA0x9000ByteFileInBlocks) {
    const std::string bytes = dos_test::pattern_bytes(0x9000);
    m.drive_c.write("F.BIN", bytes);
    const pc::FarPtr dest{0x2000, 0x0025};  // normalised to 2002:0005
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), dest, 0x10000).ok);
    EXPECT_EQ(d.u32(data::BLOCK_TOTAL), 0x10000u);
    EXPECT_EQ(d.far(data::BLOCK_ADDR), (pc::FarPtr{0x2002, 0x0005}));

    const inters::Result16 first = inters::READ_BLOCKFILE(ctx);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, 0x8000);
    EXPECT_EQ(d.far(data::BLOCK_ADDR), (pc::FarPtr{0x2802, 0x0005}));
    const inters::Result16 second = inters::READ_BLOCKFILE(ctx);
    EXPECT_EQ(second.value, 0x1000);
    EXPECT_EQ(d.far(data::BLOCK_ADDR), (pc::FarPtr{0x2802, 0x0005})) << "the last block stays where it began";
    EXPECT_EQ(d.u32(data::BLOCK_LEFT), 0x7000u);
    const inters::Result16 third = inters::READ_BLOCKFILE(ctx);
    EXPECT_TRUE(third.ok);
    EXPECT_EQ(third.value, 0);
    EXPECT_EQ(reads(), 3);
    EXPECT_EQ(memory(dest, 0x9000), bytes);

    const inters::Result32 closed = inters::CLOSE_BLOCKFILE(ctx);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, 0x9000u);
    EXPECT_EQ(d.u32(data::BLOCK_LEFT), 0x9000u);
    EXPECT_EQ(m.dos.files().open_count(), 0);
}

TEST_F(FileRoutines, AnExhaustedCountAsksDosNothing) {
    m.drive_c.write("F.BIN", dos_test::pattern_bytes(0x10000));
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 0x8000).ok);
    EXPECT_EQ(inters::READ_BLOCKFILE(ctx).value, 0x8000);
    for (int i = 0; i < 3; ++i) {
        const inters::Result16 r = inters::READ_BLOCKFILE(ctx);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, 0);
    }
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(inters::CLOSE_BLOCKFILE(ctx).value, 0x8000u);
}

TEST_F(FileRoutines, WritingInBlocks) {
    const std::string bytes = dos_test::pattern_bytes(0x9000);
    m.put_bytes(pc::FarPtr{kBlockSegment, 0}.linear(), bytes);
    ASSERT_TRUE(inters::CREATE_BLOCKFILE(ctx, name("OUT.BIN"), {kBlockSegment, 0}, 0x9000).ok);
    EXPECT_EQ(inters::WRITE_BLOCKFILE(ctx).value, 0x8000);
    EXPECT_EQ(inters::WRITE_BLOCKFILE(ctx).value, 0x1000);
    EXPECT_EQ(inters::WRITE_BLOCKFILE(ctx).value, 0);
    const inters::Result32 closed = inters::CLOSE_BLOCKFILE(ctx);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, 0x9000u);
    EXPECT_EQ(m.drive_c.read("OUT.BIN"), bytes);
}

TEST_F(FileRoutines, FailuresLeaveTheBlockStateAsItWas) {
    m.drive_c.write("F.BIN", dos_test::pattern_bytes(0x10000));
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 0x10000).ok);
    const std::uint16_t handle = d.u16(data::FILE_HANDLE);

    // An open that fails changes nothing: the transfer goes on.
    const inters::Result16 missing = inters::OPEN_BLOCKFILE(ctx, name("NONE.BIN"), {0x3000, 0}, 5);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, err::kFileNotFound);
    EXPECT_EQ(d.u16(data::FILE_HANDLE), handle);
    EXPECT_EQ(d.u32(data::BLOCK_TOTAL), 0x10000u);

    ints.fail_function = 0x3F;
    ints.fail_on_call = 1;
    ints.fail_error = err::kReadFault;
    const inters::Result16 failed = inters::READ_BLOCKFILE(ctx);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, err::kReadFault);
    EXPECT_EQ(d.u32(data::BLOCK_LEFT), 0x10000u);
    EXPECT_EQ(d.far(data::BLOCK_ADDR), (pc::FarPtr{kBlockSegment, 0}));
    EXPECT_EQ(m.dos.files().open_count(), 1) << "the file stays open for the caller to close";

    EXPECT_EQ(inters::READ_BLOCKFILE(ctx).value, 0x8000);
    EXPECT_EQ(inters::CLOSE_BLOCKFILE(ctx).value, 0x8000u);
}

TEST_F(FileRoutines, BlockRoutinesLetGoOnceAnotherRoutineTakesTheHandle) {
    m.drive_c.write("F.BIN", dos_test::pattern_bytes(0x10000));
    m.drive_c.write("OTHER.BIN", "other");
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 0x10000).ok);
    EXPECT_EQ(inters::READ_BLOCKFILE(ctx).value, 0x8000);
    ASSERT_TRUE(inters::READ_FILE(ctx, name("OTHER.BIN"), 100, {0x4000, 0}).ok);

    ints.calls.clear();
    for (const inters::Result16 r : {inters::READ_BLOCKFILE(ctx), inters::WRITE_BLOCKFILE(ctx)}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, err::kInvalidHandle);
    }
    const inters::Result32 closed = inters::CLOSE_BLOCKFILE(ctx);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, err::kInvalidHandle);
    EXPECT_EQ(closed.value, 0x8000u) << "still the count the transfer moved";
    EXPECT_TRUE(ints.calls.empty()) << "nothing reaches the file FILE_HANDLE now names";

    // Even when DOS hands the same handle number out again.
    m.dos.files().close_all();
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 0x10000).ok);
    ASSERT_TRUE(inters::CLOSE_BLOCKFILE(ctx).ok);
    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 0x10000).ok);
    const std::uint16_t block_handle = d.u16(data::FILE_HANDLE);
    ASSERT_TRUE(inters::CLOSE_BLOCKFILE(ctx).ok);
    ASSERT_TRUE(inters::GET_DATETIME_FILE(ctx, name("OTHER.BIN")).ok);
    EXPECT_EQ(d.u16(data::FILE_HANDLE), block_handle);
    EXPECT_EQ(inters::READ_BLOCKFILE(ctx).value, err::kInvalidHandle);
    EXPECT_EQ(inters::CLOSE_BLOCKFILE(ctx).error, err::kInvalidHandle);
}

}  // namespace

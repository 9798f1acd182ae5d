/*
 * Runs READ_FILE and WRITE_FILE against an emulated DOS with a drive C and checks three things
 * after a call: the result, the bytes moved and the handles left open. A Result16 holds the byte
 * count when ok is true and the DOS error code when it is false, so ok has to be looked at first.
 */
#include "file_routines_fixture.h"

namespace {

using inters_test::FileRoutines;
namespace data = inters::data;
namespace err = pc::dos_error;

TEST_F(FileRoutines, ReadFileAsTheTesterUsesIt) {
    struct Case {
        std::size_t length;
        std::uint16_t read;
    };
    // The request is for 0xFFFF bytes, so longer files are cut there and still succeed: 70000
    // gives 0xFFFF, not the 4464 that a length wrapped to 16 bits would give.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {0xFFFF, 0xFFFF}, {0x10000, 0xFFFF}, {70000, 0xFFFF}}) {
        SCOPED_TRACE(c.length);
        const std::string bytes = dos_test::pattern_bytes(c.length, static_cast<unsigned>(c.length));
        m.drive_c.write("TUNE.BLK", bytes);
        const inters::Result16 r = inters::READ_FILE(ctx, name("TUNE.BLK"), 0xFFFF, {kBlockSegment, 0});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, c.read);
        EXPECT_EQ(memory({kBlockSegment, 0}, c.read), bytes.substr(0, c.read));
        EXPECT_EQ(m.dos.files().open_count(), 0) << "closed again";
    }
    EXPECT_EQ(reads(), 5) << "one request each";
}

TEST_F(FileRoutines, ReadFileFailuresCarryTheDosError) {
    m.drive_c.mkdir("music");
    struct Case {
        std::string name;
        std::uint16_t error;
    };
    // These fail at the open, before any read. MUSIC is the directory made above, found whatever
    // its case.
    for (const Case& c : std::vector<Case>{{"MISSING.BLK", err::kFileNotFound},
                                           {"NODIR\\TUNE.BLK", err::kPathNotFound},
                                           {"MUSIC", err::kAccessDenied},
                                           {"F:TUNE.BLK", err::kPathNotFound}}) {
        SCOPED_TRACE(c.name);
        const inters::Result16 r = inters::READ_FILE(ctx, name(c.name), 0xFFFF, {kBlockSegment, 0});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, c.error);
    }
    EXPECT_EQ(closes(), 0) << "nothing was opened";

    // A failed read is reported after the file is closed.
    m.drive_c.write("TUNE.BLK", "data");
    // 3Fh is the DOS read from a handle, so the open succeeds first and leaves a handle that must
    // be closed.
    ints.fail_function = 0x3F;
    ints.fail_on_call = 1;
    ints.fail_error = err::kReadFault;
    const inters::Result16 r = inters::READ_FILE(ctx, name("tune.blk"), 0xFFFF, {kBlockSegment, 0});
    EXPECT_FALSE(r.ok);
    // The close that follows must not replace the read's error code.
    EXPECT_EQ(r.value, err::kReadFault);
    EXPECT_EQ(closes(), 1);
    EXPECT_EQ(m.dos.files().open_count(), 0);
}

TEST_F(FileRoutines, ReadFileHandsTheDestinationToDosUnchanged) {
    const std::string bytes = dos_test::pattern_bytes(300);
    m.drive_c.write("F.BIN", bytes);
    // The offset is not zero so that losing it would show: the bytes belong at linear 0x20123, not
    // 0x20000.
    const pc::FarPtr dest{0x2000, 0x0123};
    ASSERT_TRUE(inters::READ_FILE(ctx, name("F.BIN"), 300, dest).ok);
    EXPECT_EQ(memory(dest, 300), bytes);
    // The variable keeps the handle's number after the call.
    EXPECT_EQ(d.u16(data::FILE_HANDLE), dos::DosFiles::kFirstFileHandle);
}

TEST_F(FileRoutines, WriteFileCreatesOrCutsTheFile) {
    m.drive_c.write("OUT.BIN", "previous contents");
    // A count of zero is a success too, and the 17 old bytes are gone.
    const inters::Result16 empty = inters::WRITE_FILE(ctx, name("OUT.BIN"), {kBlockSegment, 0}, 0);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, 0);
    EXPECT_EQ(m.drive_c.read("OUT.BIN"), "");

    const std::string bytes = dos_test::pattern_bytes(0xFFFF);
    m.put_bytes(pc::FarPtr{kBlockSegment, 0}.linear(), bytes);
    const inters::Result16 full = inters::WRITE_FILE(ctx, name("out.bin"), {kBlockSegment, 0}, 0xFFFF);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.value, 0xFFFF);
    EXPECT_EQ(m.drive_c.read("OUT.BIN"), bytes);

    const inters::Result16 no_dir = inters::WRITE_FILE(ctx, name("NODIR\\OUT.BIN"), {kBlockSegment, 0}, 1);
    EXPECT_FALSE(no_dir.ok);
    EXPECT_EQ(no_dir.value, err::kPathNotFound);
    EXPECT_EQ(m.dos.files().open_count(), 0);
}

}  // namespace

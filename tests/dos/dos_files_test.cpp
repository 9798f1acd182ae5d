#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_test_machine.h"
#include "dos/dos_search.h"

namespace {

using dos_test::DosMachine;
using dos_test::TempDir;
namespace err = pc::dos_error;

constexpr pc::FarPtr kName{0x5000, 0};
constexpr pc::FarPtr kBuffer{0x6000, 0};

class DosFiles : public ::testing::Test {
protected:
    DosMachine m;

    pc::Regs call(std::uint16_t ax, const std::string& name = {}, std::uint16_t cx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.cx = cx;
        m.put_string(kName, name);
        r.ds = kName.seg;
        r.dx = kName.off;
        m.dos.int21(r);
        return r;
    }
    pc::Regs on_handle(std::uint8_t function, std::uint16_t handle, std::uint16_t cx = 0, pc::FarPtr at = kBuffer) {
        pc::Regs r;
        r.set_ah(function);
        r.bx = handle;
        r.cx = cx;
        r.ds = at.seg;
        r.dx = at.off;
        m.dos.int21(r);
        return r;
    }
    // The DOS error of opening `name` for reading, 0 if it opened (and was closed again).
    std::uint16_t open_error(const std::string& name) {
        const pc::Regs r = call(0x3D00, name);
        if (!r.carry) on_handle(0x3E, r.ax);
        return r.carry ? r.ax : 0;
    }
    std::string read_all(const std::string& name, std::uint16_t max = 0x1000) {
        const pc::Regs opened = call(0x3D00, name);
        EXPECT_FALSE(opened.carry) << name;
        const pc::Regs got = on_handle(0x3F, opened.ax, max);
        on_handle(0x3E, opened.ax);
        return m.bytes_at(kBuffer.linear(), got.ax);
    }
};

TEST_F(DosFiles, CreateWriteReadBack) {
    m.put_bytes(kBuffer.linear(), "hello, dos");
    const pc::Regs created = call(0x3C00, "OUT.TXT");
    ASSERT_FALSE(created.carry);
    EXPECT_EQ(created.ax, dos::DosFiles::kFirstFileHandle);
    EXPECT_EQ(on_handle(0x40, created.ax, 10).ax, 10);
    EXPECT_FALSE(on_handle(0x3E, created.ax).carry);
    EXPECT_EQ(m.drive_c.read("OUT.TXT"), "hello, dos");
    EXPECT_EQ(read_all("out.txt"), "hello, dos");
    EXPECT_EQ(m.dos.files().open_count(), 0);
}

TEST_F(DosFiles, NamesMatchHostFilesIgnoringCaseAndEitherSeparator) {
    m.drive_c.write("Music/Tunes/Demo.Blk", "demo");
    for (const char* name : {"MUSIC\\TUNES\\DEMO.BLK", "c:\\music\\tunes\\demo.blk", "C:music/TUNES/demo.BLK",
                             "\\MUSIC\\.\\TUNES\\..\\TUNES\\DEMO.BLK"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_all(name), "demo");
    }
    // An exact spelling wins over one that only matches ignoring case.
    m.drive_c.write("Music/Tunes/DEMO.BLK", "upper");
    EXPECT_EQ(read_all("MUSIC\\TUNES\\DEMO.BLK"), "upper");
    EXPECT_EQ(read_all("MUSIC\\TUNES\\Demo.Blk"), "demo");
}

TEST_F(DosFiles, CreateReusesTheHostSpellingOfAnExistingFile) {
    m.drive_c.write("Song.Txt", "old contents");
    const pc::Regs created = call(0x3C00, "SONG.TXT");
    ASSERT_FALSE(created.carry);
    on_handle(0x3E, created.ax);
    EXPECT_EQ(m.drive_c.read("Song.Txt"), "") << "cut to length 0";
    EXPECT_FALSE(std::filesystem::exists(m.drive_c / "SONG.TXT"));
}

TEST_F(DosFiles, MountedDrives) {
    TempDir other;
    other.write("Data/File.Bin", "on d");
    ASSERT_TRUE(m.dos.drives().mount('d', other.path()));
    EXPECT_EQ(read_all("D:\\DATA\\FILE.BIN"), "on d");
    EXPECT_EQ(open_error("E:\\FILE.BIN"), err::kPathNotFound) << "no drive E:";
    EXPECT_FALSE(m.dos.drives().mount('F', other / "missing"));

    const auto mount = dos::parse_mount_spec("d:/some/dir");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->drive, 'D');
    EXPECT_EQ(mount->dir, "/some/dir");
    EXPECT_FALSE(dos::parse_mount_spec("dd:/x"));
    EXPECT_FALSE(dos::parse_mount_spec("1:/x"));
    EXPECT_FALSE(dos::parse_mount_spec("D:"));
}

TEST_F(DosFiles, LinksLeadingOutOfADriveAreNotFollowed) {
    TempDir outside;
    outside.write("secret.txt", "outside");
    outside.write("dir/inner.txt", "outside too");
    m.drive_c.write("inside.txt", "inside");
    m.drive_c.write("sub/keep.txt", "kept");
    namespace fs = std::filesystem;
    fs::create_symlink(outside / "secret.txt", m.drive_c / "out.txt");
    fs::create_symlink(outside / "dir", m.drive_c / "outdir");
    fs::create_symlink(outside / "new.txt", m.drive_c / "made.txt");  // dangling, leads out
    fs::create_symlink(m.drive_c / "inside.txt", m.drive_c / "in.txt");
    fs::create_symlink("../inside.txt", m.drive_c / "sub" / "up.txt");
    EXPECT_EQ(open_error("OUT.TXT"), err::kAccessDenied);
    EXPECT_EQ(open_error("OUTDIR\\INNER.TXT"), err::kPathNotFound);
    const pc::Regs made = call(0x3C00, "MADE.TXT");
    EXPECT_TRUE(made.carry) << "create does not follow the link out";
    EXPECT_EQ(made.ax, err::kAccessDenied);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(read_all("IN.TXT"), "inside") << "a link within the drive is followed";
    EXPECT_EQ(read_all("SUB\\UP.TXT"), "inside");
}

TEST_F(DosFiles, ErrorCodesForWhatWentWrong) {
    m.drive_c.write("sub/file.txt", "x");
    m.drive_c.write("plain.txt", "x");
    struct Case {
        std::string name;
        std::uint16_t error;
    };
    for (const Case& c : std::vector<Case>{
             {"MISSING.TXT", err::kFileNotFound},
             {"NODIR\\FILE.TXT", err::kPathNotFound},
             {"PLAIN.TXT\\FILE.TXT", err::kPathNotFound},  // a file is no directory
             {"SUB", err::kAccessDenied},                  // a directory is no file
             {"SUB\\", err::kPathNotFound},
             {"SUB\\\\FILE.TXT", err::kPathNotFound},
             {"..\\FILE.TXT", err::kPathNotFound},  // nothing above the drive's root
             {"SUB\\..\\..\\" + m.drive_c.path().filename().string() + "\\PLAIN.TXT", err::kPathNotFound},
             {"*.TXT", err::kFileNotFound},
             {"S?B\\FILE.TXT", err::kPathNotFound},
             {"", err::kPathNotFound},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_error(c.name), c.error);
    }
    EXPECT_EQ(open_error("SUB\\..\\PLAIN.TXT"), 0);
    EXPECT_EQ(call(0x3D03, "PLAIN.TXT").ax, err::kInvalidAccessCode);
    EXPECT_EQ(call(0x3C00, "NODIR\\NEW.TXT").ax, err::kPathNotFound);
    EXPECT_EQ(call(0x3C00, "SUB").ax, err::kAccessDenied);
    EXPECT_EQ(call(0x3C00, "NEW", 0x10).ax, err::kAccessDenied) << "create does not make directories";
}

TEST_F(DosFiles, AccessRightsAndHandles) {
    m.drive_c.write("ro.txt", "read only");
    std::filesystem::permissions(m.drive_c / "ro.txt", std::filesystem::perms::owner_read);
    if (::access((m.drive_c / "ro.txt").c_str(), W_OK) != 0) {  // not when the tests run as root
        EXPECT_EQ(call(0x3D01, "RO.TXT").ax, err::kAccessDenied);
        EXPECT_EQ(call(0x3C00, "RO.TXT").ax, err::kAccessDenied);
    }
    const pc::Regs reading = call(0x3D00, "RO.TXT");
    ASSERT_FALSE(reading.carry);
    const pc::Regs write = on_handle(0x40, reading.ax, 4);
    EXPECT_TRUE(write.carry);
    EXPECT_EQ(write.ax, err::kAccessDenied);
    EXPECT_FALSE(on_handle(0x3E, reading.ax).carry);

    for (int function : {0x3E, 0x3F, 0x40, 0x42, 0x57}) {
        SCOPED_TRACE(function);
        for (std::uint16_t handle : {reading.ax, std::uint16_t{19}, std::uint16_t{20}, std::uint16_t{0xFFFF}}) {
            const pc::Regs r = on_handle(static_cast<std::uint8_t>(function), handle);
            EXPECT_TRUE(r.carry);
            EXPECT_EQ(r.ax, err::kInvalidHandle);
        }
    }
}

TEST_F(DosFiles, FifteenFilesAtOnceThenTooManyOpenFiles) {
    m.drive_c.write("f.txt", "x");
    std::vector<std::uint16_t> handles;
    for (int i = 0; i < 15; ++i) {
        const pc::Regs r = call(0x3D00, "F.TXT");
        ASSERT_FALSE(r.carry) << i;
        handles.push_back(r.ax);
    }
    EXPECT_EQ(handles.back(), 19);
    const pc::Regs more = call(0x3D00, "F.TXT");
    EXPECT_TRUE(more.carry);
    EXPECT_EQ(more.ax, err::kTooManyOpenFiles);
    on_handle(0x3E, handles[3]);
    EXPECT_EQ(call(0x3D00, "F.TXT").ax, handles[3]) << "the lowest free handle";
}

TEST_F(DosFiles, ReadsAndWritesRunOnAcrossSegmentsAtLinearAddresses) {
    const std::string data = dos_test::pattern_bytes(0x9000);
    m.drive_c.write("big.bin", data);
    const pc::Regs opened = call(0x3D00, "BIG.BIN");
    const pc::FarPtr at{0x7000, 0xF000};  // 0xF000 + 0x9000 runs past the segment's end
    const pc::Regs got = on_handle(0x3F, opened.ax, 0x9000, at);
    EXPECT_EQ(got.ax, 0x9000);
    EXPECT_EQ(m.bytes_at(at.linear(), 0x9000), data);
    // At the end of the file a read moves nothing and is no error.
    const pc::Regs at_end = on_handle(0x3F, opened.ax, 0x100, at);
    EXPECT_FALSE(at_end.carry);
    EXPECT_EQ(at_end.ax, 0);
    on_handle(0x3E, opened.ax);
}

TEST_F(DosFiles, SeekAndTheZeroByteWriteThatSetsTheLength) {
    m.drive_c.write("f.bin", "0123456789");
    const pc::Regs opened = call(0x3D02, "F.BIN");
    pc::Regs seek;
    seek.ax = 0x4202;  // from the end
    seek.bx = opened.ax;
    seek.cx = 0xFFFF;
    seek.dx = 0xFFFC;  // -4
    m.dos.int21(seek);
    ASSERT_FALSE(seek.carry);
    EXPECT_EQ(seek.ax, 6);
    EXPECT_EQ(seek.dx, 0);
    EXPECT_FALSE(on_handle(0x40, opened.ax, 0).carry);
    on_handle(0x3E, opened.ax);
    EXPECT_EQ(m.drive_c.read("f.bin"), "012345");
}

TEST_F(DosFiles, DateAndTimeOfAFile) {
    m.drive_c.write("f.bin", "x");
    const pc::Regs opened = call(0x3D02, "F.BIN");
    pc::Regs set;
    set.ax = 0x5701;
    set.bx = opened.ax;
    set.cx = (13 << 11) | (45 << 5) | (30 / 2);         // 13:45:30
    set.dx = ((2024 - 1980) << 9) | (7 << 5) | 14;    // 14 July 2024
    m.dos.int21(set);
    ASSERT_FALSE(set.carry);
    pc::Regs get;
    get.ax = 0x5700;
    get.bx = opened.ax;
    m.dos.int21(get);
    EXPECT_EQ(get.cx, set.cx);
    EXPECT_EQ(get.dx, set.dx);
    on_handle(0x3E, opened.ax);

    EXPECT_EQ(dos::pack_dos_date_time(0).date, (0 << 9) | (1 << 5) | 1) << "before 1980: the first DOS day";
}

}  // namespace

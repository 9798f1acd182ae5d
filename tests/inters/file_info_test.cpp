/*
 * Checks the routines that report a file's date, time and length and the directory search beneath
 * them. Files are made on the temporary drive C: with known stamps and sizes, and the results are
 * compared with DOS's packed formats and error codes. The search tests also follow the disk
 * transfer area (DTA), where DOS leaves the record of a match and whose address the library keeps
 * in DTA_ADDR.
 */
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "file_routines_fixture.h"

namespace {

using inters_test::FileRoutines;
namespace data = inters::data;
namespace err = pc::dos_error;

// Sets a host file's times from local time. The tm fields count years from 1900 and months from 0,
// and tm_isdst of -1 lets mktime work out daylight saving, so the hour comes back as given. A
// failed ASSERT leaves only this helper, not the calling test.
void set_local_mtime(const std::filesystem::path& p, int year, int month, int day, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    const struct utimbuf times{when, when};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST_F(FileRoutines, DateAndTimeByNameAndOfTheOpenBlockFile) {
    m.drive_c.write("F.BIN", "x");
    set_local_mtime(m.drive_c / "F.BIN", 1995, 3, 17, 21, 7, 44);
    // DOS keeps seconds in units of two, so an even 44 is stored as 22 without loss. The time
    // packs to 0xA8F6 and the date, with its year counted from 1980, to 0x1E71.
    const std::uint16_t time = (21 << 11) | (7 << 5) | (44 / 2);
    const std::uint16_t date = ((1995 - 1980) << 9) | (3 << 5) | 17;

    const inters::DateTimeResult by_name = inters::GET_DATETIME_FILE(ctx, name("f.bin"));
    EXPECT_TRUE(by_name.ok);
    EXPECT_EQ(by_name.time, time);
    EXPECT_EQ(by_name.date, date);
    EXPECT_EQ(m.dos.files().open_count(), 0);

    const inters::DateTimeResult missing = inters::GET_DATETIME_FILE(ctx, name("NONE.BIN"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, err::kFileNotFound);

    ASSERT_TRUE(inters::OPEN_BLOCKFILE(ctx, name("F.BIN"), {kBlockSegment, 0}, 1).ok);
    const inters::DateTimeResult open = inters::GET_DT_FILE(ctx);
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(open.date, date);
    inters::CLOSE_BLOCKFILE(ctx);
    // GET_DT_FILE takes no name and works on the open block file, so after the close it has no
    // valid handle to ask about.
    const inters::DateTimeResult closed = inters::GET_DT_FILE(ctx);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, err::kInvalidHandle);
}

TEST_F(FileRoutines, FileLengthThroughTheSearch) {
    m.drive_c.write("music/tune.blk", std::string(70000, 'x'));
    m.drive_c.write("music/empty.blk", "");
    m.drive_c.mkdir("music/dir.blk");
    struct Case {
        std::string name;
        bool ok;
        std::uint32_t value;
    };
    // On failure value carries the DOS error. A directory counts as not found even when its name
    // matches, and 70000 shows that the length is not cut to 16 bits.
    for (const Case& c : std::vector<Case>{{"MUSIC\\TUNE.BLK", true, 70000},
                                           {"music\\t*.*", true, 70000},
                                           {"MUSIC\\EMPTY.BLK", true, 0},
                                           {"MUSIC\\NONE.BLK", false, err::kFileNotFound},
                                           {"MUSIC\\DIR.BLK", false, err::kFileNotFound},
                                           {"MUSIC", false, err::kFileNotFound},
                                           {"NODIR\\TUNE.BLK", false, err::kPathNotFound}}) {
        SCOPED_TRACE(c.name);
        const inters::Result32 r = inters::GET_FILE_LENGTH(ctx, name(c.name));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.value, c.value);
    }
    EXPECT_EQ(d.far(data::DTA_ADDR), (pc::FarPtr{m.program.psp, 0x80})) << "the DTA over the command tail";
}

TEST_F(FileRoutines, FindFirstFileFillsTheCurrentDta) {
    m.drive_c.write("A.TXT", "abc");
    const pc::FarPtr own_dta{0x3000, 0x10};
    // Function 0x1A moves the DTA to DS:DX, so the search has to report there and not at the
    // default address in the PSP.
    pc::Regs set;
    set.ax = 0x1A00;
    set.ds = own_dta.seg;
    set.dx = own_dta.off;
    m.dos.int21(set);
    ASSERT_TRUE(inters::FIND_FIRST_FILE(ctx, name("*.TXT")).ok);
    // The matched name starts at offset 30 of the search record. The string is built with a length
    // of 6 so that the closing NUL is compared too.
    EXPECT_EQ(m.bytes_at(own_dta.plus(30).linear(), 6), std::string("A.TXT\0", 6));
    inters::FIND_DTA(ctx);
    EXPECT_EQ(d.far(data::DTA_ADDR), own_dta);
    EXPECT_EQ(inters::FIND_FIRST_FILE(ctx, name("*.NO")).value, err::kFileNotFound);
}

}  // namespace

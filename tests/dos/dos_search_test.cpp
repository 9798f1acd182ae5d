#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos_test_machine.h"
#include "dos/dos_search.h"

namespace {

using dos_test::DosMachine;
namespace err = pc::dos_error;

constexpr pc::FarPtr kName{0x5000, 0};
constexpr pc::FarPtr kDta{0x5100, 0};

class DosSearch : public ::testing::Test {
protected:
    DosMachine m;

    void SetUp() override {
        pc::Regs r;
        r.ax = 0x1A00;
        r.ds = kDta.seg;
        r.dx = kDta.off;
        m.dos.int21(r);
    }
    // Every name a search finds, in order; the error that ended it.
    std::pair<std::vector<std::string>, std::uint16_t> find_all(const std::string& pattern, std::uint16_t attributes = 0) {
        std::vector<std::string> names;
        pc::Regs r;
        r.ax = 0x4E00;
        r.cx = attributes;
        m.put_string(kName, pattern);
        r.ds = kName.seg;
        r.dx = kName.off;
        for (m.dos.int21(r); !r.carry; m.dos.int21(r)) {
            std::string name;
            for (std::uint16_t i = 0; i < 13 && m.mem.read8(kDta.plus(static_cast<std::uint16_t>(30 + i))); ++i)
                name.push_back(static_cast<char>(m.mem.read8(kDta.plus(static_cast<std::uint16_t>(30 + i)))));
            names.push_back(name);
            r = pc::Regs{};
            r.ax = 0x4F00;
        }
        return {names, r.ax};
    }
};

TEST_F(DosSearch, WildcardsMatchEightThreeNamesInNameOrder) {
    for (const char* f : {"b.blk", "A.BLK", "c.txt", "noext", "long-name-here.blk", "x.blkx", "sub/in.blk"})
        m.drive_c.write(f, "data");
    m.drive_c.mkdir("Dir.Blk");
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    for (const Case& c : std::vector<Case>{
             {"*.BLK", {"A.BLK", "B.BLK"}},
             {"*.*", {"A.BLK", "B.BLK", "C.TXT", "NOEXT"}},
             {"?.blk", {"A.BLK", "B.BLK"}},
             {"*", {"NOEXT"}},
             {"c.txt", {"C.TXT"}},
             {"SUB\\*.BLK", {"IN.BLK"}},
         }) {
        SCOPED_TRACE(c.pattern);
        const auto [names, error] = find_all(c.pattern);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(error, c.names.empty() ? err::kFileNotFound : err::kNoMoreFiles);
    }
    EXPECT_EQ(find_all("*.BLK", 0x10).first, (std::vector<std::string>{"A.BLK", "B.BLK", "DIR.BLK"}));
}

TEST_F(DosSearch, TheRecordHoldsAttributeDateAndSize) {
    m.drive_c.write("f.bin", std::string(70000, 'x'));
    ASSERT_EQ(find_all("F.BIN").first.size(), 1u);
    EXPECT_EQ(m.mem.read8(kDta.plus(21)), 0x20);
    EXPECT_EQ(m.mem.read16(kDta.plus(26)) | (std::uint32_t{m.mem.read16(kDta.plus(28))} << 16), 70000u);
    struct stat st{};
    ASSERT_EQ(::stat((m.drive_c / "f.bin").c_str(), &st), 0);
    EXPECT_EQ(m.mem.read16(kDta.plus(22)), dos::pack_dos_date_time(st.st_mtime).time);
    EXPECT_EQ(m.mem.read16(kDta.plus(24)), dos::pack_dos_date_time(st.st_mtime).date);
}

TEST_F(DosSearch, NothingFoundAndBadPaths) {
    m.drive_c.mkdir("sub");
    EXPECT_EQ(find_all("NONE.*").second, err::kFileNotFound);
    EXPECT_EQ(find_all("SUB").second, err::kFileNotFound) << "a directory is not a normal file";
    EXPECT_EQ(find_all("NODIR\\*.*").second, err::kPathNotFound);
    EXPECT_EQ(find_all("..\\*.*").second, err::kPathNotFound);
    pc::Regs stale;
    stale.ax = 0x4F00;
    m.dos.int21(stale);
    EXPECT_EQ(stale.ax, err::kNoMoreFiles);
}

TEST(DosNames, PatternsAndHostNamesInTheirElevenCharacterForm) {
    auto fcb = [](const std::optional<std::array<char, 11>>& f) { return f ? std::string(f->begin(), f->end()) : "-"; };
    EXPECT_EQ(fcb(dos::pattern_to_fcb("*.blk")), "????????BLK");
    EXPECT_EQ(fcb(dos::pattern_to_fcb("tu*.b*")), "TU??????B??");
    EXPECT_EQ(fcb(dos::pattern_to_fcb("toolongname.extension")), "TOOLONGNEXT");
    EXPECT_EQ(fcb(dos::pattern_to_fcb("*")), "????????   ");
    EXPECT_EQ(fcb(dos::pattern_to_fcb("a+b")), "-");
    EXPECT_EQ(fcb(dos::host_name_to_fcb("tune.blk")), "TUNE    BLK");
    EXPECT_EQ(fcb(dos::host_name_to_fcb(".hidden")), "-");
    EXPECT_EQ(fcb(dos::host_name_to_fcb("a.b.c")), "-");
    EXPECT_EQ(fcb(dos::host_name_to_fcb("ninechars")), "-");
    EXPECT_EQ(fcb(dos::host_name_to_fcb("dot.")), "-");
}

}  // namespace

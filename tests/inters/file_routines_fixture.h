// The file routines over the host DOS on a temporary drive C:, their requests counted.
#pragma once
#include <gtest/gtest.h>

#include "dos_test_machine.h"
#include "inters/file_transfer.h"

namespace inters_test {

namespace data = inters::data;

class FileRoutines : public ::testing::Test {
protected:
    static constexpr std::uint16_t kName = data::kProgramArea;  // where the tester keeps names
    static constexpr std::uint16_t kBlockSegment = 0x2000;

    dos_test::DosMachine m;
    dos_test::InterceptingInts ints{m};
    inters::DataSegment d{m.mem, m.program.data};
    inters::LibraryContext ctx{ints, d};

    std::uint16_t name(const std::string& n) {
        d.put_string(kName, n);
        return kName;
    }
    int reads() { return ints.calls[0x3F]; }
    int writes() { return ints.calls[0x40]; }
    int opens() { return ints.calls[0x3D] + ints.calls[0x3C]; }
    int closes() { return ints.calls[0x3E]; }
    std::string memory(pc::FarPtr at, std::size_t n) const { return m.bytes_at(at.linear(), n); }
};

}  // namespace inters_test

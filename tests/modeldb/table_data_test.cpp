// The shipped records beyond what any function delivers: the filler of spare
// slots and the invariants the attribute functions rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "common/byte_order.h"
#include "modeldb/model_records.h"

namespace {

using modeldb::Edition;

// The parameter is a pointer to one edition, and both tests run once for each edition listed at
// the end. They look at printer 0 alone.
class TableData : public ::testing::TestWithParam<const Edition*> {};

TEST_P(TableData, SpareSlotsHoldTheFiller) {
    const modeldb::PM_Printer& p = *GetParam()->PrinterTable[0];
    for (uint32_t oi = 0; oi < modeldb::kMaxOptions; ++oi) {
        const auto& o = p.Options[oi];
        if (oi >= p.OptionCount) {
            EXPECT_STREQ(o.Info.Name, "NoOption");
            EXPECT_STREQ(o.Info.Key, "NoKey");
            EXPECT_EQ(o.Info.Flag, 1);
            EXPECT_EQ(o.Info.ValueCount, 0u);
            EXPECT_EQ(o.Info.Mask, 0u);
        }
        // Used and spare options both pass through here. A spare one has a ValueCount of 0, so its
        // whole value array is checked; one with 3 values is checked from index 3 on.
        for (uint32_t vi = o.Info.ValueCount; vi < modeldb::kMaxValues; ++vi) {
            const auto& v = o.Values[vi];
            EXPECT_STREQ(v.Info.Name, "NoValue");
            EXPECT_STREQ(v.Info.Key, "NoKey");
            EXPECT_EQ(v.Info.Code, 0u);
            EXPECT_EQ(v.Info.PSLength, 0u);
            // Compares four bytes rather than strings, which would stop at the first zero. The
            // filler text has two characters although its PSLength is 0, so the length rule tested
            // below holds for used values only.
            EXPECT_EQ(std::memcmp(v.PS, "%!\0\0", 4), 0);
        }
    }
}

TEST_P(TableData, InvariantsOfTheShippedData) {
    const modeldb::PM_Printer& p = *GetParam()->PrinterTable[0];
    EXPECT_EQ(GetParam()->PrinterCount, 1u);
    EXPECT_EQ(p.FamilyCount, 0u);
    for (const auto& family : p.Families) EXPECT_EQ(std::memcmp(family, "\0\0\0\0", 4), 0);
    uint64_t seen = 0;
    for (uint32_t oi = 0; oi < p.OptionCount; ++oi) {
        const auto& o = p.Options[oi];
        // Each option owns its own bits of an attribute code. Masks 0x3 and 0x6, for example,
        // would fail here, as they share bit 0x2.
        EXPECT_EQ(seen & o.Info.Mask, 0u) << "masks overlap";
        seen |= o.Info.Mask;
        // With code 0 for every first value, an attribute of 0 names the first value of each
        // option.
        EXPECT_EQ(o.Values[0].Info.Code, 0u);
        for (uint32_t vi = 0; vi < o.Info.ValueCount; ++vi) {
            const auto& v = o.Values[vi];
            // A code must stay inside its option's mask: under mask 0x0C, code 0x04 leaves 0,
            // while 0x14 would leave 0x10.
            EXPECT_EQ(v.Info.Code & ~o.Info.Mask, 0u);
            EXPECT_EQ(std::strlen(v.PS), v.Info.PSLength);
            for (uint32_t other = 0; other < vi; ++other) EXPECT_NE(o.Values[other].Info.Code, v.Info.Code);
            // Bytes after each text's terminator are zero.
            const std::size_t n = std::strlen(v.Info.Name);
            for (std::size_t i = n; i < sizeof v.Info.Name; ++i) ASSERT_EQ(v.Info.Name[i], 0);
        }
    }
}

// The test names follow the position in Values, so the two lists must keep the same order.
INSTANTIATE_TEST_SUITE_P(Editions, TableData,
                         ::testing::Values(&modeldb::EnglishEdition(), &modeldb::ItalianEdition()),
                         [](const auto& p) { return p.index == 0 ? "English" : "Italian"; });

TEST(ByteOrder, SwapsAndBigEndianLoads) {
    EXPECT_EQ(ostrel::Swap16(0xABCD), 0xCDAB);
    EXPECT_EQ(ostrel::Swap32(0x11223344u), 0x44332211u);
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Swap64 takes the address of eight bytes, not a number, and makes the first byte the most
    // significant.
    EXPECT_EQ(ostrel::Swap64(bytes), 0x0102030405060708ULL);
    // Starts at an odd offset, so the load takes bytes 02 to 05 wherever they lie.
    EXPECT_EQ(ostrel::LoadBE32(bytes + 1), 0x02030405u);
    EXPECT_EQ(ostrel::LoadBE16(bytes + 6), 0x0708);
}

}  // namespace

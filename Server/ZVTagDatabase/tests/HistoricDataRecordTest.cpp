/*
 * Builds historic data records in four ways, from stored bytes, from two neighbouring stored
 * records, from a time with a kind, and from nothing, and compares what their getters return with
 * a table of expected values. The stored bytes come from the index's own conversion, through one
 * helper shared by both tests. The second test saves a record and compares the output byte for
 * byte: time, quality, kind, then the value, with the flag left out.
 */
#include "HistoricDataRecord.h"

#include "BinaryOutputBuffer.h"
#include "HistoricDataIndex.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

constexpr long long Noon = 133549776000000000LL;

// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function has
// to return the bytes.
std::vector<unsigned char> Stored(ElementaryType type, CValue const& value, uint16_t quality, long long time,
                                  uint8_t flag)
{
    std::vector<unsigned char> record;
    EXPECT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(type, value, quality, time, record, flag));
    return record;
}

TEST(HistoricDataRecord, MadeFromStoredRecords)
{
    auto const earlier = Stored(ET_LREAL, CValue(4.5), 192, Noon, 3);
    auto const later = Stored(ET_LREAL, CValue(9.0), 88, Noon + 100, 5);
    auto const text = Stored(ET_WSTRING, CValue("Tank \xC3\xBC", ET_WSTRING), 64, Noon + 7, 1);
    // One size serves both neighbours of the in-between case, which works because both are
    // ET_LREAL records.
    unsigned const size = static_cast<unsigned>(earlier.size());
    struct Case {
        char const* name;
        CHistoricDataRecord record;
        long long time;
        uint16_t quality, kind;
        CValue value;
        // The in-between record expects 0 although its neighbours carry 3 and 5: a flag is not
        // taken over from either of them.
        uint8_t flag;
    } const cases[] = {
        {"raw", CHistoricDataRecord(earlier.data(), size, ET_LREAL), Noon, 192, 4, CValue(4.5), 3},
        {"raw text", CHistoricDataRecord(text.data(), static_cast<unsigned>(text.size()), ET_WSTRING), Noon + 7, 64, 4,
         CValue("Tank \xC3\xBC", ET_WSTRING), 1},
        {"a record of another type has no value", CHistoricDataRecord(earlier.data(), size, ET_DINT), Noon, 192, 4,
         CValue(), 3},
        {"between two records: the earlier value, the lower quality",
         CHistoricDataRecord(Noon + 50, ET_LREAL, earlier.data(), later.data(), size), Noon + 50, 88, 2, CValue(4.5), 0},
        {"a time and a kind", CHistoricDataRecord(Noon, CHistoricDataRecord::KindNoData), Noon, 0, 32, CValue(), 0},
        {"empty", CHistoricDataRecord(), 0, 0, 0, CValue(), 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.GetTimestamp(), c.time);
        EXPECT_EQ(c.record.GetQuality(), c.quality);
        EXPECT_EQ(c.record.GetKind(), c.kind);
        EXPECT_TRUE(c.record.GetValue().IsEqual(c.value));
        EXPECT_EQ(c.record.GetFlag(), c.flag);
    }
}

TEST(HistoricDataRecord, SavedWithoutItsFlag)
{
    auto const stored = Stored(ET_LREAL, CValue(-2.0), 0x00C0, Noon, 9);
    CHistoricDataRecord record(stored.data(), static_cast<unsigned>(stored.size()), ET_LREAL);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    record.SaveDataRecord(378, out);
    // The expected value bytes come from CValue itself with the same 378, so this test fixes where
    // the value goes, not how it is encoded.
    BinaryOutputBuffer value(BinaryStringLength7Bit);
    CValue(-2.0).SaveValue(378, value);
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    std::unique_ptr<unsigned char[]> valueBytes(value.ToByteArray());
    std::string const saved(reinterpret_cast<char*>(bytes.get()), out.GetTotalDataSize());
    std::string expected(reinterpret_cast<char const*>(stored.data()), 8);   // the time
    // Low byte first: quality 0x00C0 gives C0 00 and kind 4 gives 04 00. The explicit length 4 is
    // needed because the literal holds zero bytes, and without it the string would end after C0.
    expected += std::string("\xC0\x00\x04\x00", 4);                         // quality, kind
    expected += std::string(reinterpret_cast<char*>(valueBytes.get()), value.GetTotalDataSize());
    EXPECT_EQ(saved, expected);
}

} // namespace ZV_TEST_FILE_ID

/*
 * Tests the three types of history read request by saving and loading them, and the checks made
 * when loading raw bytes. Valid requests go through RoundTrip, while AtTimeRequest builds type 2
 * requests by hand so that single bytes can be changed.
 */
#include "HisdataReadRequest.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Saving and loading are given the same first argument, 60, so both sides work on the same layout.
CHisdataReadRequest RoundTrip(CHisdataReadRequest const& request)
{
    Bytes const bytes = Written([&](CBinaryOutput& o) { request.SaveReadRequest(60, o); });
    CHisdataReadRequest loaded;
    loaded.LoadReadRequest(60, *ReaderOf(bytes));
    return loaded;
}

// The type is at offset 4, the count at offset 9 and the timestamps start at 13. The tests below
// patch bytes at these offsets, so they depend on this layout.
Bytes AtTimeRequest(uint32_t count)
{
    Bytes b;
    PutU32(b, 1);
    b.push_back(2);
    PutU32(b, 9);
    PutU32(b, count);
    for (uint32_t i = 0; i < count; ++i)
        PutU64(b, i);
    return b;
}

} // namespace

TEST(CHisdataReadRequest, EachTypeRoundTrips)
{
    CHisdataReadRequest const raw(3, 17, CZVTimestamp(100), CZVTimestamp(200), 50, true, true);
    Bytes const bytes = Written([&](CBinaryOutput& o) { raw.SaveReadRequest(60, o); });
    EXPECT_EQ(bytes.size(), 4u + 1 + 4 + 8 + 8 + 4 + 1 + 1);
    EXPECT_EQ(bytes[4], 1);
    CHisdataReadRequest r = RoundTrip(raw);
    EXPECT_EQ(r.GetType(), 1u);
    EXPECT_EQ(r.GetCallIndex(), 3u);
    EXPECT_EQ(r.GetServerHistoricId(), 17u);
    EXPECT_EQ(r.GetEndTime(), CZVTimestamp(200));
    EXPECT_EQ(r.GetNumValues(), 50u);
    EXPECT_TRUE(r.IsReadReverse());
    EXPECT_TRUE(r.GetBounds());

    // The negative time checks that the sign survives the eight-byte form.
    long long const times[] = {5, -6, 7};
    r = RoundTrip(CHisdataReadRequest(4, 18, 3, times));
    EXPECT_EQ(r.GetType(), 2u);
    ASSERT_EQ(r.GetNumTimestamps(), 3u);
    EXPECT_EQ(std::vector<long long>(r.GetTimestamps(), r.GetTimestamps() + 3), (std::vector<long long>{5, -6, 7}));

    // A processed read with the start after the end reads in reverse.
    r = RoundTrip(CHisdataReadRequest(5, 19, CZVTimestamp(900), CZVTimestamp(100), 10000000LL, 7));
    EXPECT_EQ(r.GetType(), 3u);
    EXPECT_TRUE(r.IsReadReverse());
    EXPECT_EQ(r.GetResampleInterval(), 10000000LL);
    EXPECT_EQ(r.GetAggregate(), 7u);
    EXPECT_FALSE(CHisdataReadRequest(5, 19, CZVTimestamp(1), CZVTimestamp(2), 1, 7).IsReadReverse());

    CHisdataReadRequest const empty;
    EXPECT_EQ(empty.GetType(), 0u);
    EXPECT_EQ(empty.GetTimestamps(), nullptr);
}

TEST(CHisdataReadRequest, Limits)
{
    CHisdataReadRequest request;
    // 4095 timestamps are the most that a request may have; one more is refused below.
    request.LoadReadRequest(60, *ReaderOf(AtTimeRequest(4095)));
    EXPECT_EQ(request.GetNumTimestamps(), 4095u);

    Bytes const tooMany = AtTimeRequest(4096);
    auto in = ReaderOf(tooMany);
    EXPECT_THROW(request.LoadReadRequest(60, *in), std::length_error);
    // The position is just behind the count (4 + 1 + 4 + 4 bytes), so the request was refused
    // before any timestamp was read.
    EXPECT_EQ(in->Tell(), 13u);

    Bytes claim = AtTimeRequest(0);
    claim[9] = 10; // ten timestamps announced, none present
    // The result is length_error and not an end-of-data error: the count is refused before the
    // missing timestamps are read.
    EXPECT_THROW(request.LoadReadRequest(60, *ReaderOf(claim)), std::length_error);

    // Valid types are 1 to 3, so these are the neighbours on both sides and the largest value a
    // byte can hold.
    for (uint8_t type : {0, 4, 255}) {
        Bytes b = AtTimeRequest(0);
        b[4] = type;
        try {
            request.LoadReadRequest(60, *ReaderOf(b));
            // Getting here means that the load accepted a bad type, so the test has to fail by
            // hand.
            ADD_FAILURE() << int(type);
        } catch (std::invalid_argument const& e) {
            EXPECT_STREQ(e.what(), "invalid type");
        }
    }
}

}  // namespace ZV_TEST_FILE_ID

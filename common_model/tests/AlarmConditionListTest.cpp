/*
 * Checks how CAlarmConditionList turns acknowledge results into a readable report and carries a
 * request and its reply between client and server. The client saves its conditions, the server
 * loads them, fills in results and saves a reply, and the client loads that reply into the list it
 * still holds. Limits on the count and on name lengths are tried with bytes built by hand.
 */
#include "AlarmConditionList.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// AddCondition takes no result, so it is set on the entry just added. The names, time and cookie
// are the same throughout because the report cases vary only results and messages.
CAlarmConditionList WithResults(std::vector<std::pair<unsigned char, char const*>> const& results)
{
    CAlarmConditionList list;
    for (auto const& [result, message] : results) {
        list.AddCondition("T", "C", CZVTimestamp(1), 1);
        list.GetConditions().back().m_Result = result;
        list.GetConditions().back().m_ResultMessage = message;
    }
    return list;
}

// A request of `count` entries of two one-letter names.
Bytes Request(uint32_t count)
{
    Bytes b;
    PutU32(b, count);
    for (uint32_t i = 0; i < count; ++i) {
        // A name is a length byte and its text, so one entry takes 4 + 8 + 4 = 16 bytes: both
        // names, the active time and the cookie, here the index.
        b.insert(b.end(), {1, 'T', 1, 'C'});
        PutU64(b, 5);
        PutU32(b, i);
    }
    return b;
}

} // namespace

TEST(CAlarmConditionList, GenerateReport)
{
    struct Case {
        std::vector<std::pair<unsigned char, char const*>> results;
        char const* expected;
    };
    // Result 0 counts as acknowledged, 3 as lacking privileges, 8 as already acknowledged, and 9
    // and 10 both as a changed state. Others, such as 2, 5 and 200, count as errors, and their
    // messages are joined without a separator. Groups with no entries print no line, except that a
    // line is printed when nothing was acknowledged.
    Case const cases[] = {
        {{{0, ""}, {0, ""}, {3, ""}, {9, ""}, {5, "Tag is locked."}},
         "2 alarms were successfully acknowledged.\n"
         "1 alarm could not be acknowledged because you do not have the correct privileges.\n"
         "1 alarm changed state after you selected the acknowledge command.\n"
         "1 alarms were not acknowledged becuase of these errors:\n"
         "Tag is locked."},
        {{}, "No alarms were acknowledged.\n"},
        {{{0, ""}, {8, ""}, {8, ""}, {10, ""}, {9, ""}, {3, ""}, {3, ""}},
         "1 alarm was successfully acknowledged.\n"
         "2 alarms could not be acknowledged because you do not have the correct privileges.\n"
         "2 alarms were already acknowledged.\n"
         "2 alarms changed state after you selected the acknowledge command.\n"},
        {{{8, ""}, {2, "A;"}, {200, "B;"}},
         "No alarms were acknowledged.\n"
         "1 alarm was already acknowledged.\n"
         "2 alarms were not acknowledged becuase of these errors:\n"
         "A;B;"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Printed([&](CTextOutput& o) { WithResults(c.results).GenerateReport(o); }), c.expected);

    // Read directly from CTextOutputString, a line ends in \r\n, while the strings from Printed
    // above end in \n.
    CTextOutputString crlf;
    WithResults({{0, ""}}).GenerateReport(crlf);
    EXPECT_EQ(crlf.GetString(), "1 alarm was successfully acknowledged.\r\n");
}

TEST(CAlarmConditionList, RequestAndReplyRoundTrip)
{
    CAlarmConditionList client;
    client.AddCondition("Plant.Tank", "Level", CZVTimestamp(123), 7);
    client.AddCondition("Plant.Pump", "Trip", CZVTimestamp(456), 8);
    Bytes const request = Written([&](CBinaryOutput& o) { client.SaveAlarmConditionsRequest(o); });

    CAlarmConditionList server;
    server.LoadAlarmConditionsRequest(*ReaderOf(request));
    ASSERT_EQ(server.GetConditions().size(), 2u);
    EXPECT_EQ(server.GetConditions()[1].m_TagName, "Plant.Pump");
    EXPECT_EQ(server.GetConditions()[1].m_ActiveTime, CZVTimestamp(456));
    EXPECT_EQ(server.GetConditions()[1].m_Cookie, 8u);
    server.GetConditions()[1].m_Result = 5;
    server.GetConditions()[1].m_ResultMessage = "failed";

    Bytes const reply = Written([&](CBinaryOutput& o) { server.SaveAlarmConditionsReply(o); });
    // Each entry is a result byte, a length byte and the message: 0 0 for the first, then 5, 6 and
    // the six letters. The reply has no count and no names, so the client must keep the same
    // entries in the same order to match results by position.
    EXPECT_EQ(reply, (Bytes{0, 0, 5, 6, 'f', 'a', 'i', 'l', 'e', 'd'}));
    client.LoadAlarmConditionsReply(*ReaderOf(reply));
    EXPECT_EQ(client.GetConditions()[1].m_Result, 5);
    EXPECT_EQ(client.GetConditions()[1].m_ResultMessage, "failed");
}

TEST(CAlarmConditionList, RequestLimits)
{
    CAlarmConditionList list;
    // The largest count accepted; it also fills the list, so that the refused load below has
    // something to clear.
    list.LoadAlarmConditionsRequest(*ReaderOf(Request(65535)));
    EXPECT_EQ(list.GetConditions().size(), 65535u);

    // 65536 is refused before any entry is read, even with the entries there.
    Bytes const tooMany = Request(65536);
    auto in = ReaderOf(tooMany);
    try {
        list.LoadAlarmConditionsRequest(*in);
        ADD_FAILURE() << "65536 conditions loaded";
    } catch (std::length_error const& e) {
        EXPECT_STREQ(e.what(), "too many alarms");
    }
    // The stream stands just after the u32 count, and the 65535 entries loaded before are gone
    // although this load failed.
    EXPECT_EQ(in->Tell(), 4u);
    EXPECT_TRUE(list.GetConditions().empty());

    Bytes claim;
    // A count within the limit is refused as well when the data cannot hold it: 1000 entries are
    // claimed and no bytes follow.
    PutU32(claim, 1000);
    EXPECT_THROW(list.LoadAlarmConditionsRequest(*ReaderOf(claim)), std::length_error);

    // Names beyond 254 and 64 code points.
    for (auto [tagLength, conditionLength] : {std::pair<size_t, size_t>{255, 1}, {1, 65}}) {
        Bytes b;
        PutU32(b, 1);
        // Both lengths fit in one byte, so the cast keeps them whole. Each round breaks one limit
        // and leaves the other name one letter long, and the entry is otherwise complete, so the
        // throw can be put down to that name.
        b.push_back(static_cast<uint8_t>(tagLength));
        b.insert(b.end(), tagLength, 'x');
        b.push_back(static_cast<uint8_t>(conditionLength));
        b.insert(b.end(), conditionLength, 'y');
        PutU64(b, 0);
        PutU32(b, 0);
        EXPECT_THROW(list.LoadAlarmConditionsRequest(*ReaderOf(b)), std::length_error);
    }
}

}  // namespace ZV_TEST_FILE_ID

/*
 * Tests how help links are looked up by index, how they survive saving and loading, and how a
 * false count in the data is met.
 */
#include "HelpLinkCollection.h"

#include "BinaryInput.h"
#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CHelpLinkCollection, LookupAndRoundTrip)
{
    CHelpLinkCollection links;
    EXPECT_EQ(links.GetHelpLink(0), nullptr);
    links.AddHelpLink(CZVLocale(), "help/setup", g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    links.AddHelpLink(CZVLocale(), "help/wiring", g_CommonModelModule, CM_MSG_STATE_SINGLE_SERVER);
    // A negative index gives the first link, while an index past the end gives null, and so does
    // index 0 when there are no links.
    ASSERT_NE(links.GetHelpLink(-3), nullptr);
    EXPECT_EQ(links.GetHelpLink(-3)->m_Link, "help/setup");
    // The title was not passed in; it is the text of the message named by the module and message
    // id.
    EXPECT_EQ(links.GetHelpLink(1)->m_Title, "Server running in standalone mode");
    EXPECT_EQ(links.GetHelpLink(2), nullptr);

    Bytes const bytes = Written([&](CBinaryOutput& o) { links.SaveHelpLinks(o); });
    EXPECT_EQ(GetU32(bytes, 0), 2u);
    CHelpLinkCollection back;
    back.AddHelpLink(CZVLocale(), "stale", g_CommonModelModule, 1);
    back.LoadHelpLinks(*ReaderOf(bytes));
    EXPECT_EQ(back.GetCount(), 2u); // cleared first
    EXPECT_EQ(back.GetHelpLink(0)->m_Title, "Unknown state");

    Bytes huge;
    // The data ends right after this count, so the load must fail at the first missing link.
    PutU32(huge, 0x7FFFFFFF);
    EXPECT_THROW(back.LoadHelpLinks(*ReaderOf(huge)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID

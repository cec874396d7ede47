/*
 * Saves tag property locations to bytes, loads them back and prints them at stream versions 47 and
 * 48. Location gives each field its own number, so a mixed-up field shows in the bytes or the
 * printed text. Records to be refused are written by hand as raw bytes.
 */
#include "ClientTagPropertyLocation.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

ClientTagPropertyLocation Location(uint32_t kind)
{
    ClientTagPropertyLocation l;
    l.m_Kind = kind;
    l.m_Tag = 7;
    l.m_Alarm = 2;
    l.m_Timer = 3;
    l.m_Offset = 11;
    l.m_Function = 5;
    return l;
}

} // namespace

TEST(ClientTagPropertyLocation, OldFormatStartsWithRecordVersion)
{
    Bytes const bytes = Written([](auto& out) { Location(3).SaveLocation(47, out); });
    // Ten bytes at version 47: 01 00 for the record version, 03 for the kind, four for tag 7, two
    // for function 5 and a closing 0. Version 48 drops just the first two.
    Bytes expected = {0x01, 0x00, 0x03};
    PutU32(expected, 7);
    PutU16(expected, 5);
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Written([](auto& out) { Location(3).SaveLocation(48, out); }),
              Bytes(expected.begin() + 2, expected.end()));
}

TEST(ClientTagPropertyLocation, EveryKindRoundTripsAndPrints)
{
    struct Case {
        uint32_t m_Kind;
        bool m_Indexed;
        char const* m_pPrinted;
    };
    Case const cases[] = {
        {0, false, "Tag 7, Unknown"},          {1, false, "Tag 7, Config:11"},
        {2, true, "Tag 7, Data:11[4]"},        {3, false, "Tag 7, TagFunction:5"},
        {4, false, "Tag 7, Alarm:2.11"},       {5, true, "Tag 7, Timer:3.11[4]"},
    };
    for (Case const& c : cases) {
        ClientTagPropertyLocation l = Location(c.m_Kind);
        l.m_Indexed = c.m_Indexed;
        l.m_Index = 4;
        for (unsigned short version : {47, 48}) {
            Bytes const bytes = Written([&](auto& out) { l.SaveLocation(version, out); });
            ClientTagPropertyLocation back;
            EXPECT_EQ(back.LoadLocation(version, *ReaderOf(bytes)), 0u);
            // Bytes are compared, not fields, because a kind does not save the fields it has no
            // use for.
            EXPECT_EQ(Written([&](auto& out) { back.SaveLocation(version, out); }), bytes) << c.m_Kind;
        }
        EXPECT_EQ(Printed([&](auto& out) { l.PrintLocation(out); }), c.m_pPrinted);
    }
}

TEST(ClientTagPropertyLocation, RefusedRecords)
{
    ClientTagPropertyLocation l;
    // Kind 6 is one past the highest kind that round-trips above; the second record fails on its
    // leading version 2.
    EXPECT_EQ(l.LoadLocation(48, *ReaderOf(Bytes{6, 1, 2, 3, 4, 0})), 9u);
    EXPECT_EQ(l.LoadLocation(47, *ReaderOf(Bytes{2, 0, 1})), 1u);
    EXPECT_EQ(l.m_Kind, 0u);
}

}  // namespace ZV_TEST_FILE_ID

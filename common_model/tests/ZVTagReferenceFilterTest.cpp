/*
 * Checks how a tag reference filter, a type name with feature flags, is saved, loaded and printed
 * across the version that added the flags.
 */
#include "EventAlarmTestSupport.h"
#include "ZVTagReferenceFilter.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(ZVTagReferenceFilter, FlagsFromVersion11)
{
    CZVTagReferenceFilter const filter("Pump", 6);
    Bytes const v10 = Written([&](auto& out) { filter.SaveFilter(10, out); });
    EXPECT_EQ(v10, (Bytes{4, 'P', 'u', 'm', 'p'}));
    // The flags start at 9, unlike the saved 6, so the version 10 load visibly leaves them alone
    // and the version 11 load replaces them.
    CZVTagReferenceFilter back("Old", 9);
    back.LoadFilter(10, *ReaderOf(v10));
    EXPECT_EQ(back.GetTagTypeName(), "Pump");
    EXPECT_EQ(back.GetFeatureFlags(), 9u);

    back.LoadFilter(11, *ReaderOf(Written([&](auto& out) { filter.SaveFilter(11, out); })));
    EXPECT_EQ(back.GetFeatureFlags(), 6u);
    EXPECT_EQ(Printed([&](auto& out) { back.PrintFilter(out); }), ":Pump, FeatureFlags 6");
}

TEST(ZVTagReferenceFilter, LongTypeNameIsRefused)
{
    // A name of 33 characters can be constructed and saved; it is the load that refuses it.
    CZVTagReferenceFilter const filter(std::string(33, 'T'), 0);
    CZVTagReferenceFilter back;
    EXPECT_THROW(back.LoadFilter(11, *ReaderOf(Written([&](auto& out) { filter.SaveFilter(11, out); }))),
                 std::length_error);
}

}  // namespace ZV_TEST_FILE_ID

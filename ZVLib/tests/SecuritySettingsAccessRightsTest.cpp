/*
 * Pins down the access rights: the table of names and masks, the text made from a mask, and the
 * rights held for the world and per zone. The table test fixes the values that the other tests
 * build on. Rights objects are then filled by constructor and SetZoneRights, queried with
 * HasPrivilege, and finally merged, printed and reset.
 */
#include "SecuritySettingsAccessRights.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Rights = CSecuritySettingsAccessRights;

} // namespace

TEST(SecuritySettingsAccessRights, TheRightsTable)
{
    struct Row {
        char const* name;
        uint32_t mask;
        uint32_t flag;
    };
    // Bit 0x80 has no row: the masks go from 0x40 straight to 0x100. Configure is also the one row
    // whose flag is 0.
    Row const expected[] = {
        {"Refresh", 0x1, 1},      {"Write", 0x2, 1},       {"Force", 0x4, 1},     {"Acknowledge", 0x8, 1},
        {"DisableAlarm", 0x10, 1}, {"DirectWrite", 0x20, 1}, {"WriteFile", 0x40, 1}, {"Configure", 0x100, 0},
    };
    // Fatal, because the loop indexes the eight expected rows by this length.
    ASSERT_EQ(Rights::g_UserRightsMetadataLength, 8u);
    for (unsigned i = 0; i < Rights::g_UserRightsMetadataLength; ++i) {
        EXPECT_STREQ(Rights::g_UserRightsMetadata[i].m_pName, expected[i].name);
        EXPECT_EQ(Rights::g_UserRightsMetadata[i].m_Mask, expected[i].mask);
        EXPECT_EQ(Rights::g_UserRightsMetadata[i].m_Flag, expected[i].flag);
    }
}

TEST(SecuritySettingsAccessRights, MaskTexts)
{
    struct Case {
        uint32_t mask;
        char const* text;
    };
    // "Full" needs all 32 bits; with one missing, 0xFFFFFFFE is spelled out by name. Bits without
    // a name are left out, so 0x80 alone reads "None".
    Case const cases[] = {
        {0xFFFFFFFF, "Full"},
        {0, "None"},
        {0x3, "Refresh+Write"},
        {0x1FF, "Refresh+Write+Force+Acknowledge+DisableAlarm+DirectWrite+WriteFile+Configure"},
        {0xFFFFFFFE, "Write+Force+Acknowledge+DisableAlarm+DirectWrite+WriteFile+Configure"},
        {0x100 | 0x80 | 0x200, "Configure"},
        {0x80, "None"},
    };
    for (Case const& c : cases) {
        char buffer[Rights::RightsMaskTextSize];
        EXPECT_STREQ(Rights::RightsMaskText(c.mask, buffer), c.text) << std::hex << c.mask;
    }
}

TEST(SecuritySettingsAccessRights, PrivilegesInZones)
{
    Rights rights(Rights::Refresh);
    rights.SetZoneRights(2, Rights::Write);
    // Zones run from 0 to 3, so 4 is refused.
    EXPECT_FALSE(rights.SetZoneRights(4, Rights::Full));
    struct Case {
        uint8_t zone;
        uint32_t mask;
        bool has;
    };
    // World rights count in whichever zone is asked for, even 7, which does not exist. Write was
    // given to zone 2 and is denied in zone 1.
    Case const cases[] = {
        {0, Rights::Refresh, true}, {3, Rights::Refresh, true},  {2, Rights::Write, true},
        {1, Rights::Write, false},  {0, Rights::Configure, false}, {7, Rights::Write, false},
        {7, Rights::Refresh, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(rights.HasPrivilege(c.zone, c.mask), c.has) << int(c.zone) << " " << c.mask;

    Rights full(Rights::Full);
    for (uint8_t zone = 0; zone < 4; ++zone) {
        for (auto const& row : Rights::g_UserRightsMetadata)
            EXPECT_TRUE(full.HasPrivilege(zone, row.m_Mask));
    }
}

TEST(SecuritySettingsAccessRights, MergeAndPrint)
{
    Rights a(Rights::Refresh);
    a.SetZoneRights(1, Rights::Force);
    Rights b(Rights::Write);
    b.SetZoneRights(1, Rights::Configure);
    b.SetZoneRights(3, Rights::Full);
    // Merging unites the rights place by place. Zone 1 prints as ZoneB and zone 3 as ZoneD; zones
    // without rights of their own are not printed.
    a.Merge(b);
    CTextOutputString text;
    a.PrintRights(text);
    EXPECT_EQ(text.GetString(), "World=Refresh+Write, ZoneB=Force+Configure, ZoneD=Full");
    a.Reset();
    EXPECT_EQ(a, Rights());
}

}  // namespace ZV_TEST_FILE_ID

/*
 * Checks the tables that map BACnet enumeration values to names and back. Each table is one list
 * of entries sorted by name, searched for a name, plus an index from value to entry for the other
 * direction. The first test walks every table and proves that both ways lead to the same entry;
 * the other two call the lookup and find functions of the individual enumerations with known,
 * missing and out-of-range input.
 */
#include "BACnetEnumMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// count and highest are separate because values may have gaps. ObjectType has 62 names for the
// values 0 to 62, so one value is unnamed; ConfirmedServiceChoice has 34 names for 0 to 33 and no
// gap.
struct TableCase {
    char const* name;
    EnumMetadata::Metadata const* table;
    unsigned count;
    int highest;
};

// The numbers are written out here, not taken from the tables, so adding or removing an entry
// means changing its row as well.
TableCase const kTables[] = {
    {"PropertyIdentifier", &BACnetEnumMetadata::g_PropertyIdentifier, 462, 507},
    {"ObjectType", &BACnetEnumMetadata::g_ObjectType, 62, 62},
    {"ConfirmedServiceChoice", &BACnetEnumMetadata::g_ConfirmedServiceChoice, 34, 33},
    {"UnconfirmedServiceChoice", &BACnetEnumMetadata::g_UnconfirmedServiceChoice, 15, 14},
    {"AbortReason", &BACnetEnumMetadata::g_AbortReason, 12, 11},
    {"RejectReason", &BACnetEnumMetadata::g_RejectReason, 11, 10},
    {"ErrorClass", &BACnetEnumMetadata::g_ErrorClass, 8, 7},
    {"ErrorCode", &BACnetEnumMetadata::g_ErrorCode, 50, 50},
};

} // namespace

// Each table has its count of names and its highest value, its entries are
// in byte order (the binary search depends on it) and the value index points
// back at the entry of that value, for every entry.
TEST(BACnetEnumMetadata, TablesAreSortedAndIndexed)
{
    for (TableCase const& c : kTables) {
        SCOPED_TRACE(c.name);
        EnumMetadata::Metadata const& t = *c.table;
        EXPECT_EQ(t.m_EntryCount, c.count);
        EXPECT_EQ(t.m_MaxValue, c.highest);
        unsigned named = 0;
        // The index has one element for every value from 0 up to and including m_MaxValue; a
        // negative element marks a value without a name. Counting the others must give the number
        // of entries, so no element may point at an entry for a value that isn't its own.
        for (int v = 0; v <= t.m_MaxValue; ++v)
            if (t.m_pValueIndex[v] >= 0)
                ++named;
        EXPECT_EQ(named, c.count);
        for (unsigned i = 0; i < t.m_EntryCount; ++i) {
            if (i > 0) {
                // Strictly less, so a repeated name fails too. strcmp goes by byte value, which
                // puts capitals before small letters: the P in APDU_Length (0x50) sorts ahead of
                // any lower-case second letter. Sorting without regard to case would break the
                // search.
                EXPECT_LT(std::strcmp(t.m_pEntries[i - 1].m_pName, t.m_pEntries[i].m_pName), 0)
                    << t.m_pEntries[i].m_pName;
            }
            EnumMetadata::Entry const* byValue = t.LookupEnumEntry(t.m_pEntries[i].m_Value);
            ASSERT_NE(byValue, nullptr);
            // Compares addresses, not names: two entries with the same value can't both be the one
            // the index points at, so duplicate values fail here.
            EXPECT_EQ(byValue, &t.m_pEntries[i]);
            EXPECT_EQ(t.FindEnumEntry(t.m_pEntries[i].m_pName), &t.m_pEntries[i]);
        }
        // One step outside the index on either side must give null and not read past the array.
        EXPECT_EQ(t.LookupEnumEntry(-1), nullptr);
        EXPECT_EQ(t.LookupEnumEntry(c.highest + 1), nullptr);
    }
}

TEST(BACnetEnumMetadata, LookupByValue)
{
    // A gap inside the range (18), a value above the highest (600) and a negative one (-5) all
    // give the same placeholder text, so callers get a printable string for any number. 507 is the
    // last valid value of its table.
    struct Case {
        char const* (*lookup)(int);
        int value;
        char const* expected;
    } const cases[] = {
        {BACnetEnumMetadata::LookupPropertyIdentifier, 85, "Present_Value"},
        {BACnetEnumMetadata::LookupPropertyIdentifier, 18, "** Unknown **"},
        {BACnetEnumMetadata::LookupPropertyIdentifier, 600, "** Unknown **"},
        {BACnetEnumMetadata::LookupPropertyIdentifier, -5, "** Unknown **"},
        {BACnetEnumMetadata::LookupPropertyIdentifier, 507, "Device_UUID"},
        {BACnetEnumMetadata::LookupObjectType, 38, "** Unknown **"},
        {BACnetEnumMetadata::LookupObjectType, 62, "Audit_Reporter"},
        {BACnetEnumMetadata::LookupConfirmedServiceChoice, 12, "read_property"},
        {BACnetEnumMetadata::LookupUnconfirmedServiceChoice, 8, "who_is"},
        {BACnetEnumMetadata::LookupAbortReason, 11, "apdu_too_long"},
        {BACnetEnumMetadata::LookupRejectReason, 9, "unrecognized_service"},
        {BACnetEnumMetadata::LookupErrorClass, 2, "property"},
        {BACnetEnumMetadata::LookupErrorCode, 2, "onfiguration_in_progress"},
        {BACnetEnumMetadata::LookupErrorCode, 32, "unknown_property"},
        {BACnetEnumMetadata::LookupErrorCode, 33, "** Unknown **"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(c.lookup(c.value), c.expected) << c.value;
}

TEST(BACnetEnumMetadata, FindByName)
{
    // Names must match in full and in case: neither device nor the shortened Present_Valu is
    // found. Several valid names have the value 0, such as Analog_Input, so only the returned bool
    // tells a hit from a miss. In rows with found false the value column isn't used.
    struct Case {
        bool (*find)(char const*, int&);
        char const* name;
        bool found;
        int value;
    } const cases[] = {
        {BACnetEnumMetadata::FindObjectType, "Device", true, 8},
        {BACnetEnumMetadata::FindObjectType, "device", false, 0},
        {BACnetEnumMetadata::FindObjectType, "Analog_Input", true, 0},
        {BACnetEnumMetadata::FindPropertyIdentifier, "Present_Value", true, 85},
        {BACnetEnumMetadata::FindPropertyIdentifier, "APDU_Length", true, 399},
        {BACnetEnumMetadata::FindPropertyIdentifier, "Present_Valu", false, 0},
        {BACnetEnumMetadata::FindPropertyIdentifier, "", false, 0},
        {BACnetEnumMetadata::FindErrorCode, "onfiguration_in_progress", true, 2},
        {BACnetEnumMetadata::FindErrorCode, "configuration_in_progress", false, 0},
        {BACnetEnumMetadata::FindErrorClass, "communication", true, 7},
        {BACnetEnumMetadata::FindConfirmedServiceChoice, "audit_log_query", true, 33},
        {BACnetEnumMetadata::FindUnconfirmedServiceChoice, "i_am", true, 0},
        {BACnetEnumMetadata::FindAbortReason, "other", true, 0},
        {BACnetEnumMetadata::FindRejectReason, "invalid_tag", true, 4},
    };
    for (Case const& c : cases) {
        // No table has a name for -1, so finding it unchanged after a miss shows that the function
        // didn't write to its output.
        int value = -1;
        EXPECT_EQ(c.find(c.name, value), c.found) << c.name;
        EXPECT_EQ(value, c.found ? c.value : -1) << c.name;
    }
}

}  // namespace ZV_TEST_FILE_ID

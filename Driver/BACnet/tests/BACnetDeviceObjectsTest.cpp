// The object list, the device information and the property table.
#include "BACnetDeviceObjects.h"
#include "BACnetModule.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "MessageHintsSend.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TextOutputOnCharArray.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Checks the in-memory list of BACnet objects, its binary and printed forms, the facts kept about
// a device, and the table of standard properties. An object is keyed by a 32-bit identifier with
// the type from bit 22 up and the instance below, so type 2, instance 5 is 0x800005. Lists are
// built with AddObject, turned into bytes by SaveList and read back with LoadDeviceObjectList, or
// pass through a tag file with the Flush and Initialise pair. Altered bytes show which files make
// a load throw and what is left in the list afterwards.
TEST(BACnetDeviceObjects, FirstIdentifierAndFirstNameWin)
{
    BACnetDeviceObjects objects;
    objects.AddObject((2u << 22) | 5, "Setpoint");
    // The identifier is already in the list, so this call changes nothing: the count stays, and
    // "Renamed" can't be looked up later.
    objects.AddObject((2u << 22) | 5, "Renamed");
    // Two identifiers may share a name. Both objects are kept, but the lookup by name stays with
    // the first one added, 0x800005, although 9 is the lower identifier.
    objects.AddObject((0u << 22) | 9, "Setpoint");
    EXPECT_EQ(objects.GetObjectCount(), 2u);
    EXPECT_EQ(objects.GetObjects().at((2u << 22) | 5).m_Name, "Setpoint");
    EXPECT_EQ(objects.GetObjects().at(9).m_Instance, 9u);
    uint32_t identifier = 0;
    unsigned int type = 0;
    ASSERT_TRUE(objects.FindObject("Setpoint", identifier, type));
    EXPECT_EQ(identifier, (2u << 22) | 5);
    EXPECT_EQ(type, 2u);
    EXPECT_FALSE(objects.FindObject("Renamed", identifier, type));
}

using Bytes = std::vector<unsigned char>;

// Copies the output into a vector so that it can be compared as a value. The array from
// ToByteArray belongs to the caller, hence the unique_ptr.
Bytes SaveList(BACnetDeviceObjects const& objects)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    objects.SaveDeviceObjectList(out);
    Bytes bytes(out.GetTotalDataSize());
    std::unique_ptr<unsigned char[]> data(out.ToByteArray());
    std::copy(data.get(), data.get() + bytes.size(), bytes.begin());
    return bytes;
}

TEST(BACnetObjectListFile, EmptyListAndRoundTrip)
{
    BACnetDeviceObjects empty;
    // An empty list still writes its ten-byte head: the version as 01 00, then four bytes of
    // database revision and four of object count, low byte first.
    EXPECT_EQ(SaveList(empty), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    BACnetDeviceObjects objects;
    objects.SetDatabaseRevision(7);
    // The higher identifier goes in first, 0x800001 before 3, so the expected bytes show that the
    // file order doesn't follow the order of adding.
    objects.AddObject((2u << 22) | 1, "Setpoint");
    objects.AddObject((0u << 22) | 3, "Zone 1 Temp");
    Bytes const bytes = SaveList(objects);
    // Ascending identifiers, each name as a 7-bit length and its characters.
    Bytes const expected = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                            0x03, 0x00, 0x00, 0x00, 0x0B, 'Z', 'o', 'n', 'e', ' ', '1', ' ', 'T', 'e', 'm', 'p',
                            0x01, 0x00, 0x80, 0x00, 0x08, 'S', 'e', 't', 'p', 'o', 'i', 'n', 't'};
    EXPECT_EQ(bytes, expected);

    // The reader must use the same string length mode as SaveList, or the byte 0B before "Zone 1
    // Temp" would not be taken as a length of eleven.
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    BACnetDeviceObjects loaded;
    loaded.LoadDeviceObjectList(in);
    EXPECT_EQ(loaded.GetDatabaseRevision(), 7u);
    ASSERT_EQ(loaded.GetObjectCount(), 2u);
    EXPECT_EQ(loaded.GetObjects().at(3).m_Name, "Zone 1 Temp");
    EXPECT_EQ(loaded.GetObjects().at((2u << 22) | 1).m_Name, "Setpoint");
}

TEST(BACnetObjectListFile, DamagedFiles)
{
    // One object named "AB": 01 00 | rev 5 | count | 00 00 00 00 02 'A' 'B'
    Bytes const good = {0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                        0x09, 0x00, 0x00, 0x00, 0x02, 'A', 'B'};
    // The object count applies after a load that threw as well: objects read before the break stay
    // in the list.
    struct Case {
        char const* what;
        Bytes bytes;
        bool throws;
        size_t objects;
    };
    Bytes badVersion = good;
    badVersion[0] = 2;
    // The name still claims two characters, but 'A' is the last byte left.
    Bytes cutInName = good;
    cutInName.pop_back();
    // Byte 6 is the low byte of the count. The added bytes begin an object with identifier 10
    // whose name claims five characters and has one.
    Bytes twoThenCut = good;
    twoThenCut[6] = 2;
    twoThenCut.insert(twoThenCut.end(), {0x0A, 0x00, 0x00, 0x00, 0x05, 'x'});
    // A count of 4294967295 with bytes for a single object. Running out of data between two
    // objects is a normal end here, unlike running out inside a name.
    Bytes hugeCount = good;
    hugeCount[6] = hugeCount[7] = hugeCount[8] = hugeCount[9] = 0xFF;
    Case const cases[] = {
        {"bad version", badVersion, true, 0},
        {"cut inside the only name", cutInName, true, 0},
        {"cut inside the second name", twoThenCut, true, 1},
        {"count far beyond the bytes: read to the end", hugeCount, false, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        BACnetDeviceObjects objects;
        bool threw = false;
        // The handler for invalid_argument has to come first, since that type derives from
        // std::exception. It accepts no text but the version message, so a cut name must throw
        // some other type.
        try {
            objects.LoadDeviceObjectList(in);
        } catch (std::invalid_argument const& e) {
            EXPECT_STREQ(e.what(), "Bad version");
            threw = true;
        } catch (std::exception const&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(objects.GetObjectCount(), c.objects);
    }
}

TEST(BACnetObjectListFile, TagFileFlushAndInitialise)
{
    MetadataTagType type(g_DriverBACnetModule, "BACnetObjectListTestType", 100, MetadataTagBaseData(), nullptr, 0,
                         nullptr, 0);
    // The constructor ties the file to the type, so it has to run before the collection is built
    // from that type. After the name come the string length mode, the version 378, the flags and
    // the description number.
    CMetadataTagFile const file(type, "ObjectList", 2, 378, 16, 130);
    TagFileCollection files(nullptr, "Device", type, nullptr);

    BACnetDeviceObjects objects;
    objects.SetDatabaseRevision(4);
    objects.AddObject(9, "Flow");
    objects.FlushDeviceObjectList(&files, "ObjectList");

    BACnetDeviceObjects reloaded;
    // This entry has to vanish, because loading replaces what the list held and doesn't merge with
    // it.
    reloaded.AddObject(1, "stale");
    reloaded.InitialiseDeviceObjectList(&files, "ObjectList");
    EXPECT_EQ(reloaded.GetDatabaseRevision(), 4u);
    ASSERT_EQ(reloaded.GetObjectCount(), 1u);
    EXPECT_EQ(reloaded.GetObjects().at(9).m_Name, "Flow");

    // A file of another version is caught and leaves the list empty.
    unsigned char const badVersion[] = {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    TagFileContent content;
    // Apart from the version these bytes are a valid empty list with revision 4. The list still
    // holds "Flow" at this point, so the count of 0 below shows that a failed load clears old
    // entries too.
    content.SetNewContent(badVersion, sizeof badVersion);
    files.FindTagFile("ObjectList")->UpdateContentCopy(content);
    reloaded.InitialiseDeviceObjectList(&files, "ObjectList");
    EXPECT_EQ(reloaded.GetObjectCount(), 0u);
}

TEST(BACnetObjectListFile, PrintedLines)
{
    BACnetDeviceObjects objects;
    objects.SetDatabaseRevision(3);
    objects.AddObject((2u << 22) | 1, "Setpoint");
    char text[256];
    CTextOutputOnCharArray out(text, sizeof text);
    // The identifier is printed in hex with seven digits: type 2, instance 1 is 0x800001 and
    // appears as 0800001h.
    objects.PrintDeviceObjectList(out);
    EXPECT_NE(std::string(text).find("ObjectList: DatabaseRevision 3"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("0800001h: Type 2 (Analog_Value), Instance 1 'Setpoint'"), std::string::npos)
        << text;
}

TEST(BACnetDeviceInformation, PropertyListSupportNeedsTheProtocolRead)
{
    struct Case {
        bool read;
        unsigned int version;
        unsigned int revision;
        bool supported;
    };
    // The first row has 2.20 but doesn't pass it on, so the answer is no although the numbers
    // would qualify. The row 2.0 shows that a higher version is enough whatever its revision;
    // comparing the revision with 14 alone would fail there.
    for (Case const c : {Case{false, 2, 20, false}, Case{true, 1, 13, false}, Case{true, 1, 14, true},
                         Case{true, 2, 0, true}}) {
        BACnetDeviceInformation info;
        if (c.read)
            info.SetProtocolVersion(c.version, c.revision);
        EXPECT_EQ(info.SupportsPropertyList(), c.supported) << c.version << "." << c.revision;
    }
}

TEST(BACnetDeviceInformation, DumpLines)
{
    BACnetDeviceInformation info;
    // Protocol version, limits, revision and object count are left unset, so the lines below show
    // the defaults, such as 256 for the APDU length and 1 for the object count.
    info.SetVendorAndModel("Acme", "Controller 9");
    info.SetSupportsReadPropertyMultiple(true);
    COutputLogToRawList log;
    info.DumpDeviceInformation(&log);
    std::string text;
    log.GetConsolidatedOutputLogText(text);
    for (char const* line : {"NDPU Destination:         None", "Vendor/Model:             Acme Controller 9",
                             "Protocol Version:         Not Available", "ReadPropertyMultiple:     Yes",
                             "ReadRange:                No", "Max APDU Length Accepted: 256",
                             "Database Revision:        1", "Object Count:             1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(BACnetObjectProperties, LookupsAndSizeEstimates)
{
    // The estimate is the encoded size in bytes with the tag: a REAL takes one tag byte and four
    // of data, so 5, and a BOOLEAN fits in its tag byte, so 1. 255 stands for a size that can't be
    // told beforehand and is also the answer for a property the object type doesn't have.
    struct Case {
        unsigned int type;
        unsigned int property;
        bool present;
        unsigned int estimate;
    };
    Case const cases[] = {
        {0, 0, true, 3},      // acked-transitions: three bits
        {0, 75, true, 5},     // object-identifier
        {0, 77, true, 255},   // object-name: a text
        {0, 85, true, 5},     // present-value: REAL
        {0, 111, true, 3},    // status-flags
        {0, 117, true, 3},    // units
        {0, 130, true, 255},  // event-time-stamps: an array
        {3, 85, true, 2},     // binary-input present-value: enumerated
        {3, 16, true, 10},    // change-of-state-time: a date and a time
        {3, 33, true, 5},     // elapsed-active-time: seconds
        {13, 85, true, 3},    // multi-state-input present-value: unsigned
        {8, 112, true, 2},    // device system-status
        {8, 56, true, 5},     // local-date
        {8, 119, true, 5},    // utc-offset: signed
        {0, 87, false, 255},  // an input has no priority-array
        {1, 87, true, 255},   // an output's priority-array
        {1, 104, true, 5},    // relinquish-default: REAL
        {6, 85, true, 1},     // calendar: BOOLEAN
        {7, 2, true, 255},    // command: the actions are an array
        {10, 42, true, 3},    // file-size
        {12, 2, true, 2},     // loop: the action is one enumeration
        {17, 85, true, 255},  // schedule: a value of any type
        {20, 133, true, 1},   // trend-log enable
        {20, 141, true, 5},   // record-count
        {23, 85, true, 3},    // accumulator: unsigned
        {31, 85, true, 3},    // timer: unsigned
        {40, 85, true, 255},  // characterstring-value
        {42, 85, true, 5},    // date-value
        {44, 85, true, 10},   // datetime-value
        {45, 85, true, 5},    // integer-value: signed
        {45, 104, true, 5},
        {46, 85, true, 10},   // large-analog-value: Double
        {48, 85, true, 3},    // positive-integer-value
        {50, 85, true, 5},    // time-value
        {54, 85, true, 5},    // lighting-output: REAL
        {55, 85, true, 2},    // binary-lighting-output: enumerated
        {56, 412, true, 3},   // network-port UDP port
        {62, 85, false, 255}, // audit-reporter: no present-value
        {38, 75, false, 255}, // no object type 38
        {63, 85, false, 255}, // beyond the table
    };
    // Both calls must cope with a pair that isn't in the table, including a type number beyond its
    // end.
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.property));
        EXPECT_EQ(g_ObjectProperties.FindPropertyById(c.type, c.property) != nullptr, c.present);
        EXPECT_EQ(g_ObjectProperties.EstimateValueSize(c.type, c.property), c.estimate);
    }
    // An analog-input has its 42 standard properties.
    EXPECT_EQ(g_ObjectProperties.GetObjectProperties(0).m_Count, 42u);
    // Every standard type (38 is not one) has the properties every object
    // has, so that browsing lists its objects.
    for (unsigned int type = 0; type < BACnetObjectPropertyTable::ObjectTypeCount; ++type)
        for (unsigned int property : {75u, 77u, 79u, 371u})
            EXPECT_EQ(g_ObjectProperties.FindPropertyById(type, property) != nullptr, type != 38)
                << type << "/" << property;
    // The array flag goes with the estimate of 255 above, as the number of elements isn't known
    // from the table.
    BACnetObjectProperty const* events = g_ObjectProperties.FindPropertyById(0, 130);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->m_bArray, 1);
    // Every list is sorted, as the bisection needs.
    for (unsigned int type = 0; type < BACnetObjectPropertyTable::ObjectTypeCount; ++type) {
        BACnetObjectPropertyList const list = g_ObjectProperties.GetObjectProperties(type);
        // Starting at 1 gives each entry a neighbour to compare with and skips lists of fewer than
        // two. The strict comparison also rules out a property listed twice.
        for (size_t i = 1; i < list.m_Count; ++i)
            EXPECT_LT(list.m_pProperties[i - 1].m_PropertyId, list.m_pProperties[i].m_PropertyId) << type;
    }
}

} // namespace ZV_TEST_FILE_ID

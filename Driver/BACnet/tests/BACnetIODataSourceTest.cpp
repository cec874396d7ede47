// The BACnet I/O data source on its own: I/O points attached by item name to
// a device whose transactions the test answers by hand.
#include "BACnetIODataSource.h"
#include "BACnetTestFrames.h"
#include "ClientAccessContext.h"
#include "FakePLCDevice.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagPropertyEnumeration.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace bacnet_test;

// The device side: records the transactions the source queues (and owns
// them), and the ones it asks to cancel.
class RecordingDevice : public BACnetDeviceAccess {
public:
    // The transaction is held by unique_ptr, so clearing m_Queued destroys it. Its address stays
    // the same when the vector grows, which keeps the references that StartScan hands out usable
    // while later scans are queued.
    struct Queued {
        std::unique_ptr<CChannelTrans> m_pTransaction;
        int m_Priority;
    };

    BACnetDeviceInformation GetBACnetDeviceInformation() const override { return m_Info; }
    // Every rig has its own counter, so the first transaction of a test carries invoke ID 1 and
    // the second 2. The canned replies rely on this: "30 01 ..." answers the first request, "70 02
    // 04" the second.
    BACnetInvokeIDCounter* GetBACnetInvokeIDCounter() override { return m_bHasChannel ? &m_Ids : nullptr; }
    uint32_t GetBACnetDeviceInstance() const override { return 1234; }
    TransactionHost& GetBACnetTransactionHost() override { return m_Host; }
    TagIdentification GetBACnetDeviceIdentification() const override { return {9, 1}; }
    void QueueBACnetTransaction(CChannelTrans* transaction, int priority) override
    {
        // Ownership passes here, so the raw pointer must not be deleted by the caller. The
        // transaction lives until the test clears the queue or the rig goes.
        m_Queued.push_back({std::unique_ptr<CChannelTrans>(transaction), priority});
    }
    bool CancelBACnetTransaction(CChannelTrans* transaction) override
    {
        // Kept for comparison only. The transaction stays owned by m_Queued, so a test can still
        // hand a cancelled one back to the source and see that it is turned away.
        m_Cancelled.push_back(transaction);
        return true;
    }

    // Handed out by value, so a test has to change it before the scan or write that should see the
    // change.
    BACnetDeviceInformation m_Info;
    BACnetInvokeIDCounter m_Ids;
    CFakeTransactionHost m_Host;
    bool m_bHasChannel = true;
    std::vector<Queued> m_Queued;
    std::vector<CChannelTrans*> m_Cancelled;
};

// The tag the I/O points name as their source.
class SourceTag : public CFakePLCDevice {
public:
    // Keeps a reference, so the source must outlive the tag; DataSourceRig declares the source
    // first for that reason.
    SourceTag(TagCreationContext& context, IODataSource& source) : CFakePLCDevice(context), m_Source(source) {}
    IODataSource* GetIODataSource() override { return &m_Source; }

private:
    IODataSource& m_Source;
};

// A value as short text: "" for none.
std::string Text(CValue const& value)
{
    // %g writes at most six significant digits and drops trailing zeros, so 20.0 reads "20" and
    // 21.5 reads "21.5" from a REAL and an LREAL alike, well within 32 characters. A type without
    // a case below, such as a string, gives the same "" as no value.
    char buffer[32];
    switch (value.GetType()) {
    case ET_BOOL:
        return value.GetBool() ? "TRUE" : "FALSE";
    case ET_UDINT:
        return std::to_string(value.GetUDINT());
    case ET_REAL:
        std::snprintf(buffer, sizeof buffer, "%g", value.GetREAL());
        return buffer;
    case ET_LREAL:
        std::snprintf(buffer, sizeof buffer, "%g", value.GetLREAL());
        return buffer;
    default:
        return "";
    }
}

// The member order matters: the source is built on the device, the context on the collection and
// the prototype's metadata, the tag on the context and the source. Destruction runs the other way,
// so nothing loses what it refers to.
struct DataSourceRig {
    CRecordingCollection collection;
    std::unique_ptr<CFakePLCDevice> prototype = CFakePLCDevice::Create(collection, "Prototype");
    std::unique_ptr<CFakeIOPoint> pointPrototype = CFakeIOPoint::Create(collection, "PointPrototype", 64);
    RecordingDevice device;
    BACnetIODataSource source{device};
    TagCreationContext context{collection, prototype->GetMetadataTagType(), "Plant.Device"};
    SourceTag tag{context, source};
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    DataSourceRig()
    {
        // 'Zone 1' is analog-input 7, 'Pump' binary-output 2.
        BACnetDeviceObjects objects;
        // An object identifier holds the type in its upper ten bits and the instance in the lower
        // 22. Analog-input is type 0, so instance 7 is plain 7; binary-output is type 4, so
        // instance 2 is 4 * 4194304 + 2 = 16777218.
        objects.AddObject(7, "Zone 1");
        objects.AddObject((4u << 22) | 2, "Pump");
        // Done before any point is attached, since a quoted name is looked up in this list.
        source.UpdateDeviceObjectList(objects);
    }
    ~DataSourceRig()
    {
        // The points go while the tag and the source they are attached to still exist. Clearing
        // them in the body keeps this true even if the members are reordered.
        points.clear();
    }
    CFakeIOPoint& Point(std::string const& item)
    {
        // The number of points so far makes the name unique: Plant.P0, then Plant.P1. The first
        // one is the tag that Command() names.
        TagCreationContext pointContext{collection, pointPrototype->GetMetadataTagType(),
                                        "Plant.P" + std::to_string(points.size())};
        points.push_back(std::make_unique<CFakeIOPoint>(pointContext, 64));
        points.back()->AttachTo(tag, item);
        // The vector holds pointers, so this reference survives further calls of Point.
        return *points.back();
    }
    // The scan's read transaction, answered with the reply and completed.
    BACnetTransCSRRead& StartScan(TaskQueueReqTagCommand* request = nullptr)
    {
        // The count is taken first, to show that the source queued exactly one transaction in this
        // call; older ones may still be in the queue. The cast to a reference throws if the new
        // one is not a scan read, which fails the test.
        size_t const before = device.m_Queued.size();
        EXPECT_EQ(source.StartIODataSourceReadTransactions(request), 1u);
        EXPECT_EQ(device.m_Queued.size(), before + 1);
        return dynamic_cast<BACnetTransCSRRead&>(*device.m_Queued.back().m_pTransaction);
    }
    void Answer(CChannelTrans& transaction, std::vector<Bytes> const& replies)
    {
        // One reply per request: the request of a step is built before its reply is given.
        // Completion is reported to the source after the last reply, and true means that the
        // source recognised the transaction as its own. The device still owns it afterwards.
        for (unsigned int step = 0; step < replies.size(); ++step) {
            Build(transaction, step);
            Reply(transaction, step, replies[step]);
        }
        EXPECT_TRUE(source.ProcessIODataSourceCompletedTransaction(&transaction));
    }
    struct Read {
        int code;
        std::string value;
        uint16_t quality;
    };
    Read ReadPoint(CFakeIOPoint& point)
    {
        // A fresh value for each read, so that a read which delivers nothing yields "" and not
        // something left from an earlier one. Code and quality are returned beside it because a
        // value can be present and yet not good.
        CValue value;
        CValueQualityTimestampStatus vqts;
        int const code = source.IOReadVMValue(&point, value, vqts);
        return {code, Text(value), vqts.m_Quality};
    }
};

// The caller holds a reference to the new request and has to give it up with Release.
TaskQueueReqTagCommand* Command()
{
    CClientAccessContext context("Operator", 0xFFFFFFFF);
    return new TaskQueueReqTagCommand(context, "Plant.P0", "WriteValue", 0, nullptr, nullptr, {});
}

// An object can be given by quoted name, by whole identifier, or as type and instance with the
// type as a word or a number; the property by name, with or without underscore, or by number.
// "1:4.85" is type 1, instance 4, so object 4194308, property 85. Only the quoted name depends on
// the object list: 12345 is not in it and still resolves.
TEST(BACnetIODataSource, ResolvingItemNames)
{
    struct Case {
        char const* item;
        int error;
        uint32_t object;
        uint32_t property;
    };
    // Seven rows resolve, but the first two lead to the same pair (7, 85), so the scan is expected
    // to ask for six. Rows with an error leave object and property at 0 and are kept out of the
    // expected list.
    Case const cases[] = {
        {"'Zone 1'.Present_Value", 0, 7, 85},
        {"'Zone 1'.85", 0, 7, 85},
        {"'Pump'.PresentValue", 0, (4u << 22) | 2, 85},
        {"12345.85", 0, 12345, 85},
        {"AnalogInput:3.PresentValue", 0, 3, 85},
        {"Analog_Value:9.Status_Flags", 0, (2u << 22) | 9, 111},
        {"1:4.85", 0, (1u << 22) | 4, 85},
        {"'Missing'.Present_Value", 22, 0, 0},
        {"Bogus:3.85", 23, 0, 0},
        {"0:3.NoSuchProperty", 24, 0, 0},
        {"!!!", 21, 0, 0},
    };
    DataSourceRig rig;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.item);
        CFakeIOPoint& point = rig.Point(c.item);
        EXPECT_EQ(rig.source.GetTagConfigErrorCode(&point), c.error);
    }
    // The scan reads the resolved ones, each pair once, at priority 0.
    BACnetTransCSRRead& read = rig.StartScan();
    EXPECT_EQ(rig.device.m_Queued.back().m_Priority, BACnetIODataSource::PriorityScan);
    EXPECT_EQ(read.GetTransactionName(), "Read Properties");
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    for (BACnetTransCSRRead::Entry const& entry : read.GetEntries())
        asked.emplace_back(entry.m_Object, entry.m_Property);
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (Case const& c : cases)
        if (c.error == 0 && std::find(expected.begin(), expected.end(), std::make_pair(c.object, c.property)) ==
                                expected.end())
            expected.emplace_back(c.object, c.property);
    // Both sides are sorted because the order in which the scan asks is not part of what is
    // checked.
    std::sort(expected.begin(), expected.end());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, expected);
}

TEST(BACnetIODataSource, ErrorTexts)
{
    DataSourceRig rig;
    struct Case {
        int code;
        char const* text;
    };
    // Codes 21 to 24 come from resolving an item name. Code 25 cannot be known until the device
    // has rejected the property in a read, as ScanResultsAndQuality shows.
    for (Case const c : {Case{20, "Internal error: the tag is missing from the tag map"},
                         Case{21, "The IOItemName is not in the correct format"},
                         Case{22, "The Object does not exist in the device"}, Case{23, "The Object Type is not valid"},
                         Case{24, "The property name is invalid"},
                         Case{25, "The property name is valid, but not supported by the object"}})
        EXPECT_STREQ(rig.source.TranslateTagConfigurationErrorCode(c.code), c.text) << c.code;
}

// A good scan stores values and rejected properties; a failed one keeps
// them and its error; a quality for the whole source reaches every value.
TEST(BACnetIODataSource, ScanResultsAndQuality)
{
    DataSourceRig rig;
    // Must be set before the scan starts: it lets the three properties travel in one
    // ReadPropertyMultiple request, so the single reply below answers the whole scan.
    rig.device.m_Info.SetSupportsReadPropertyMultiple(true);
    CFakeIOPoint& zone = rig.Point("'Zone 1'.Present_Value");
    CFakeIOPoint& flags = rig.Point("'Zone 1'.Units");
    CFakeIOPoint& pump = rig.Point("'Pump'.Present_Value");
    EXPECT_EQ(rig.ReadPoint(zone).code, IODataSource::ReadNoValueYet);
    EXPECT_EQ(rig.ReadPoint(zone).quality, 32);

    // The reply lists results by object. For analog-input 7, property 85 holds the Real 41 A0 00
    // 00, which is 20, and property 75 hex (117, the units) holds an error of class 2, code 32,
    // between the tags 5E and 5F. For binary-output 2, property 85 holds the Enumerated 1.
    rig.Answer(rig.StartScan(), {H("30 01 0E 0C 00 00 00 07 1E 29 55 4E 44 41 A0 00 00 4F 29 75 5E 91 02 91 20 5F 1F"
                                   "0C 01 00 00 02 1E 29 55 4E 91 01 4F 1F")});
    EXPECT_EQ(rig.source.GetLastReadCompletionCode(), 0) << rig.source.GetLastReadErrorText();
    auto const zoneRead = rig.ReadPoint(zone);
    EXPECT_EQ(zoneRead.code, 0);
    EXPECT_EQ(zoneRead.value, "20");
    EXPECT_EQ(zoneRead.quality, 192);
    EXPECT_EQ(rig.ReadPoint(pump).value, "1");
    // An error on one property does not spoil the read: its neighbours keep their values, while
    // the device's code 32 becomes the source's code 25. The same code then shows up as the tag's
    // configuration error, although the item name itself had resolved.
    EXPECT_EQ(rig.ReadPoint(flags).code, 25);
    EXPECT_EQ(rig.ReadPoint(flags).quality, 4);
    EXPECT_EQ(rig.source.GetTagConfigErrorCode(&flags), 25);
    EXPECT_GT(zone.m_Reads, 0);

    // The rejected property stays in the next scan, which fails: the values
    // stay, no longer good (the device answered with an error: the device
    // failure quality 12, as a refused write says), and the error is kept.
    BACnetTransCSRRead& second = rig.StartScan();
    EXPECT_EQ(second.GetEntries().size(), 3u);
    // An abort for invoke ID 2 with reason 4. The reason comes back twice: as the error text and
    // unchanged as the device error code, while 13 is the source's own completion code.
    rig.Answer(second, {H("70 02 04")});
    EXPECT_EQ(rig.source.GetLastReadCompletionCode(), 13);
    EXPECT_EQ(rig.source.GetLastReadErrorText(), "Segmentation not supported");
    EXPECT_EQ(rig.source.GetLastReadDeviceErrorCode(), 4u);
    EXPECT_EQ(rig.ReadPoint(zone).value, "20");
    EXPECT_EQ(rig.ReadPoint(zone).quality, 12);
    EXPECT_EQ(rig.ReadPoint(pump).quality, 12);

    // The quality replaces whatever a point had, including that of the rejected property, but
    // leaves the stored value alone.
    rig.source.UpdateTagQuality(24);
    EXPECT_EQ(rig.ReadPoint(zone).value, "20");
    EXPECT_EQ(rig.ReadPoint(zone).quality, 24);
    EXPECT_EQ(rig.ReadPoint(pump).quality, 24);
    EXPECT_EQ(rig.ReadPoint(flags).quality, 24);
}

// A scan a command started goes at priority 1; only the remembered read
// counts, and a cancelled one is not taken afterwards.
TEST(BACnetIODataSource, CommandScanAndCancel)
{
    DataSourceRig rig;
    rig.Point("'Zone 1'.Present_Value");
    TaskQueueReqTagCommand* request = Command();
    // The request is what makes this a command scan; StartScan without one gives the ordinary scan
    // priority.
    BACnetTransCSRRead& read = rig.StartScan(request);
    EXPECT_EQ(rig.device.m_Queued.back().m_Priority, BACnetIODataSource::PriorityCommandScan);
    // While a read is under way, a further start returns 0 transactions, whether or not a command
    // asks for it.
    EXPECT_EQ(rig.source.StartIODataSourceReadTransactions(nullptr), 0u) << "one read at a time";
    rig.source.CancelIODataSourceReadTransactions();
    // A fatal check, since the next line indexes the vector.
    ASSERT_EQ(rig.device.m_Cancelled.size(), 1u);
    EXPECT_EQ(rig.device.m_Cancelled[0], &read);
    // After the cancel the source no longer remembers the read, so a completion that arrives late
    // is answered with false.
    EXPECT_FALSE(rig.source.ProcessIODataSourceCompletedTransaction(&read));
    // Destroys the transaction behind the reference read, so this must follow its last use. It
    // comes before Release so that no queued transaction outlasts the test's hold on the request
    // it was started with.
    rig.device.m_Queued.clear();
    request->Release();
}

// The result of IOWriteVMValue tells whether the write is already finished. True comes with a
// refusal, whose message and completion code 2 are then in the request; false means a transaction
// was queued and the outcome follows when it completes.
TEST(BACnetIODataSource, WritesRefusedOrQueued)
{
    DataSourceRig rig;
    CFakeIOPoint& zone = rig.Point("'Zone 1'.Present_Value");
    CFakeIOPoint& missing = rig.Point("'Missing'.Present_Value");
    TagCreationContext strayContext{rig.collection, rig.pointPrototype->GetMetadataTagType(), "Plant.Stray"};
    // Never attached to the tag, so the source has no entry for it. The other refused point is
    // known to the source, but its object name did not resolve.
    CFakeIOPoint stray(strayContext, 64);
    struct Case {
        CFakeIOPoint* point;
        char const* message;
    };
    for (Case const c : {Case{&stray, "Internal logic error: The tag is not present in the tag map."},
                         Case{&missing, "Tag configuration is not valid: The Object does not exist in the device"}}) {
        TaskQueueReqTagCommand* request = Command();
        EXPECT_TRUE(rig.source.IOWriteVMValue(c.point, CValue(1.5), request));
        std::string messages;
        request->GetMessages().GetConsolidatedOutputLogText(messages);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_EQ(request->GetCompletionCode(), 2);
        request->Release();
    }
    // A refusal has to be settled before anything reaches the device.
    EXPECT_TRUE(rig.device.m_Queued.empty());

    TaskQueueReqTagCommand* request = Command();
    EXPECT_FALSE(rig.source.IOWriteVMValue(&zone, CValue(21.5), request));
    ASSERT_EQ(rig.device.m_Queued.size(), 1u);
    EXPECT_EQ(rig.device.m_Queued[0].m_Priority, BACnetIODataSource::PriorityWrite);
    CChannelTrans& write = *rig.device.m_Queued[0].m_pTransaction;
    Request const sent = Build(write, 0);
    // Eleven characters are the first four bytes: a confirmed request, the size limits, invoke ID
    // 1 and service 0F, WriteProperty. The acknowledgement below repeats the last two.
    EXPECT_EQ(Hex(sent.m_Bytes).substr(0, 11), "00 04 01 0F");
    // Taken before the acknowledgement, so the stored timestamp may be equal to it or later but
    // not earlier.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    Reply(write, 0, H("20 01 0F"));
    EXPECT_TRUE(rig.source.ProcessIODataSourceCompletedTransaction(&write));
    // No scan has run in this test: the acknowledged write itself puts 21.5 into the stored
    // values, so a reader sees it without waiting for the next read.
    auto const read = rig.ReadPoint(zone);
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.value, "21.5");
    // Kept in a named variable so that the pointers from Find are used while the copy they were
    // taken from is alive.
    BACnetPropertyValues const values = rig.source.GetValuesCopy();
    ASSERT_NE(values.Find(7, 85), nullptr);
    EXPECT_FALSE(values.Find(7, 85)->m_Timestamp < before);
    rig.device.m_Queued.clear();
    request->Release();
}

// A write goes in the type the property last read as, else in the
// standard type of the object's property, else in the value's own type; a
// value the property's type cannot hold is refused.
TEST(BACnetIODataSource, WritesTakeThePropertyType)
{
    // None of these properties has been read, so the type comes from the standard or from the
    // value. The first byte of an encoding holds the type and the length: 44 is a Real of four
    // bytes, 91 an Enumerated of one, 21 an Unsigned of one, 72 a string of two, here the
    // character set 00 and "x".
    struct Row {
        char const* name;
        char const* item;
        CValue value;
        char const* encoded; // the value between the opening and closing tag 3, "" refused
    } const rows[] = {
        {"analog-input from LREAL: Real", "'Zone 1'.Present_Value", CValue(21.5), "44 41 AC 00 00"},
        {"analog-value from DINT: Real", "AnalogValue:1.PresentValue", CValue(-5), "44 C0 A0 00 00"},
        {"binary-output from BOOL: Enumerated", "'Pump'.Present_Value", CValue(true), "91 01"},
        {"multi-state-value from LREAL: Unsigned", "MultiStateValue:1.PresentValue", CValue(3.0), "21 03"},
        {"multi-state-value from -1: refused", "MultiStateValue:1.PresentValue", CValue(-1), ""},
        {"description: the value's type", "'Zone 1'.Description", CValue("x", ET_WSTRING), "72 00 78"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so that no earlier write can influence the type chosen and the
        // transaction is always the first in the queue.
        DataSourceRig rig;
        CFakeIOPoint& point = rig.Point(row.item);
        TaskQueueReqTagCommand* request = Command();
        bool const finished = rig.source.IOWriteVMValue(&point, row.value, request);
        // An empty encoding marks the refused row: -1 has no Unsigned form, so the write ends at
        // once with a message and nothing is queued.
        if (row.encoded[0] == 0) {
            EXPECT_TRUE(finished);
            std::string messages;
            request->GetMessages().GetConsolidatedOutputLogText(messages);
            EXPECT_NE(messages.find("The value cannot be written as a BACnet Unsigned Integer"), std::string::npos)
                << messages;
            EXPECT_TRUE(rig.device.m_Queued.empty());
        } else {
            EXPECT_FALSE(finished);
            ASSERT_EQ(rig.device.m_Queued.size(), 1u);
            std::string const sent = Hex(Build(*rig.device.m_Queued[0].m_pTransaction, 0).m_Bytes);
            // 3E and 3F are the opening and closing tag 3. Searching with both around the value
            // means that extra bytes or another type would not match: a BOOL for 'Pump' has to
            // appear as exactly "3E 91 01 3F".
            std::string const expected = std::string("3E ") + row.encoded + " 3F";
            EXPECT_NE(sent.find(expected), std::string::npos) << sent;
        }
        rig.device.m_Queued.clear();
        request->Release();
    }

    // Read as a Double, the property is written as a Double.
    DataSourceRig rig;
    CFakeIOPoint& zone = rig.Point("'Zone 1'.Present_Value");
    // A ReadProperty reply (service 0C) with the value 55 08 40 34 and six zero bytes: a Double of
    // eight bytes, 20.
    rig.Answer(rig.StartScan(), {H("30 01 0C 0C 00 00 00 07 19 55 3E 55 08 40 34 00 00 00 00 00 00 3F")});
    ASSERT_EQ(rig.ReadPoint(zone).value, "20");
    TaskQueueReqTagCommand* request = Command();
    // A REAL is written to an analog-input, so both the value's type and the standard type would
    // give 44 41 AC 00 00. Only the type remembered from the read leads to the Double 55 08 40 35
    // 80 and so on.
    EXPECT_FALSE(rig.source.IOWriteVMValue(&zone, CValue(21.5f), request));
    // The answered read stays in the queue as the first entry, so the write is the second.
    ASSERT_EQ(rig.device.m_Queued.size(), 2u);
    std::string const sent = Hex(Build(*rig.device.m_Queued[1].m_pTransaction, 0).m_Bytes);
    EXPECT_NE(sent.find("19 55 3E 55 08 40 35 80 00 00 00 00 00 3F"), std::string::npos) << sent;
    rig.device.m_Queued.clear();
    request->Release();
}

// A name that was not in the list resolves once a new list holds it.
TEST(BACnetIODataSource, NewObjectListResolvesAgain)
{
    DataSourceRig rig;
    CFakeIOPoint& later = rig.Point("'Later'.Present_Value");
    EXPECT_EQ(rig.source.GetTagConfigErrorCode(&later), 22);
    BACnetDeviceObjects objects;
    objects.AddObject((2u << 22) | 5, "Later");
    // The point is not attached again; giving the source a new list is enough to clear error 22
    // and bring the point into the next scan, with object 2 * 4194304 + 5 = 8388613.
    rig.source.UpdateDeviceObjectList(objects);
    EXPECT_EQ(rig.source.GetTagConfigErrorCode(&later), 0);
    BACnetTransCSRRead& read = rig.StartScan();
    ASSERT_EQ(read.GetEntries().size(), 1u);
    EXPECT_EQ(read.GetEntries()[0].m_Object, (2u << 22) | 5);
}

TEST(BACnetIODataSource, BrowsingListsObjectsByNameThenTheirProperties)
{
    DataSourceRig rig;
    BACnetDeviceObjects objects;
    // Named alike: listed once, and the one added first (an analog-value,
    // though its identifier is the higher) is the one browsed below.
    objects.AddObject((2u << 22) | 9, "Zone 1 Temp");
    objects.AddObject((0u << 22) | 1, "Zone 1 Temp");
    objects.AddObject((3u << 22) | 2, "Alarm");
    objects.AddObject((128u << 22) | 1, "Vendor"); // a proprietary type: no property table
    // The new list replaces the one from the rig: 'Zone 1' and 'Pump' no longer appear among the
    // names below. The names come sorted, not in the order they were added, and the vendor object
    // is left out.
    rig.source.UpdateDeviceObjectList(objects);

    CTagPropertyEnumeration top;
    // An empty parent lists the objects; the name of an object, as further down, lists its
    // properties.
    ASSERT_TRUE(rig.source.GetIOItemNameEnum(IODataSource::BrowseItems, "", TagIcon{}, top));
    std::vector<std::string> names;
    for (auto const& entry : top.GetEnumValues())
        names.push_back(entry.m_DisplayText);
    EXPECT_EQ(names, (std::vector<std::string>{"Alarm", "Zone 1 Temp"}));

    CTagPropertyEnumeration below;
    ASSERT_TRUE(rig.source.GetIOItemNameEnum(IODataSource::BrowseItems, "Zone 1 Temp", TagIcon{}, below));
    // An analog-value is commandable: its priority-array is listed (an
    // analog-input has none).
    bool priorityArray = false;
    // The text of a property entry carries the object name in front, so the comparison needs both
    // parts.
    for (auto const& entry : below.GetEnumValues())
        priorityArray = priorityArray || entry.m_DisplayText == "Zone 1 Temp.Priority_Array";
    EXPECT_TRUE(priorityArray);

    // The browse path of an address: the object, then the property.
    CTagPropertyEnumeration path;
    ASSERT_TRUE(rig.source.GetIOItemNameEnum(IODataSource::BrowsePath, "'Zone 1 Temp'.PresentValue", TagIcon{}, path));
    std::vector<std::string> steps;
    for (auto const& entry : path.GetEnumValues())
        steps.push_back(entry.m_DisplayText + (entry.m_bBranch ? "/" : ""));
    // The trailing slash is added by the test to tell a branch from a leaf: the object can be
    // opened, the property cannot.
    EXPECT_EQ(steps, (std::vector<std::string>{"Zone 1 Temp/", "PresentValue"}));
}

// A path is given only if browsing by name would arrive at the same object. "2:9.85" is a valid
// address, but its name belongs first to analog-input 3, so following the path would open the
// wrong object and none is returned.
TEST(BACnetIODataSource, BrowsePathOfAnAddressLeadsThroughTheObjectName)
{
    DataSourceRig rig;
    BACnetDeviceObjects objects;
    objects.AddObject((0u << 22) | 3, "Zone 1 Temp");
    objects.AddObject((2u << 22) | 9, "Zone 1 Temp"); // the name leads to analog-input 3
    objects.AddObject((3u << 22) | 2, "Alarm");
    objects.AddObject((128u << 22) | 1, "Vendor"); // not listed when browsing
    rig.source.UpdateDeviceObjectList(objects);

    struct Case {
        char const* address;
        std::vector<std::string> path; // a branch ends in "/"
    };
    std::vector<std::string> const none;
    // A property given by name keeps its spelling, one given by number gets the standard name, and
    // an array index as in "2.85.1" is dropped. Type 1024 must be refused before shifting: 1024 *
    // 4194304 is 2^32, which wraps to 0 in 32 bits and would turn "1024:3" into analog-input 3, an
    // object that is in the list.
    Case const cases[] = {
        {"'Zone 1 Temp'.PresentValue", {"Zone 1 Temp/", "PresentValue"}},
        {"AnalogInput:3.PresentValue", {"Zone 1 Temp/", "PresentValue"}},
        {"0:3.85", {"Zone 1 Temp/", "Present_Value"}},
        {"12582914.111", {"Alarm/", "Status_Flags"}}, // binary-input 2 by identifier
        {"Binary_Input:2.85.1", {"Alarm/", "Present_Value"}},
        {"2:9.85", none},      // its name leads to another object
        {"0:4.85", none},      // not in the object list
        {"128:1.85", none},    // a type without properties to browse
        {"Bogus:3.85", none},  // no such object type
        {"1024:3.85", none},   // beyond the ten bits of a type
        {"0:3", none},         // no property
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.address);
        CTagPropertyEnumeration path;
        // The call succeeds even when there is no path; an address that leads nowhere shows as an
        // empty enumeration.
        ASSERT_TRUE(rig.source.GetIOItemNameEnum(IODataSource::BrowsePath, c.address, TagIcon{}, path));
        std::vector<std::string> steps;
        for (auto const& entry : path.GetEnumValues())
            steps.push_back(entry.m_DisplayText + (entry.m_bBranch ? "/" : ""));
        EXPECT_EQ(steps, c.path);
    }
}

} // namespace ZV_TEST_FILE_ID

// The outstation's point table on its own: an outstation tag with the kit's
// fake I/O points attached by item name, values fed as the parser of an
// unsolicited response would feed them.
#include "ClientAccessContext.h"
#include "DNP3IODataSource.h"
#include "DNP3Module.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3TagOutstation.h"
#include "DNP3TestFrames.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagDataMemoryBlock.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "ValueQualityTimestampStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A value as short text: BOOL TRUE/FALSE, texts as they are, numbers as
// LREAL ("1.5"); "" for none.
std::string Text(CValue const& value)
{
    std::string text;
    switch (value.GetType()) {
    case ET_UNDEFINED:
        return "";
    case ET_BOOL:
        return value.GetBool() ? "TRUE" : "FALSE";
    case ET_STRING:
    case ET_WSTRING:
        value.GetStringValue(text);
        return text;
    case ET_DINT:
        return std::to_string(value.GetDINT());
    case ET_UDINT:
        return std::to_string(value.GetUDINT());
    // Every other type goes through %g, which keeps six significant digits and drops trailing
    // zeros: 2.0 becomes "2" and 4.25 stays "4.25". Two numbers that differ only after the sixth
    // digit give the same text, so test values must stay short.
    default: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value.GetLREAL());
        return buffer;
    }
    }
}

// An I/O point that records what the source pushes to it.
class PushedPoint : public CFakeIOPoint {
public:
    using CFakeIOPoint::CFakeIOPoint;
    // Only records the push; the base method is not called, so the point's own value, quality and
    // time stay as they were. A test that needs them set must call SetVQT itself, as
    // OutstationOffline does.
    void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time) override
    {
        // One push becomes one short line such as "event 2.5 q192". The first word tells whether
        // the source passed on the device's time or stamped the value itself.
        m_Pushes.push_back(std::string(writerTime ? "event " : "static ") + Text(value) + " q" +
                           std::to_string(quality));
        m_LastTime = time;
    }
    std::vector<std::string> m_Pushes;
    // Overwritten by each push, so it belongs to the last entry of m_Pushes and means nothing
    // before the first one.
    CZVTimestamp m_LastTime;
};

// An outstation whose controls are recorded rather than sent.
class ControlledOutstation : public DNP3TagOutstation {
public:
    using DNP3TagOutstation::DNP3TagOutstation;
    // Returns false so that the write stays unfinished for the caller, which is what the Writes
    // test expects for a control that went out. The request is neither completed nor kept here.
    bool SendBinaryControl(uint32_t point, bool value, TaskQueueReqTagCommand*) override
    {
        m_Controls.push_back("binary " + std::to_string(point) + (value ? " on" : " off"));
        return false;
    }
    bool SendAnalogControl(uint32_t point, CValue const& value, TaskQueueReqTagCommand*) override
    {
        m_Controls.push_back("analog " + std::to_string(point) + " " + Text(value));
        return false;
    }
    // One line per control in the order they were asked for, such as "binary 5 on" or "analog 2
    // 12.5".
    std::vector<std::string> m_Controls;
};

// A source that lets the test break its bookkeeping, as the validation
// must find.
class InspectedSource : public DNP3IODataSource {
public:
    using DNP3IODataSource::DNP3IODataSource;
    using DNP3IODataSource::PointsLocked;
};

// An outstation whose I/O points attach to an inspected source.
class InspectedOutstation : public ControlledOutstation {
public:
    using ControlledOutstation::ControlledOutstation;
    IODataSource* GetIODataSource() override { return &m_Inspected; }
    // Built after the base classes, so the outstation handed over as this already has its base
    // parts. It is also destroyed before them.
    InspectedSource m_Inspected{this};
};

// The fixture for most tests here. The order of the members matters: each one uses those above it,
// and they are destroyed from the bottom up, so the tags go while the outstation and the
// collection they belong to still exist.
struct PointTable {
    CRecordingCollection collection;
    std::unique_ptr<CFakeIOPoint> prototype = CFakeIOPoint::Create(collection, "Prototype", 64);
    TagCreationContext context{collection, MetadataDNP3TagDevice(), "Plant.O10"};
    ControlledOutstation outstation{context};
    DNP3IODataSource& source = outstation.GetDNP3DataSource();
    // Held by pointer so that the references Tag() hands out stay valid when the vector grows.
    std::vector<std::unique_ptr<PushedPoint>> tags;

    // Creates a tag with the prototype's metadata type and attaches it to the outstation under the
    // item text, "AI 7" for instance. The fixture owns the tag; the caller gets a reference that
    // is good for as long as the fixture lives.
    PushedPoint& Tag(std::string const& name, std::string const& item)
    {
        TagCreationContext pointContext{collection, prototype->GetMetadataTagType(), name};
        tags.push_back(std::make_unique<PushedPoint>(pointContext, 64));
        tags.back()->AttachTo(outstation, item);
        return *tags.back();
    }
    // Writes the whole table as one line in key order, type first and then number, so a single
    // comparison catches missing, extra and misplaced points. An analog input 7 with value 2.5
    // from an event and one tag reads "3/7=2.5 q192 event tags 1; ".
    std::string Points() const
    {
        std::string text;
        for (auto const& [key, point] : source.GetPointsCopy()) {
            // A dash marks a point without a value, so that it can't be confused with a point
            // whose value is an empty text.
            std::string const value = point.m_Value.IsUndefined() ? "-" : Text(point.m_Value);
            text += std::to_string(key.m_PointType) + "/" + std::to_string(key.m_PointNumber) + "=" + value + " q" +
                    std::to_string(point.m_Quality) + (point.m_bEvent ? " event" : "") + " tags " +
                    std::to_string(point.m_Tags.size()) + "; ";
        }
        return text;
    }
};

// The caller owns the returned request and gives it up with Release(), as the Writes test does at
// the end of each case.
TaskQueueReqTagCommand* Request()
{
    CClientAccessContext context("Operator", 0xFFFFFFFF);
    return new TaskQueueReqTagCommand(context, "Plant.Point", "WriteValue", 0, nullptr, nullptr, {});
}

TEST(DNP3PointTable, ObjectGroupsToPointTypes)
{
    struct Case {
        int m_Group;
        int m_Type;  // -1: not stored
    };
    Case const cases[] = {{1, 0},    {2, 0},   {3, 2},   {4, 2},    {10, 1},   {11, 1},  {12, -1}, {20, 5},
                          {21, 5},   {22, 5},  {23, 5},  {30, 3},   {31, 3},   {32, 3},  {33, 3},  {40, 4},
                          {41, -1},  {42, 4},  {43, 4},  {50, -1},  {60, -1},  {70, -1}, {110, 6}, {111, 6},
                          {112, -1}, {0, -1},  {-1, -1}, {5, -1},   {24, -1},  {34, -1}, {44, -1}, {255, -1}};
    for (Case const& c : cases) {
        // Starts from a key that no case expects, so a call that reports success without filling
        // in both parts fails the checks below.
        DNP3IODataSource::PointKey key{99, 99};
        bool const stored = DNP3IODataSource::PointKeyFromDNP3Update(c.m_Group, 7, key);
        EXPECT_EQ(stored, c.m_Type >= 0) << "group " << c.m_Group;
        if (stored) {
            EXPECT_EQ(static_cast<int>(key.m_PointType), c.m_Type) << "group " << c.m_Group;
            EXPECT_EQ(key.m_PointNumber, 7u) << "group " << c.m_Group;
        }
    }
}

TEST(DNP3PointTable, StaticThenEventValueOfAPoint)
{
    PointTable t;
    PushedPoint& tag = t.Tag("Plant.Level", "AI 7");
    PushedPoint& other = t.Tag("Plant.Other", "AI 8");
    // Attaching a tag is enough to create its point. Until the device reports, the point has no
    // value and carries quality 32.
    EXPECT_EQ(t.Points(), "3/7=- q32 tags 1; 3/8=- q32 tags 1; ");

    CZVTimestamp const before = CZVTimestamp::UTCNow();
    // A static value comes without a time, so the source stamps it from the clock. The two
    // readings around the call bound that stamp, as its exact value can't be known.
    t.source.UpdateStaticValue(30, 7, CValue(1.5), 193);
    CZVTimestamp const after = CZVTimestamp::UTCNow();
    EXPECT_EQ(t.Points(), "3/7=1.5 q193 tags 1; 3/8=- q32 tags 1; ");
    EXPECT_EQ(tag.m_Pushes, (std::vector<std::string>{"static 1.5 q193"}));
    EXPECT_GE(tag.m_LastTime, before);
    EXPECT_LE(tag.m_LastTime, after);
    EXPECT_TRUE(other.m_Pushes.empty());

    // Five seconds in the past, so the event's own time can't pass for the time at which the
    // update was made.
    CZVTimestamp const eventTime(before.GetValue() - 5 * CZVTimeInterval::Second);
    t.source.UpdateEventValue(32, 7, CValue(2.5), 192, eventTime);
    EXPECT_EQ(t.Points(), "3/7=2.5 q192 event tags 1; 3/8=- q32 tags 1; ");
    EXPECT_EQ(tag.m_Pushes.back(), "event 2.5 q192");
    EXPECT_EQ(tag.m_LastTime, eventTime);
    // The first entry is AI 7, because the table is sorted and AI 8 comes after it.
    EXPECT_EQ(t.source.GetPointsCopy().begin()->second.m_Timestamp, eventTime);

    // Controls, time and files are not points.
    t.source.UpdateStaticValue(12, 7, CValue(1.0), 192);
    t.source.UpdateEventValue(50, 1, CValue(1.0), 192, eventTime);
    EXPECT_EQ(t.Points(), "3/7=2.5 q192 event tags 1; 3/8=- q32 tags 1; ");
}

// The objects of an unsolicited response reach the table through the
// outstation.
TEST(DNP3PointTable, UnsolicitedObjectsReachTheTable)
{
    PointTable t;
    PushedPoint& tag = t.Tag("Plant.Level", "AI 7");
    dnp3_frames::Bytes objects = dnp3_frames::AnalogInput(7, 1234);
    // The bytes are group 1, variation 2, a qualifier with one-byte start and stop, start 3, stop
    // 3, and one flag byte. In 0x81 bit 7 is the state and bit 0 means online, which gives TRUE
    // with quality 192.
    dnp3_frames::Bytes const binary = {1, 2, 0x00, 3, 3, 0x81};  // binary input 3 with flags: online, on
    objects.insert(objects.end(), binary.begin(), binary.end());
    IORxFrameByteArray frame(objects.data(), static_cast<unsigned int>(objects.size()));
    t.outstation.ProcessUnsolicitedData(0, frame);
    // Binary input 3 has no tag and is in the table all the same: a reported value creates its
    // point whether or not anyone is listening.
    EXPECT_EQ(t.Points(), "0/3=TRUE q192 tags 0; 3/7=1234 q192 tags 1; ");
    EXPECT_EQ(tag.m_Pushes, (std::vector<std::string>{"static 1234 q192"}));
}

// An I/O point over a database block that takes the pushed value as its own.
class StoringPoint : public CFakeIOPoint {
public:
    using CFakeIOPoint::CFakeIOPoint;
    void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time) override
    {
        // The cast from a signed number extends the sign, so -5 fills all eight bytes. Read back
        // as a signed 64-bit number it is -5 again, which the tests below rely on.
        SetVQT(writerTime, static_cast<uint64_t>(value.GetDINT()), quality, time);
    }
};

// The values of one response reach the database block of every tag (its
// task is not running, so nothing but the source syncs it), all at one
// time: the response's arrival.
TEST(DNP3PointTable, AResponseReachesTheDatabaseAtOneTime)
{
    PointTable t;
    // Declared before the points, because each point works on its block through a plain pointer.
    // Locals are destroyed in reverse order, so the points go first and never hold a pointer to a
    // block that is gone.
    std::vector<std::unique_ptr<CTagDataMemoryBlock>> blocks;
    std::vector<std::unique_ptr<StoringPoint>> points;
    for (unsigned char index : {7, 8}) {
        blocks.push_back(
            std::make_unique<CTagDataMemoryBlock>(static_cast<unsigned int>(t.prototype->GetLocalCopy().size())));
        TagCreationContext context{t.collection, t.prototype->GetMetadataTagType(), "Plant.AI" + std::to_string(index)};
        context.m_pData = blocks.back().get();
        points.push_back(std::make_unique<StoringPoint>(context, 64));
        points.back()->AttachTo(t.outstation, "AI " + std::to_string(index));
    }
    dnp3_frames::Bytes objects = dnp3_frames::AnalogInput(7, 1234);
    dnp3_frames::Bytes const second = dnp3_frames::AnalogInput(8, -5);
    objects.insert(objects.end(), second.begin(), second.end());
    IORxFrameByteArray frame(objects.data(), static_cast<unsigned int>(objects.size()));
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    t.outstation.ProcessUnsolicitedData(0, frame);

    // Reads one field out of a copy of a block. The quality is two bytes wide and the others
    // eight; value starts at zero, so on a little-endian machine the two quality bytes land at the
    // low end and 192 reads as 192.
    auto field = [&](size_t block, unsigned int offset) {
        std::vector<uint8_t> const bytes = blocks[block]->GetData();
        int64_t value = 0;
        std::memcpy(&value, bytes.data() + offset, offset == CBaseTagDataPoint::QualityOffset ? 2 : 8);
        return value;
    };
    EXPECT_EQ(field(0, CBaseTagDataPoint::ValueOffset), 1234);
    EXPECT_EQ(field(1, CBaseTagDataPoint::ValueOffset), -5);
    for (size_t block : {0u, 1u})
        EXPECT_EQ(field(block, CBaseTagDataPoint::QualityOffset), 192) << block;
    // Equality between the two blocks is the point of the test: had the source read the clock once
    // for each value, the two times could differ.
    EXPECT_EQ(field(0, CBaseTagDataPoint::TimeOffset), field(1, CBaseTagDataPoint::TimeOffset));
    EXPECT_GE(field(0, CBaseTagDataPoint::TimeOffset), before.GetVMTimeMS());
    auto const table = t.source.GetPointsCopy();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.begin()->second.m_Timestamp, std::next(table.begin())->second.m_Timestamp);
}

// A value the parser gave, to be fed again point by point.
struct ParsedValue {
    int m_Group;
    int m_Index;
    CValue m_Value;
    uint16_t m_Quality;
    bool m_bEvent;
    CZVTimestamp m_Time;
};

class ParsedValues : public DNP3ObjectParserOutput {
public:
    void OnStaticValue(int group, int, int index, CValue& value, unsigned short quality) override
    {
        // The parser passes no time with a static value, so m_Time keeps its default and must not
        // be compared. m_bEvent tells the two kinds apart.
        m_Values.push_back({group, index, value, quality, false, {}});
    }
    void OnEventValue(int group, int, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override
    {
        m_Values.push_back({group, index, value, quality, true, time});
    }
    // Gathers what the parser could not handle. The test requires this text to be empty, so a
    // mistake in the hand-built bytes shows up there and not as a puzzling difference later.
    void OnUnsupportedFeature(unsigned int, char const* text) override { m_Problems += text; }
    std::vector<ParsedValue> m_Values;
    std::string m_Problems;
};

// Appends the lowest size bytes of value, least significant first, as DNP3 sends numbers.
// AppendLE(objects, 199, 2) adds C7 00. Higher bytes are dropped without notice, so size must be
// large enough for the value.
void AppendLE(dnp3_frames::Bytes& bytes, uint64_t value, int size)
{
    for (int b = 0; b < size; ++b)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

// A response handed to the outstation (one lock hold, one time, its tags
// handed to the tag database in batches) leaves every point and every
// tag's database block as the same values fed one by one do: more points
// than a batch, flags of every quality, points beyond the point index, a
// point with two tags, a point whose static value an event overrides,
// events at their own times.
TEST(DNP3PointTable, AResponseLeavesWhatPointByPointUpdatesLeave)
{
    // Qualifier 0x01 means a start and a stop index of two bytes each, which the next two calls
    // append. One byte would hold 199 as well, but the layout has to match the qualifier.
    dnp3_frames::Bytes objects{30, 1, 0x01};   // analog inputs 0-199, 32-bit with flags
    AppendLE(objects, 0, 2);
    AppendLE(objects, 199, 2);
    unsigned char const flags[] = {0x01, 0x03, 0x00, 0x05, 0x21};   // good, restart, off line, comm lost, over range
    // Point i carries i * 7 - 300, so the values run from -300 to 1093 and no two points share
    // one; a value stored at the wrong point is noticed. The flags repeat every five points, which
    // spreads each quality over forty of them.
    for (int i = 0; i < 200; ++i) {
        objects.push_back(flags[i % 5]);
        AppendLE(objects, static_cast<uint32_t>(i * 7 - 300), 4);
    }
    for (unsigned char const b : {1, 2, 0x00, 0, 9})   // binary inputs 0-9 with flags
        objects.push_back(b);
    // Even points are on and odd ones off, all of them online.
    for (int i = 0; i < 10; ++i)
        objects.push_back(i % 2 == 0 ? 0x81 : 0x01);
    // Analog input events with 32-bit indexes: one beyond the point index,
    // one overriding static point 3.
    long long const eventMs = 1767323045678LL;
    // Qualifier 0x39 puts a four-byte count after the header and a four-byte index before each
    // object, which is what lets an index of 70000 fit. Each object is then a flag byte, a
    // four-byte value and a six-byte time in milliseconds.
    objects.insert(objects.end(), {32, 3, 0x39});
    AppendLE(objects, 2, 4);
    // Point 3 comes last on purpose: the checks at the end take parsed.m_Values.back() as its
    // event. The values are 70011 and 14, and adding the index to the time gives each event a time
    // of its own.
    for (uint32_t const index : {70000u, 3u}) {
        AppendLE(objects, index, 4);
        objects.push_back(0x01);
        AppendLE(objects, index + 11, 4);
        AppendLE(objects, static_cast<uint64_t>(eventMs + index), 6);
    }
    IORxFrameByteArray const frame(objects.data(), static_cast<unsigned int>(objects.size()));
    ParsedValues parsed;
    DNP3ObjectParser(true, &parsed).TryParseDNP3ObjectData(frame);
    ASSERT_EQ(parsed.m_Problems, "");
    // 200 analog inputs, 10 binary inputs and 2 events. Point 3 is counted twice here, once as a
    // static value and once as an event.
    ASSERT_EQ(parsed.m_Values.size(), 212u);

    // Two outstations with the same tags, each over its own database blocks.
    std::vector<std::string> items;
    // Positions in items are used as block numbers further down: entry i is "AI i" up to 199, the
    // binary inputs follow at 200 to 209, then "AI 70000" at 210 and the second "AI 5" at 211. Add
    // new items with care, as back() must stay the second AI 5.
    for (int i = 0; i < 200; ++i)
        items.push_back("AI " + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        items.push_back("BI " + std::to_string(i));
    items.push_back("AI 70000");
    items.push_back("AI 5");   // a point with two tags
    // Everything one outstation needs, kept apart from the other side so that the two can't affect
    // each other. The blocks stand before the points that write to them and so outlive them.
    struct Side {
        PointTable table;
        std::vector<std::unique_ptr<CTagDataMemoryBlock>> blocks;
        std::vector<std::unique_ptr<StoringPoint>> points;
    };
    auto const attach = [&](Side& side) {
        for (std::string const& item : items) {
            side.blocks.push_back(std::make_unique<CTagDataMemoryBlock>(
                static_cast<unsigned int>(side.table.prototype->GetLocalCopy().size())));
            TagCreationContext context{side.table.collection, side.table.prototype->GetMetadataTagType(),
                                       "Plant." + item};
            context.m_pData = side.blocks.back().get();
            side.points.push_back(std::make_unique<StoringPoint>(context, 64));
            side.points.back()->AttachTo(side.table.outstation, item);
        }
    };
    Side response;
    Side single;
    attach(response);
    attach(single);
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    response.table.outstation.ProcessUnsolicitedData(0, frame);
    CZVTimestamp const after = CZVTimestamp::UTCNow();
    // Feeds the second outstation in the parser's order. The order counts, because the event for
    // point 3 has to arrive after its static value to replace it.
    for (ParsedValue const& v : parsed.m_Values) {
        if (v.m_bEvent)
            single.table.source.UpdateEventValue(v.m_Group, v.m_Index, v.m_Value, v.m_Quality, v.m_Time);
        else
            single.table.source.UpdateStaticValue(v.m_Group, v.m_Index, v.m_Value, v.m_Quality);
    }

    auto const responsePoints = response.table.source.GetPointsCopy();
    auto const singlePoints = single.table.source.GetPointsCopy();
    // One fewer than the tags, because both "AI 5" tags share a point. Equal sizes on both sides
    // are also what lets the loop below move two iterators while testing only one for the end.
    ASSERT_EQ(responsePoints.size(), items.size() - 1);
    ASSERT_EQ(singlePoints.size(), items.size() - 1);
    std::set<uint16_t> qualities;
    for (auto r = responsePoints.begin(), s = singlePoints.begin(); r != responsePoints.end(); ++r, ++s) {
        std::string const where = std::to_string(r->first.m_PointType) + "/" + std::to_string(r->first.m_PointNumber);
        ASSERT_EQ(r->first.m_PointType, s->first.m_PointType) << where;
        ASSERT_EQ(r->first.m_PointNumber, s->first.m_PointNumber) << where;
        EXPECT_FALSE(r->second.m_Value.IsUndefined()) << where;
        EXPECT_EQ(Text(r->second.m_Value), Text(s->second.m_Value)) << where;
        EXPECT_EQ(r->second.m_Quality, s->second.m_Quality) << where;
        EXPECT_EQ(r->second.m_bEvent, s->second.m_bEvent) << where;
        qualities.insert(r->second.m_Quality);
        // Event times come from the frame and must agree on both sides. Static times come from the
        // clock at each update and can't be compared across sides, so they are checked against the
        // bounds of the call and against the table's first point, binary input 0, which is itself
        // static.
        if (r->second.m_bEvent) {
            EXPECT_EQ(r->second.m_Timestamp, s->second.m_Timestamp) << where;
        } else {
            EXPECT_GE(r->second.m_Timestamp, before) << where;
            EXPECT_LE(r->second.m_Timestamp, after) << where;
            EXPECT_EQ(r->second.m_Timestamp, responsePoints.begin()->second.m_Timestamp) << where;
        }
    }
    // The event replaces the "comm lost" flag of point 3, but points 8, 13 and so on still carry
    // it, so all five qualities remain in the table.
    EXPECT_EQ(qualities.size(), 5u);   // every flag's quality came through

    // Every tag's block: the value and quality the point-by-point updates
    // gave, at its point's time.
    auto const field = [](CTagDataMemoryBlock const& block, unsigned int offset, unsigned int size) {
        std::vector<uint8_t> const bytes = block.GetData();
        int64_t value = 0;
        std::memcpy(&value, bytes.data() + offset, size);
        return value;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        CTagDataMemoryBlock const& r = *response.blocks[i];
        CTagDataMemoryBlock const& s = *single.blocks[i];
        EXPECT_EQ(field(r, CBaseTagDataPoint::ValueOffset, 8), field(s, CBaseTagDataPoint::ValueOffset, 8)) << items[i];
        EXPECT_EQ(field(r, CBaseTagDataPoint::QualityOffset, 2), field(s, CBaseTagDataPoint::QualityOffset, 2))
            << items[i];
        // Compared with the tag's own time and not with the other side, whose static updates were
        // stamped at other moments.
        EXPECT_EQ(field(r, CBaseTagDataPoint::TimeOffset, 8), response.points[i]->GetTimeMS()) << items[i];
    }
    // 3 + 11 from the event. The static value of point 3 would have been 3 * 7 - 300 = -279.
    EXPECT_EQ(field(*response.blocks[3], CBaseTagDataPoint::ValueOffset, 8), 14);   // the event's value
    EXPECT_EQ(field(*response.blocks.back(), CBaseTagDataPoint::ValueOffset, 8),
              field(*response.blocks[5], CBaseTagDataPoint::ValueOffset, 8));
    // The block of the second tag on AI 5 holds -265, so a point hands its value to each of its
    // tags and not just to the first.
    EXPECT_EQ(field(*response.blocks.back(), CBaseTagDataPoint::ValueOffset, 8), 5 * 7 - 300);
    ASSERT_TRUE(parsed.m_Values.back().m_bEvent);
    EXPECT_EQ(field(*response.blocks[3], CBaseTagDataPoint::TimeOffset, 8),
              parsed.m_Values.back().m_Time.GetVMTimeMS());
    // Block 4 has a static value and thus the arrival time, so a difference shows that the event's
    // time was not replaced by that of the response.
    EXPECT_NE(field(*response.blocks[3], CBaseTagDataPoint::TimeOffset, 8),
              field(*response.blocks[4], CBaseTagDataPoint::TimeOffset, 8));
    // Detaches the tags while both outstations and all blocks still exist.
    for (Side* side : {&response, &single})
        for (auto& point : side->points)
            point->RemoveTagDataPointFromIODataSource();
}

// A point that reported stays when its last tag goes; one only a tag asked
// for goes with it.
TEST(DNP3PointTable, TagsComeAndGo)
{
    PointTable t;
    // Reported before a tag exists. The tag for "BI 3" then joins this point, so the count goes to
    // 1 and the value stays.
    t.source.UpdateStaticValue(1, 3, CValue(true), 192);
    PushedPoint& reported = t.Tag("Plant.Switch", "BI 3");
    PushedPoint& waiting = t.Tag("Plant.Waiting", "AI 9");
    EXPECT_EQ(t.Points(), "0/3=TRUE q192 tags 1; 3/9=- q32 tags 1; ");
    reported.RemoveTagDataPointFromIODataSource();
    waiting.RemoveTagDataPointFromIODataSource();
    EXPECT_EQ(t.Points(), "0/3=TRUE q192 tags 0; ");

    // A new item name moves the tag from its old point to the new one.
    PushedPoint& moving = t.Tag("Plant.Moving", "AI 9");
    // AI 9 never reported, so its point disappears with the move. BO 4 starts out as a new point
    // without a value, at quality 32.
    moving.UpdateIOItemName("BO 4", false);
    EXPECT_EQ(t.Points(), "0/3=TRUE q192 tags 0; 1/4=- q32 tags 1; ");
    COutputLogToString log;
    EXPECT_TRUE(t.source.ValidateIODataSource(log)) << log.GetOutputLog();
}

// Updates in index order, repeated, backwards, new points between known
// ones and after a point went: each lands on its own point.
TEST(DNP3PointTable, UpdatesInAnyOrderFindTheirPoints)
{
    PointTable t;
    // Each value is ten times its index, so a value stored at the wrong point can be seen in the
    // text. The sequence holds a repeat (3, 3), steps back (3 to 2, 7 to 5) and a jump (2 to 7).
    for (uint32_t index : {1u, 2u, 3u, 3u, 2u, 7u, 5u, 6u, 1u})
        t.source.UpdateStaticValue(30, index, CValue(static_cast<int>(10 * index)), 192);
    // Creates point 4 between the known points 3 and 5. The binary input with the same number,
    // updated below, must stay separate from it.
    PushedPoint& tag = t.Tag("Plant.Four", "AI 4");
    t.source.UpdateStaticValue(30, 4, CValue(40), 192);
    t.source.UpdateStaticValue(1, 4, CValue(true), 192);
    tag.RemoveTagDataPointFromIODataSource();
    // 55 and 66 differ from the earlier 50 and 60, so the final text proves that these updates
    // arrived after a tag had left the table. Point 4 itself stays, as it had reported by then.
    t.source.UpdateStaticValue(30, 5, CValue(55), 192);
    t.source.UpdateStaticValue(30, 6, CValue(66), 192);
    EXPECT_EQ(t.Points(), "0/4=TRUE q192 tags 0; 3/1=10 q192 tags 0; 3/2=20 q192 tags 0; 3/3=30 q192 tags 0; "
                          "3/4=40 q192 tags 0; 3/5=55 q192 tags 0; 3/6=66 q192 tags 0; 3/7=70 q192 tags 0; ");
}

TEST(DNP3PointTable, Reads)
{
    PointTable t;
    CZVTimestamp const time(CZVTimestamp::UTCNow().GetValue() - CZVTimeInterval::Second);
    // Quality 193 and a time one second back are values the read could not come up with by itself,
    // so matching them shows that it returns what the table stored.
    t.source.UpdateEventValue(32, 7, CValue(4.25), 193, time);
    struct Case {
        char const* m_Item;
        int m_Result;
        uint16_t m_Quality;
        char const* m_Value;
    };
    Case const cases[] = {
        {"AI 7", 0, 193, "4.25"},
        {"AI 8", 11, 32, ""},   // never reported
        {"BI 7", 11, 32, ""},   // same number, other type
        {"junk", 6, 4, ""},     // no DNP3 address
    };
    // Attaching the tag for "AI 8" creates a point, yet the read still gives 11: what counts is a
    // reported value, not the presence of a point. An item without an address gets result 6 and
    // quality 4 instead.
    for (Case const& c : cases) {
        PushedPoint& tag = t.Tag(std::string("Plant.") + c.m_Item, c.m_Item);
        CValue value;
        CValueQualityTimestampStatus vqts;
        EXPECT_EQ(t.source.IOReadVMValue(&tag, value, vqts), c.m_Result) << c.m_Item;
        EXPECT_EQ(vqts.m_Quality, c.m_Quality) << c.m_Item;
        EXPECT_EQ(Text(value), c.m_Value) << c.m_Item;
        if (c.m_Result == 0) {
            EXPECT_EQ(vqts.m_Status, 0) << c.m_Item;
            EXPECT_EQ(vqts.m_Timestamp, time) << c.m_Item;
        }
    }
}

TEST(DNP3PointTable, Writes)
{
    struct Case {
        char const* m_Item;
        CValue m_Value;
        bool m_bFinished;
        uint8_t m_Code;
        char const* m_Message;
        char const* m_Control;
    };
    // A finished write was refused and carries a completion code and a message: 3 for a point type
    // that is an input, 2 for an output given the wrong kind of value or for an invalid address.
    // An unfinished one has reached the outstation as a control.
    Case const cases[] = {
        // An input has no control: not writable (access denied).
        {"AI 7", CValue(true), true, 3, "Write failed.  Cannot write a 'BOOL' value to a 'AI'.", ""},
        {"CTR 1", CValue(4.0), true, 3, "Write failed.  Cannot write a 'LREAL' value to a 'CTR'.", ""},
        {"AO 2", CValue(true), true, 2, "Write failed.  Cannot write a 'BOOL' value to a 'AO'.", ""},
        {"BO 5", CValue(true), false, 0, "", "binary 5 on"},
        {"BO 6", CValue(false), false, 0, "", "binary 6 off"},
        {"junk", CValue(true), true, 2, "Invalid Point.", ""},
        {"AO 2", CValue(12.5), false, 0, "", "analog 2 12.5"},
        {"BI 2", CValue(12.5), true, 3, "Write failed.  Cannot write a 'LREAL' value to a 'BI'.", ""},
        {"junk", CValue(12.5), true, 2, "Invalid Point.", ""},
        {"STR 1", CValue("text", ET_WSTRING), true, 2, "Write operation not yet supported.", ""},
    };
    for (Case const& c : cases) {
        // A new table for each case, so the first recorded control can only come from this case's
        // write.
        PointTable t;
        PushedPoint& tag = t.Tag("Plant.Point", c.m_Item);
        TaskQueueReqTagCommand* request = Request();
        bool finished = false;
        if (c.m_Value.GetType() == ET_BOOL)
            finished = t.source.IOWriteBOOL(&tag, c.m_Value.GetBool(), request);
        else if (c.m_Value.GetType() == ET_WSTRING)
            finished = t.source.IOWriteWSTRING(&tag, "text", request);
        else
            finished = t.source.IOWriteVMValue(&tag, c.m_Value, request);
        std::string const label = std::string(c.m_Item) + " " + c.m_Value.GetTypeName(false);
        EXPECT_EQ(finished, c.m_bFinished) << label;
        std::string messages;
        request->GetMessages().GetConsolidatedOutputLogText(messages);
        EXPECT_NE(messages.find(c.m_Message), std::string::npos) << label << ": " << messages;
        // The completion code is checked only for finished writes; for the others the control has
        // merely been handed over and the request is still open.
        if (c.m_bFinished)
            EXPECT_EQ(request->GetCompletionCode(), c.m_Code) << label;
        std::string const controls = t.outstation.m_Controls.empty() ? "" : t.outstation.m_Controls[0];
        EXPECT_EQ(controls, c.m_Control) << label;
        request->Release();
    }
}

// Going off line with state 14 keeps the values and refreshes the tags as
// after a good scan; any other state gives every point and tag the
// device's quality.
TEST(DNP3PointTable, OutstationOffline)
{
    struct Case {
        int m_State;
        uint16_t m_Quality;
        char const* m_Points;
        int m_Reads;
        uint16_t m_TagQuality;
    };
    // In state 14 the device quality 28 shows up nowhere: AI 7 keeps 192, AI 9 keeps 32, and the
    // tag is read once. In the other states the points and the tag take the given quality, the
    // value 2 stays, and nothing is read.
    Case const cases[] = {
        {14, 28, "3/7=2 q192 tags 1; 3/9=- q32 tags 1; ", 1, 192},
        {2, 24, "3/7=2 q24 tags 1; 3/9=- q24 tags 1; ", 0, 24},
        {5, 32, "3/7=2 q32 tags 1; 3/9=- q32 tags 1; ", 0, 32},
    };
    for (Case const& c : cases) {
        PointTable t;
        PushedPoint& tag = t.Tag("Plant.Level", "AI 7");
        t.Tag("Plant.Waiting", "AI 9");
        // A whole number: the fake point reads it as an unsigned word.
        t.source.UpdateStaticValue(30, 7, CValue(2.0), 192);
        // The push above was only recorded, so the tag gets its good quality here by hand. Without
        // it the quality check at the end would have no known starting point.
        tag.SetVQT(false, 15, 192, CZVTimestamp::UTCNow());
        // Taken after the setup, so that only reads caused by going off line are counted.
        int const reads = tag.m_Reads;
        t.source.ProcessOutstationOffline(c.m_State, c.m_Quality);
        EXPECT_EQ(t.Points(), c.m_Points) << "state " << c.m_State;
        EXPECT_EQ(tag.m_Reads - reads, c.m_Reads) << "state " << c.m_State;
        EXPECT_EQ(tag.GetQuality(), c.m_TagQuality) << "state " << c.m_State;
    }
}

// Runs one browse request and returns the printed list, one entry per line. The call has to
// succeed even when the list is empty, as for a type without points or an unknown position.
std::string Browse(DNP3IODataSource& source, int type, std::string const& position)
{
    CTagPropertyEnumeration entries;
    EXPECT_TRUE(source.GetIOItemNameEnum(type, position, TagIconNone, entries));
    CTextOutputString out;
    entries.PrintEnumeration(out);
    return out.GetString();
}

TEST(DNP3PointTable, Browsing)
{
    PointTable t;
    EXPECT_EQ(t.source.GetIOItemNameValidationType(nullptr), 12);
    EXPECT_EQ(Browse(t.source, IODataSource::BrowseItems, ""), "");
    // A point that has only a tag is enough to change the validation type from 12 to 13, although
    // it is not offered as a leaf later on.
    t.Tag("Plant.Waiting", "AI 9");
    EXPECT_EQ(t.source.GetIOItemNameValidationType(nullptr), 13);
    t.source.UpdateStaticValue(30, 7, CValue(1.5), 192);
    // Reported after point 7 but expected before it: leaves are listed by number, not by arrival.
    t.source.UpdateStaticValue(30, 3, CValue(0.5), 192);
    t.source.UpdateStaticValue(1, 12, CValue(true), 192);
    t.source.UpdateStaticValue(110, 1, CValue("abc", ET_WSTRING), 192);

    struct Case {
        int m_Type;
        char const* m_Position;
        std::vector<std::string> m_Lines;
    };
    char ai[8];
    // The icon number is asked for and not written out, so the expected lines follow the address
    // class if its icons change. The two-digit form matches the printed list.
    std::snprintf(ai, sizeof ai, "%02d", DataAddressDNP3::TagIconFromPointType(DataAddressDNP3::PointTypeAnalogInput));
    Case const cases[] = {
        {IODataSource::BrowseItems, "", {"+ Icon=02 Binary Input (BI)", "+ Icon=02 Analog Input (AI)",
                                         "+ Icon=02 String (STR)"}},
        // AI 9 has a tag but no value yet: no leaf.
        {IODataSource::BrowseItems, "AI", {std::string("  Icon=") + ai + " 3 (AI 3)", std::string("  Icon=") + ai + " 7 (AI 7)"}},
        {IODataSource::BrowseItems, "ai", {std::string("  Icon=") + ai + " 3 (AI 3)", std::string("  Icon=") + ai + " 7 (AI 7)"}},
        {IODataSource::BrowseItems, "BO", {}},
        {IODataSource::BrowseItems, "XY", {}},
        {IODataSource::BrowsePath, "AI 7", {"+ Icon=02 Analog Input (AI)", std::string("  Icon=") + ai + " 7 (AI 7)"}},
        {IODataSource::BrowsePath, "nonsense", {}},
    };
    // Lists a type's leaves whether it is written "AI" or "ai". "BO" has no points here and "XY"
    // is no type, and both give an empty list. A path request for "AI 7" gives the branch first
    // and then the leaf.
    for (Case const& c : cases) {
        std::string expected;
        for (std::string const& line : c.m_Lines)
            expected += line + "\r\n";
        EXPECT_EQ(Browse(t.source, c.m_Type, c.m_Position), expected) << c.m_Type << " '" << c.m_Position << "'";
    }
}

// Each inconsistency of the map is found with its text.
TEST(DNP3PointTable, ValidationFindsBrokenBookkeeping)
{
    using Map = DNP3IODataSource::PointMap;
    struct Case {
        char const* m_Name;
        // A plain function pointer, so the lambdas in the table can't capture anything and get the
        // map and both tags as arguments.
        void (*m_Break)(Map& points, CBaseTagDataPoint* tag, CBaseTagDataPoint* junk);
        char const* m_Text;
    };
    // The map's operator[] creates a missing point, which is how the first case gets one with
    // neither a value nor a tag. In the last two cases the tag keeps its proper place at 3/7 and
    // is entered a second time under a wrong key.
    Case const cases[] = {
        {"removable point", [](Map& points, CBaseTagDataPoint*, CBaseTagDataPoint*) { points[{3, 40}]; },
         "Outstation Tag 'Plant.O10', Data Point for PointType 3 PointNumber 40 exists, but CanRemovePoint() "
         "returns true."},
        {"tag without address",
         [](Map& points, CBaseTagDataPoint*, CBaseTagDataPoint* junk) { points[{3, 9}].m_Tags.push_back(junk); },
         "Outstation Tag 'Plant.O10', DNP3 tag 'Plant.Junk' does not have a DNP3 data address."},
        {"other type",
         [](Map& points, CBaseTagDataPoint* tag, CBaseTagDataPoint*) { points[{0, 7}].m_Tags.push_back(tag); },
         "Outstation Tag 'Plant.O10', DNP3 tag 'Plant.Level' is point type 3, but is registered in the outstation "
         "as point type 0."},
        {"other number",
         [](Map& points, CBaseTagDataPoint* tag, CBaseTagDataPoint*) { points[{3, 8}].m_Tags.push_back(tag); },
         "Outstation Tag 'Plant.O10', DNP3 tag 'Plant.Level' is point number 7, but is registered in the outstation "
         "as point number 8."},
    };
    for (Case const& c : cases) {
        // Each case builds its own collection and outstation, since the damage done to one map
        // must not reach the next case. The outstation is declared before the two tags and
        // therefore outlives them.
        CRecordingCollection collection;
        std::unique_ptr<CFakeIOPoint> prototype = CFakeIOPoint::Create(collection, "Prototype", 64);
        TagCreationContext context{collection, MetadataDNP3TagDevice(), "Plant.O10"};
        InspectedOutstation outstation{context};
        InspectedSource& source = outstation.m_Inspected;
        TagCreationContext levelContext{collection, prototype->GetMetadataTagType(), "Plant.Level"};
        TagCreationContext junkContext{collection, prototype->GetMetadataTagType(), "Plant.Junk"};
        PushedPoint level(levelContext, 64);
        PushedPoint junk(junkContext, 64);
        level.AttachTo(outstation, "AI 7");
        junk.AttachTo(outstation, "junk");
        COutputLogToString clean;
        // Must pass before the damage, or a failure afterwards would prove nothing. It also shows
        // that a tag attached with an unusable address is no inconsistency as long as it is not
        // entered at a point.
        EXPECT_TRUE(source.ValidateIODataSource(clean)) << c.m_Name << ": " << clean.GetOutputLog();
        c.m_Break(source.PointsLocked(), &level, &junk);
        COutputLogToString log;
        EXPECT_FALSE(source.ValidateIODataSource(log)) << c.m_Name;
        // Searches for the text inside the log and does not compare the whole, because one change
        // can lead to more than one message.
        EXPECT_NE(log.GetOutputLog().find(c.m_Text), std::string::npos) << c.m_Name << ": " << log.GetOutputLog();
        // Leave the map as the source can take it down.
        source.PointsLocked().clear();
        // The map is empty by now, so each tag is detached without its point being there.
        level.RemoveTagDataPointFromIODataSource();
        junk.RemoveTagDataPointFromIODataSource();
    }
}

} // namespace ZV_TEST_FILE_ID

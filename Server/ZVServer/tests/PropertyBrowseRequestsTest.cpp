/*
 * Drives property browsing over a client link against a running server and checks the decoded
 * replies. Browse is the common path: it encodes request 30 with BrowseBody, sends it and decodes
 * the answer into a BrowseReply, with both directions following the link version. Request 32
 * checks a position, and requests 28, 29 and 60 are compared with one another so that finding then
 * reading gives what a combined find and read gives. The replies are read as plain sequences of
 * fields, so each reader has to consume them in the order they are sent. Each test opens its own
 * TestClient on the fixture's port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ClientTagPropertyLocation.h"
#include "RunningTagDatabase.h"
#include "TagFieldType.h"
#include "TagFilter.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// GoogleTest makes a new fixture object for each TEST_F. A fatal failure in SetUp keeps the test
// body from running, so the bodies can rely on a started server and a running database.
struct PropertyBrowse : ::testing::Test, RunningTagDatabase {
    void SetUp() override { ASSERT_TRUE(harness.started && running) << databaseLog.All(); }
};

struct BrowseItem {
    std::string name;
    // The type, description and access are filled only when details were asked for on a link of
    // version 17 or later; otherwise they keep their defaults.
    CTagFieldType type;
    std::string description;
    uint8_t access = 0;
};

struct BrowseReply {
    // Lies outside the 0 to 255 a result byte can hold, so a reply not yet decoded matches no
    // expected result.
    int result = -1;
    std::vector<BrowseItem> items;

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (BrowseItem const& item : items)
            names.push_back(item.name);
        return names;
    }
    // Compares whole names: "Flow" is not found in a reply that lists "Plant.Flow". The tables
    // rely on it to tell one-level names from flattened ones.
    bool Has(std::string const& name) const
    {
        std::vector<std::string> const names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // A copy: replies are often temporaries.
    std::optional<BrowseItem> Find(std::string const& name) const
    {
        for (BrowseItem const& item : items)
            if (item.name == name)
                return item;
        return std::nullopt;
    }
};

// The field order is fixed: kind, filter, position, folders-only flag, then the details flag.
// Below version 17 the details flag is not part of the body, so the argument has no effect there.
BinaryOutputBuffer BrowseBody(uint16_t version, uint8_t kind, std::string const& position, bool foldersOnly,
                              bool details, CTagFilter const& filter = CTagFilter())
{
    BinaryOutputBuffer out = BodyFor(version);
    out << kind;
    filter.SaveFilter(version, out);
    out << position << foldersOnly;
    if (version >= 17)
        out << details;
    return out;
}

// Returns a value, so it reports with EXPECT; GoogleTest's ASSERT macros need a function returning
// void.
BrowseReply Browse(TestClient& client, uint8_t kind, std::string const& position, bool foldersOnly = false,
                   bool details = true, CTagFilter const& filter = CTagFilter())
{
    BrowseReply browse;
    Bytes reply;
    EXPECT_EQ(client.Request(30, BrowseBody(client.version, kind, position, foldersOnly, details, filter), reply),
              ReadStatus::Ok);
    ReplyInput in(reply, client.version);
    // From version 17 the result is a byte with several codes; older links get a bool, mapped here
    // to 1 or 0 so that callers compare one field. Browsing "Plant.Nothing" with kind 1 gives 3 on
    // a new link and 0 on a version 16 link.
    if (client.version >= 17) {
        uint8_t result = 0;
        in >> result;
        browse.result = result;
    } else {
        bool done = false;
        in >> done;
        browse.result = done ? 1 : 0;
    }
    uint32_t count = 0;
    in >> count;
    for (uint32_t i = 0; i < count; ++i) {
        BrowseItem item;
        in >> item.name;
        // Has to match what BrowseBody asked for. If the two disagreed, the bytes of a field type
        // would be taken for the next item's name.
        if (details && client.version >= 17) {
            item.type.LoadFieldType(in);
            in >> item.description >> item.access;
        }
        browse.items.push_back(item);
    }
    // Catches a server that sends more than was asked for, such as details on a link that did not
    // request them.
    EXPECT_TRUE(in.IsEOF());
    return browse;
}

// Runs the whole table over one connection, so positions that give an error result must also leave
// the link usable for the rows after them.
TEST_F(PropertyBrowse, ResultsAndItemsByKindAndPosition)
{
    struct Case {
        uint8_t kind;
        char const* position;
        bool foldersOnly;
        // As the rows use it: 1 comes with a listing, 2 is a path that is not found, 3 and 4 are
        // an unknown last part below a folder and below a tag, 5 is a tag where a folder is
        // needed, and 0 answers kind 7 and a flattened tag listing at a timer.
        int result;
        // Names that must be among the items. Further names do not fail a row; what must not
        // appear goes into the absent list.
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } const cases[] = {
        // One level at a folder: its children by their canonical fields.
        {1, "Plant", false, 1, {"Flow", "Level"}, {"Plant.Flow"}},
        // At a tag: configuration fields, run-time fields, then tag functions.
        {1, "Plant.Flow", false, 1, {"Value", "MinScale", "MaxScale"}, {}},
        // At an alarm condition or a timer of a tag: the record's members.
        {1, "Plant.Alarm.ChangeFromNormal", false, 1, {"Message"}, {"Value", "NextEventTime"}},
        {1, "Plant.Logic.ExecutionTimer", false, 1, {"NextEventTime"}, {"Value", "Message"}},
        {1, "Nothing.At.All", false, 2, {}, {}},
        // The last part of a name that is no tag is a pseudo-folder: a folder
        // has no run-time data for one.
        {1, "Plant.Nothing", false, 3, {}, {}},
        {1, "Plant.Flow.NoSuchAlarm", false, 4, {}, {}},
        // Folders only: every child of a folder, the timers of a tag.
        {1, "Plant", true, 1, {"Alarm", "Flow", "Level", "Logic", "Other", "Valve"}, {}},
        {1, "Plant.Alarm", true, 1, {"ChangeFromNormal"}, {"Value"}},
        {1, "Plant.Logic", true, 1, {"ExecutionTimer"}, {}},
        {1, "Plant.Logic.ExecutionTimer", true, 1, {}, {"NextEventTime"}},
        // Flattened: dotted names down through tags and their records.
        {2, "Plant", false, 1, {"Plant.Flow", "Plant.Flow.Value", "Plant.Alarm.ChangeFromNormal.Message",
          "Plant.Logic.ExecutionTimer.NextEventTime"},
         {"Flow"}},
        {2, "Nothing.At.All", false, 2, {}, {}},
        // Tags of a folder, one level: not its folders; a tag is no folder.
        {3, "", false, 1, {}, {"Plant"}},
        {3, "", true, 1, {"Plant", "Linked"}, {}},
        {3, "Plant", false, 1, {"Flow", "Valve"}, {"Plant.Flow"}},
        {3, "Plant.Flow", false, 5, {}, {}},
        {3, "Plant.Nothing", false, 2, {}, {}},
        // Tags flattened, depth first, by full name; a pseudo-folder gives 0.
        {4, "", false, 1, {"Plant.Flow", "Templates.Logic", "Linked.Logic"}, {"Plant"}},
        {4, "Plant.Logic.ExecutionTimer", false, 0, {}, {}},
        {4, "Nothing.At.All", false, 2, {}, {}},
        {7, "Plant", false, 0, {}, {}},
    };
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (Case const& c : cases) {
        // std::to_string shows the kind as a number; streaming a uint8_t would print a character.
        SCOPED_TRACE(std::to_string(c.kind) + " '" + c.position + "'" + (c.foldersOnly ? " folders" : ""));
        BrowseReply const browse = Browse(client, c.kind, c.position, c.foldersOnly);
        EXPECT_EQ(browse.result, c.result);
        for (std::string const& name : c.present)
            EXPECT_TRUE(browse.Has(name)) << name;
        for (std::string const& name : c.absent)
            EXPECT_FALSE(browse.Has(name)) << name;
        // Only result 1 may carry items.
        if (c.result != 1)
            EXPECT_TRUE(browse.items.empty());
        // std::string compares byte by byte and a prefix sorts first, so "Plant.Flow" comes before
        // "Plant.Flow.Value" and a parent before what lies below it.
        std::vector<std::string> const names = browse.Names();
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        // Looks at neighbours only, which finds every duplicate because the names were just
        // checked to be sorted.
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }
}

TEST_F(PropertyBrowse, DetailsCarryTypeDescriptionAndAccess)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    BrowseReply const folder = Browse(client, 1, "Plant");
    std::optional<BrowseItem> const flow = folder.Find("Flow");
    // The lines below dereference the optional, which is undefined when it is empty, so a missing
    // item has to end the test here.
    ASSERT_TRUE(flow);
    // An analog is written through its write command.
    EXPECT_EQ(flow->access, 3);
    EXPECT_EQ(flow->type.GetFieldType(), ET_LREAL);
    EXPECT_FALSE(flow->description.empty());

    // With folders only, a tag lists its alarm conditions or timers as items, and the description
    // names the sort of record: "Alarm" or "Timer".
    std::optional<BrowseItem> const alarm = Browse(client, 1, "Plant.Alarm", true).Find("ChangeFromNormal");
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->description, "Alarm");
    std::optional<BrowseItem> const timer = Browse(client, 1, "Plant.Logic", true).Find("ExecutionTimer");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->description, "Timer");
    // Browsed without the folders-only flag: a timer's members are not folders, and the
    // folders-only listing at the same position leaves NextEventTime out.
    std::optional<BrowseItem> const member = Browse(client, 1, "Plant.Logic.ExecutionTimer").Find("NextEventTime");
    ASSERT_TRUE(member);
    EXPECT_EQ(member->type.GetFieldType(), ET_DATE_AND_TIME);
    EXPECT_FALSE(member->description.empty());

    // Folders-only items of a folder describe each child by its type.
    BrowseReply const children = Browse(client, 1, "Plant", true);
    ASSERT_TRUE(children.Find("Flow"));
    EXPECT_FALSE(children.Find("Flow")->description.empty());
}

// Version 16 is the last one below the limit of 17 in BrowseBody and Browse, so the request has no
// details flag and the reply starts with a bool.
TEST_F(PropertyBrowse, OldLinksGetABoolAndNoDetails)
{
    TestClient client(harness.Port(), 16);
    ASSERT_TRUE(client.connected);
    BrowseReply const done = Browse(client, 1, "Plant", false, false);
    EXPECT_EQ(done.result, 1);
    EXPECT_TRUE(done.Has("Flow"));
    EXPECT_EQ(Browse(client, 1, "Plant.Nothing", false, false).result, 0);
}

// Unfiltered, the same browse also lists "Plant.Flow" and the other flattened names. The exact
// comparison shows that a parent of the matching name is dropped as well.
TEST_F(PropertyBrowse, FilterNamesAppliesToTheFlattenedNames)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    BrowseReply const browse = Browse(client, 2, "Plant", false, true, CTagFilter("Plant.Flow.Value", true));
    EXPECT_EQ(browse.Names(), std::vector<std::string>({"Plant.Flow.Value"}));
}

// Each mask bit admits one sort of position: 0x01 the root or a folder, 0x02 a tag, 0x04 a
// property of a tag. A combined mask accepts what one of its bits accepts, so 0x06 takes
// "Plant.Flow.Value" through 0x04, while 0x07 still rejects a name that does not exist.
TEST_F(PropertyBrowse, CheckBrowsePosition)
{
    struct Case {
        uint8_t mask;
        char const* position;
        bool valid;
    } const cases[] = {
        {0x01, "", true},           {0x01, "Plant", true},   {0x01, "Plant.Flow", false},
        {0x02, "", false},          {0x02, "Plant", false},  {0x02, "Plant.Flow", true},
        {0x04, "Plant.Flow.Value", true}, {0x04, "Plant.Flow.Nothing", false},
        {0x07, "Plant.Nothing", false},   {0x06, "Plant.Flow.Value", true},
    };
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " '" + c.position + "'");
        BinaryOutputBuffer body = BodyFor(69);
        body << c.mask << std::string(c.position);
        Bytes reply;
        ASSERT_EQ(client.Request(32, body, reply), ReadStatus::Ok);
        ReplyInput in(reply);
        // Starts as the opposite of the expected answer, so a read that leaves it untouched fails
        // the row.
        bool valid = !c.valid;
        in >> valid;
        EXPECT_EQ(valid, c.valid);
    }
}

// Lets values of differing types be compared without a getter for each: both sides are serialised
// at the same version and their bytes compared.
Bytes ValueBytes(CValue const& value)
{
    BinaryOutputBuffer out = BodyFor(69);
    value.SaveValue(69, out);
    return BufferBytes(out);
}

// The same body serves request 28, which finds the names, and request 60, which finds and reads
// them.
BinaryOutputBuffer NamesBody(std::vector<std::string> const& names)
{
    BinaryOutputBuffer body = BodyFor(69);
    body << static_cast<uint32_t>(names.size());
    for (std::string const& name : names)
        body << name;
    return body;
}

TEST_F(PropertyBrowse, FindGivesLocationsThatReadLikeFindAndRead)
{
    // The third name, index 2, is the missing one. The checks below use that position and index 0
    // directly, so a change to the list's order has to be carried through them.
    std::vector<std::string> const names = {"Plant.Flow.Value", "Plant.Flow.MinScale", "Plant.Nothing.Value",
                                            "Plant.Logic.ExecutionTimer.NextEventTime"};
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(28, NamesBody(names), reply), ReadStatus::Ok);
    ReplyInput found(reply);
    uint32_t count = 0;
    found >> count;
    ASSERT_EQ(count, names.size());
    std::vector<ClientTagPropertyLocation> locations;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        bool isFound = false;
        found >> isFound;
        EXPECT_EQ(isFound, i != 2);
        // A name that is not found has only its flag in the reply. Reading on would take the next
        // entry's bytes for a location.
        if (!isFound)
            continue;
        ClientTagPropertyLocation location;
        EXPECT_EQ(location.LoadLocation(69, found), 0u);
        CTagFieldType type;
        type.LoadFieldType(found);
        std::string tagName;
        std::string writeCommand;
        CValue extra;
        // Read for each found entry, whether checked or not, to bring the reader to the start of
        // the next one.
        found >> tagName >> writeCommand;
        extra.LoadValue(69, found);
        if (i == 0) {
            // The canonical field: tag, write command and the scale range.
            EXPECT_EQ(type.GetFieldType(), ET_LREAL);
            EXPECT_EQ(tagName, "Plant.Flow");
            EXPECT_FALSE(writeCommand.empty());
            EXPECT_NE(extra.GetType(), ET_UNDEFINED);
        } else {
            EXPECT_EQ(tagName, "");
            EXPECT_EQ(writeCommand, "");
        }
        // Holds three locations for four names: the missing one adds nothing, so locations[2]
        // belongs to names[3].
        locations.push_back(location);
    }
    EXPECT_TRUE(found.IsEOF());

    // Property Read of the found locations and Find and Read of the names
    // give the same values; the missing name reads '!'.
    BinaryOutputBuffer readBody = BodyFor(69);
    readBody << static_cast<uint32_t>(locations.size());
    for (ClientTagPropertyLocation const& location : locations)
        location.SaveLocation(69, readBody);
    ASSERT_EQ(client.Request(29, readBody, reply), ReadStatus::Ok);
    ReplyInput read(reply);
    read >> count;
    ASSERT_EQ(count, locations.size());
    std::vector<CValueQualityTimestampStatus> viaLocations(count);
    for (CValueQualityTimestampStatus& vqts : viaLocations)
        vqts.LoadVQTS(69, read);

    ASSERT_EQ(client.Request(60, NamesBody(names), reply), ReadStatus::Ok);
    ReplyInput findRead(reply);
    findRead >> count;
    ASSERT_EQ(count, names.size());
    std::vector<CValueQualityTimestampStatus> viaNames(count);
    for (CValueQualityTimestampStatus& vqts : viaNames)
        vqts.LoadVQTS(69, findRead);
    EXPECT_EQ(viaNames[2].m_Status, '!');
    // Leaves out index 2 so that both lists line up entry by entry.
    std::vector<CValueQualityTimestampStatus> const readByName = {viaNames[0], viaNames[1], viaNames[3]};
    ASSERT_EQ(viaLocations.size(), readByName.size());
    for (size_t i = 0; i < readByName.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readByName[i].m_Status, 0);
        EXPECT_EQ(viaLocations[i].m_Status, 0);
        // Timestamps are not compared: the two requests run one after the other, and a
        // configuration field is stamped with the current time.
        EXPECT_EQ(ValueBytes(readByName[i].m_Value), ValueBytes(viaLocations[i].m_Value));
    }
}

// The body ends after a count of 65,536, with no names behind it, so the server has to refuse on
// the count alone. Each type needs a client of its own because the refusal closes the link.
TEST_F(PropertyBrowse, TooManyNamesCloseTheLink)
{
    for (uint16_t type : {28, 60}) {
        SCOPED_TRACE(type);
        TestClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        BinaryOutputBuffer body = BodyFor(69);
        body << uint32_t {65536};
        Bytes reply;
        EXPECT_TRUE(ClosedWithoutReply(client.Request(type, body, reply)));
    }
}

} // namespace ZV_TEST_FILE_ID

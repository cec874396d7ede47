/*
 * Checks batched property reads over a client link: request 29 reads by location, request 33 by
 * tag names and property ids. For request 29 the fixture resolves paths to locations inside the
 * process and can write values straight into a tag's data block; ReadBody and ReadReply then
 * translate at a given link version. Request 33 has its own pair, MultipleBody and MultipleReply,
 * whose reply layout depends on the attributes requested. The tests cover a separate outcome for
 * each entry, the limits on counts, and a batch that must not see a write half done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ClientTagPropertyLocation.h"
#include "ConfigurationLock.h"
#include "RunningTagDatabase.h"
#include "TagConfigurationAndData.h"
#include "TagPropertyList.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Location = ClientTagPropertyLocation;

struct PropertyReads : ::testing::Test, RunningTagDatabase {
    void SetUp() override { ASSERT_TRUE(harness.started && running) << databaseLog.All(); }

    // Asks the database directly instead of sending request 28. A path that is not found marks the
    // test as failed but still returns a location, so the caller goes on.
    Location Find(std::string const& path)
    {
        Location location;
        EXPECT_TRUE(db->FindClientPropertyLocation(path, location)) << path;
        return location;
    }
    // The lookup's result is dereferenced at once: the name has to exist.
    uint32_t Id(std::string const& fullName) { return uint32_t(db->FindTagByFullName(fullName)->GetHostObjectId()); }

    // An analog tag's value with quality 192.
    void SetAnalog(std::string const& name, double value)
    {
        // A reference to the tag's live data, not a copy. No lock is taken here, so a caller that
        // competes with the server's reads has to hold the configuration write lock, as the writer
        // thread further down does.
        auto& block = db->FindTagByFullName(name)->GetTagConfigurationAndData().GetData();
        uint16_t const quality = 192;
        // The quality fills bytes 8 and 9 and the double bytes 10 to 17, so the tag must be one
        // with this analog layout.
        block.UpdateData(8, reinterpret_cast<uint8_t const*>(&quality), sizeof quality);
        block.UpdateData(10, reinterpret_cast<uint8_t const*>(&value), sizeof value);
    }
};

// The version shapes each saved location as well as the body, so it has to be the version the
// client's link uses.
BinaryOutputBuffer ReadBody(uint16_t version, std::vector<Location> const& locations)
{
    BinaryOutputBuffer out = BodyFor(version);
    out << static_cast<uint32_t>(locations.size());
    for (Location const& location : locations)
        location.SaveLocation(version, out);
    return out;
}

// Results come back in the order of the locations sent, one for each, failed ones included. The
// end-of-data check shows that no entry was longer or shorter than its decoder expects.
std::vector<CValueQualityTimestampStatus> ReadReply(Bytes const& reply, uint16_t version)
{
    ReplyInput in(reply, version);
    uint32_t count = 0;
    in >> count;
    std::vector<CValueQualityTimestampStatus> results(count);
    for (auto& result : results)
        result.LoadVQTS(version, in);
    EXPECT_TRUE(in.IsEOF());
    return results;
}

// An empty batch is a valid request: the reply is just the four bytes of a zero count, and the
// link is not closed.
TEST_F(PropertyReads, NoLocationsReplyACountOfZero)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(29, ReadBody(69, {}), reply), ReadStatus::Ok);
    EXPECT_EQ(reply, (Bytes {0, 0, 0, 0}));
}

// One batch holding a location of each failure beside good ones: each
// failure has its own status, the good ones are read.
TEST_F(PropertyReads, EachLocationCarriesItsOwnStatus)
{
    // Written before the batch is sent, since 12.5 with quality 192 is what the good rows must
    // read back.
    SetAnalog("Plant.Flow", 12.5);
    Location const flow = Find("Plant.Flow");
    Location const alarm = Find("Plant.Alarm.ChangeFromNormal.Severity");
    Location const timer = Find("Plant.Logic.ExecutionTimer.EventCount");
    // Takes the location by value, so each change is made to a copy and flow, alarm and timer stay
    // valid for the other rows.
    auto with = [](Location location, auto change) {
        change(location);
        return location;
    };
    // A folder's id: it names something that exists but has no data to read, hence status 3, where
    // an id that belongs to nothing gives 2.
    uint32_t const plant = Id("Plant");
    struct Case {
        char const* what;
        Location location;
        uint8_t status;
    } const cases[] = {
        {"value", flow, 0},
        {"configuration field", Find("Plant.Valve.Interval"), 0},
        {"no tag", with(flow, [](Location& l) { l.m_Tag = 0x7FFFFF00; }), 2},
        {"no data layout", with(flow, [&](Location& l) { l.m_Tag = plant; }), 3},
        {"data field", with(flow, [](Location& l) { l.m_Offset = 999; }), 4},
        {"configuration id",
         with(flow,
              [](Location& l) {
                  // The kind decides what the offset means. The same member is a data offset in
                  // the row with status 4, a configuration id here with 5, and a member of an
                  // alarm or timer record with 8 or 11.
                  l.m_Kind = Location::KindConfig;
                  l.m_Offset = 999999;
              }),
         5},
        {"tag function",
         with(flow,
              [](Location& l) {
                  // For this kind the function number is looked up, so it is changed here instead
                  // of the offset.
                  l.m_Kind = Location::KindTagFunction;
                  l.m_Function = 9999;
              }),
         6},
        {"alarm index", with(alarm, [](Location& l) { l.m_Alarm = 99; }), 7},
        {"alarm member", with(alarm, [](Location& l) { l.m_Offset = 99; }), 8},
        {"kind 0", with(flow, [](Location& l) { l.m_Kind = Location::KindNone; }), 9},
        {"timer index", with(timer, [](Location& l) { l.m_Timer = 99; }), 10},
        {"timer member", with(timer, [](Location& l) { l.m_Offset = 99; }), 11},
        {"index into a number", with(flow, [](Location& l) { l.m_Indexed = true; }), 12},
        {"value again", flow, 0},
        {"alarm", alarm, 0},
    };
    // Built in table order, so that results[i] answers cases[i].
    std::vector<Location> locations;
    for (Case const& c : cases)
        locations.push_back(c.location);
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // Taken before the request goes out: a configuration field is stamped when it is read, so its
    // time can't be earlier than this.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    Bytes reply;
    ASSERT_EQ(client.Request(29, ReadBody(69, locations), reply), ReadStatus::Ok);
    std::vector<CValueQualityTimestampStatus> const results = ReadReply(reply, 69);
    // Has to end the test on a mismatch, because fixed indexes are used below.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].m_Status, cases[i].status) << cases[i].what;
    EXPECT_EQ(results[0].m_Value.GetLREAL(), 12.5);
    EXPECT_EQ(results[0].m_Quality, 192);
    // Row 13 repeats row 0 after eleven failing locations, which shows that a failure does not
    // shift or stop the reads behind it. A row added above it moves this index.
    EXPECT_EQ(results[13].m_Value.GetLREAL(), 12.5);
    EXPECT_EQ(results[1].m_Quality, 192) << "a configuration field is always good";
    EXPECT_GE(results[1].m_Timestamp.GetVMTimeMS(), before.GetVMTimeMS()) << "and current";

    // A tag deleted after its location was found.
    {
        // Held only inside these braces. The server reads a batch under the read lock of the same
        // configuration lock, so the request below could not be answered while this one was held.
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        CErrorLogToString errors;
        db->FindTagByFullName("Plant.Flow")->DeleteTag(errors);
    }
    // The saved location still carries the deleted tag's id and now gets 2, the same status as an
    // id that never existed; the alarm beside it is still read.
    ASSERT_EQ(client.Request(29, ReadBody(69, {flow, alarm}), reply), ReadStatus::Ok);
    std::vector<CValueQualityTimestampStatus> const after = ReadReply(reply, 69);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].m_Status, 2);
    EXPECT_EQ(after[1].m_Status, 0);
}

// Below link version 48 each location starts with its record version, 1.
TEST_F(PropertyReads, OldLocationsWithAnotherRecordVersionAreRejected)
{
    // 47 is the highest version at which a location still starts with its record version.
    TestClient client(harness.Port(), 47);
    ASSERT_TRUE(client.connected);
    BinaryOutputBuffer body = ReadBody(47, {Find("Plant.Flow"), Find("Plant.Level")});
    body << static_cast<uint16_t>(2);
    // The count is patched to three: the third is the bare marker 2.
    Bytes bytes = BufferBytes(body);
    // The count is little-endian, so byte 0 is its low byte and changing 2 to 3 there is enough
    // while the count stays below 256.
    bytes[0] = 3;
    Bytes reply;
    ASSERT_EQ(client.Request(29, bytes, reply), ReadStatus::Ok);
    std::vector<CValueQualityTimestampStatus> const results = ReadReply(reply, 47);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].m_Status, 0);
    EXPECT_EQ(results[1].m_Status, 0);
    // The rejected location has no bytes after its marker. It can stand only at the end of the
    // batch, since a location behind it would have no known start.
    EXPECT_EQ(results[2].m_Status, 1);
}

// Sends nothing but the count, so the refusal cannot depend on reading a location. The log is
// checked too, because a closed link alone does not tell why it closed.
TEST_F(PropertyReads, TooManyLocationsCloseTheLink)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes body;
    PutLE(body, 65536, 4);
    Bytes reply;
    ReadStatus const status = client.Request(29, body, reply);
    EXPECT_TRUE(ClosedWithoutReply(status));
    EXPECT_TRUE(harness.log.Has("too many properties")) << harness.log.All();
}

// A writer changes two tags under one write lock: a batch reading both
// under one read lock sees both old or both new.
TEST_F(PropertyReads, ABatchNeverSeesAWriteHalfDone)
{
    std::vector<Location> const locations {Find("Plant.Flow"), Find("Plant.Level")};
    std::atomic<bool> stop {false};
    std::thread writer([&] {
        // The value rises by one in each pass, so a batch that caught the tags between the two
        // writes would read, say, 8 and 7. The lock is taken anew in each pass, which gives the
        // reads a chance to run in between.
        for (double value = 0; !stop; ++value) {
            CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
            SetAnalog("Plant.Flow", value);
            // Invites the other threads to run at the very moment when only one of the tags has
            // its new value.
            std::this_thread::yield();
            SetAnalog("Plant.Level", value);
        }
    });
    TestClient client(harness.Port());
    int mismatches = 0;
    for (int i = 0; i < 300 && client.connected; ++i) {
        Bytes reply;
        if (client.Request(29, ReadBody(69, locations), reply) != ReadStatus::Ok) {
            // Not an ASSERT: returning from the test here would destroy a thread that was not
            // joined, which ends the whole process.
            ADD_FAILURE() << "request failed";
            break;
        }
        std::vector<CValueQualityTimestampStatus> const results = ReadReply(reply, 69);
        // A reply of the wrong size counts as a mismatch, and the size test comes first so that
        // results[0] and results[1] are read only when they exist.
        mismatches += results.size() != 2 || results[0].m_Value.GetLREAL() != results[1].m_Value.GetLREAL();
    }
    // Has to come before the join, which would otherwise wait for a loop that does not end.
    stop = true;
    writer.join();
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(mismatches, 0);
}

// --- Read Multiple Tag Properties ---------------------------------------------------

BinaryOutputBuffer MultipleBody(uint8_t attributes, std::vector<std::string> const& tags,
                                std::vector<uint32_t> const& ids)
{
    // The ids are listed once and apply to every tag in the request, which is why the limits
    // tested below include the product of both counts.
    BinaryOutputBuffer out = BodyFor(69);
    out << attributes << static_cast<uint32_t>(tags.size());
    for (std::string const& tag : tags)
        out << tag;
    out << static_cast<uint32_t>(ids.size());
    for (uint32_t id : ids)
        out << id;
    return out;
}

struct TagResult {
    bool success = false;
    // Stays empty when success is false.
    CTagPropertyList list;
};

// The attributes have to be those of the request: they tell the decoder which fields each property
// carries. Whether the reply was used up exactly is handed back in exact, so that each test can
// say what a mismatch means.
std::vector<TagResult> MultipleReply(Bytes const& reply, uint8_t attributes, bool& exact)
{
    ReplyInput in(reply, 69);
    uint32_t count = 0;
    in >> count;
    std::vector<TagResult> results(count);
    for (TagResult& result : results) {
        in >> result.success;
        // A tag that failed has only its flag in the reply, and the next tag's flag follows
        // directly.
        if (result.success)
            result.list.LoadPropertyList(69, in, static_cast<CTagPropertyList::PropertyAttributes>(attributes));
    }
    exact = in.IsEOF();
    return results;
}

// A missing tag fails alone: the tags after it are read; an id the tag
// lacks is an invalid entry beside the others.
TEST_F(PropertyReads, MultipleTagsFailAloneAndUnknownIdsAreInvalidEntries)
{
    uint8_t const attributes = CTagPropertyList::AttributeDescription | CTagPropertyList::AttributeValue;
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(33, MultipleBody(attributes, {"Plant.Flow", "Plant.Nothing", "Plant.Level"}, {1, 9999, 5}),
                             reply),
              ReadStatus::Ok);
    bool exact = false;
    std::vector<TagResult> const results = MultipleReply(reply, attributes, exact);
    EXPECT_TRUE(exact);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1].success);
    // Index 1 is the tag that does not exist; the tags on both sides of it must be complete.
    for (size_t tag : {0u, 2u}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(results[tag].success);
        auto const& properties = results[tag].list.GetProperties();
        ASSERT_EQ(properties.size(), 3u);
        EXPECT_TRUE(properties[0].m_Valid);
        EXPECT_EQ(properties[0].m_Description, "Item Canonical DataType");
        EXPECT_NE(properties[0].m_Value.GetType(), ET_UNDEFINED);
        // The unknown id keeps its place and its number in the list, so the properties can be
        // matched to the requested ids by position.
        EXPECT_FALSE(properties[1].m_Valid);
        EXPECT_EQ(properties[1].m_Id, 9999u);
        EXPECT_TRUE(properties[2].m_Valid);
        EXPECT_EQ(properties[2].m_Id, 5u);
    }
}

// Two checks work together: the undefined type shows that the decoder found no value, and the
// exact end shows that the server did not send one anyway.
TEST_F(PropertyReads, MultipleWithoutTheValueBitSendsMetadataOnly)
{
    uint8_t const attributes = CTagPropertyList::AttributeDescription | CTagPropertyList::AttributeFieldType;
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(33, MultipleBody(attributes, {"Plant.Flow"}, {1, 5, 6}), reply), ReadStatus::Ok);
    bool exact = false;
    std::vector<TagResult> const results = MultipleReply(reply, attributes, exact);
    EXPECT_TRUE(exact) << "values were sent";
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].success);
    ASSERT_EQ(results[0].list.GetCount(), 3u);
    for (auto const& property : results[0].list.GetProperties()) {
        EXPECT_TRUE(property.m_Valid);
        EXPECT_EQ(property.m_Value.GetType(), ET_UNDEFINED);
    }
}

// Three limits are met from both sides or just above: 1,024 ids, fewer than 65,536 tags, and the
// product of the two. 256 times 1,024 is 262,144 properties and is read; 257 times 1,024 is
// 263,168 and is refused, though neither count is too large by itself.
TEST_F(PropertyReads, MultipleCountLimits)
{
    struct Case {
        char const* what;
        uint32_t tags;
        uint32_t ids;
        char const* closes; // the logged reason, null when read
    } const cases[] = {
        {"1,024 ids", 1, 1024, nullptr},
        {"1,025 ids", 1, 1025, "too many properties"},
        {"65,536 tags", 65536, 1, "too many itemIDs"},
        // The reply grows with tags times ids.
        {"256 tags of 1,024 ids", 256, 1024, nullptr},
        {"257 tags of 1,024 ids", 257, 1024, "too many properties"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes body;
        body.push_back(CTagPropertyList::AttributeDescription);
        PutLE(body, c.tags, 4);
        // As many names as the request reads before its ids.
        for (uint32_t i = 0; i < (c.tags < 65536 ? c.tags : 0); ++i) {
            // Encoded separately for its bytes alone, which are then appended to the hand-built
            // body.
            BinaryOutputBuffer name = BodyFor(69);
            name << std::string("Plant.Flow");
            Bytes const bytes = BufferBytes(name);
            body.insert(body.end(), bytes.begin(), bytes.end());
        }
        PutLE(body, c.ids, 4);
        // The ids run 1 to 6 and start again, so 1,024 of them repeat only six properties.
        for (uint32_t i = 0; i < c.ids; ++i)
            PutLE(body, 1 + i % 6, 4);
        // A new link for each row, because a refused request closes the one it came on.
        TestClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        Bytes reply;
        ReadStatus const status = client.Request(33, body, reply);
        if (c.closes == nullptr) {
            ASSERT_EQ(status, ReadStatus::Ok);
            bool exact = false;
            std::vector<TagResult> const results = MultipleReply(reply, CTagPropertyList::AttributeDescription, exact);
            EXPECT_TRUE(exact);
            ASSERT_EQ(results.size(), c.tags);
            // Repeated ids are not merged: the list has one entry for each id sent.
            EXPECT_EQ(results.back().list.GetCount(), c.ids);
            continue;
        }
        EXPECT_TRUE(ClosedWithoutReply(status));
        EXPECT_TRUE(harness.log.Has(c.closes)) << harness.log.All();
    }
}

} // namespace ZV_TEST_FILE_ID

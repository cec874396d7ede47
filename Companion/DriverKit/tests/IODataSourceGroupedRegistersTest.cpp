/*
 * Checks how a device's grouped source packs the addresses of its attached data points into as few
 * block reads as pay off, and how those reads then feed the points. The table and regrouping tests
 * look only at the computed plan, through a fake device that never goes on line. The later tests
 * bring a device on line, start scans or refresh commands on its task, answer the reads by hand
 * and compare values, qualities and request completion. They depend on that order: attach, go on
 * line, discard earlier transactions, then scan and reply.
 */
#include "IODataSourceGroupedRegisters.h"
#include "ClientAccessContext.h"
#include "FakeDeviceRig.h"
#include "FakePLCDevice.h"
#include "RecordingCollection.h"
#include "TaskQueueReq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Plan = std::vector<std::pair<std::string, unsigned int>>;

// Data points of the given sizes attached to a device's grouped source.
struct GroupingRig {
    // Members are destroyed in reverse order, so the points go before the device they are attached
    // to, and both before the collection they were created in.
    CRecordingCollection collection;
    std::unique_ptr<CFakePLCDevice> device = CFakePLCDevice::Create(collection, "Plant.PLC");
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    CFakeIOPoint& Add(std::string const& address, unsigned int bits = 16)
    {
        // The size is taken before the push, so points are named Plant.P0, Plant.P1 and so on,
        // without duplicates.
        points.push_back(CFakeIOPoint::Create(collection, "Plant.P" + std::to_string(points.size()), bits));
        points.back()->AttachTo(*device, address);
        // The reference is to the heap object and not to the vector slot, so a caller may keep it
        // while later calls make the vector grow.
        return *points.back();
    }
    Plan GetPlan() { return device->GetGroupedSource().GetReadPlan(); }
};

// Addresses are given here with five digits, while the plan reports six: item "40001" appears as
// "400001".
struct Item {
    std::string m_Address;
    unsigned int m_Bits;
};

// Builds count evenly spaced addresses, padding the number to four digits: prefix "4", first 1,
// step 5 gives 40001, 40006, 40011. The min keeps the unsigned subtraction from wrapping when a
// number has more than four digits; such a number gets no padding.
std::vector<Item> Every(std::string const& prefix, int first, int step, int count, unsigned int bits = 16)
{
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string(first + step * i);
        items.push_back({prefix + std::string(4 - std::min<size_t>(4, number.size()), '0') + number, bits});
    }
    return items;
}

// One row of the table: the items to attach, the framing cost in bytes to weigh gaps against, and
// the expected reads as pairs of start address and count.
struct GroupCase {
    char const* m_Name;
    unsigned int m_Overhead;
    std::vector<Item> m_Items;
    Plan m_Plan;
};

class Grouping : public testing::TestWithParam<GroupCase> {};

TEST_P(Grouping, AddressesBecomeThePlannedReads)
{
    GroupingRig rig;
    rig.device->SetOverhead(GetParam().m_Overhead);
    for (Item const& item : GetParam().m_Items)
        rig.Add(item.m_Address, item.m_Bits);
    // The comparison includes order: reads are expected by ascending address, whatever order the
    // items were added in.
    EXPECT_EQ(rig.GetPlan(), GetParam().m_Plan);
}

// The limit rows have gaps small enough to bridge, so only the read size splits them. In WordLimit
// the items run from 40001 to 40196; a read up to 40121 takes 121 words, and reaching 40126 would
// take 126, so a second read covers 126 to 196, which is 71. In BitLimit the first read ends at
// bit 1901, since the next item would make it 2001 bits long. The lambda turns m_Name into the
// test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, Grouping,
    testing::Values(
        GroupCase{"Adjacent", 16, {{"40001", 16}, {"40002", 16}, {"40003", 16}}, {{"400001", 3}}},
        // A gap of 6 words (12 bytes) costs less than 16 bytes of framing.
        GroupCase{"GapBelowOverhead", 16, {{"40001", 16}, {"40008", 16}}, {{"400001", 8}}},
        // 8 words (16 bytes) do not.
        GroupCase{"GapAtOverhead", 16, {{"40001", 16}, {"40010", 16}}, {{"400001", 1}, {"400010", 1}}},
        GroupCase{"GapBelowLargerOverhead", 24, {{"40001", 16}, {"40010", 16}}, {{"400001", 10}}},
        GroupCase{"OverlapAndDoubleWords", 16, {{"40001", 32}, {"40002", 16}, {"40003.4", 1}}, {{"400001", 3}}},
        GroupCase{"BitInRegisterStartsAtTheRegister", 16, {{"40005.2", 1}}, {{"400005", 1}}},
        GroupCase{"AreasApart", 16, {{"40001", 16}, {"30001", 16}, {"40002", 16}}, {{"300001", 1}, {"400001", 2}}},
        GroupCase{"WordLimit", 16, Every("4", 1, 5, 40), {{"400001", 121}, {"400126", 71}}},
        GroupCase{"BitLimit", 16, Every("0", 1, 100, 26, 1), {{"000001", 1901}, {"002001", 501}}},
        GroupCase{"TenScattered",
                  16,
                  {{"40001", 16},
                   {"40003", 16},
                   {"40020", 16},
                   {"40021", 16},
                   {"40100", 16},
                   {"40105", 16},
                   {"40300", 16},
                   {"10001", 1},
                   {"10005", 1},
                   {"00001", 1}},
                  {{"000001", 1}, {"100001", 5}, {"400001", 3}, {"400020", 2}, {"400100", 6}, {"400300", 1}}}),
    [](testing::TestParamInfo<GroupCase> const& info) { return std::string(info.param.m_Name); });

// A tag added, renamed to another item or removed changes the plan.
TEST(IODataSourceGroupedRegisters, TagChangesRegroup)
{
    GroupingRig rig;
    rig.Add("40001");
    CFakeIOPoint& moving = rig.Add("40100");
    EXPECT_EQ(rig.GetPlan(), (Plan{{"400001", 1}, {"400100", 1}}));
    rig.Add("40004");
    EXPECT_EQ(rig.GetPlan(), (Plan{{"400001", 4}, {"400100", 1}}));
    // Moving the point from 40100 to 40006 leaves a gap of one register after 40004, so both
    // groups merge into one read of six.
    moving.UpdateIOItemName("40006", false);
    EXPECT_EQ(rig.GetPlan(), (Plan{{"400001", 6}}));
    moving.RemoveTagDataPointFromIODataSource();
    EXPECT_EQ(rig.GetPlan(), (Plan{{"400001", 4}}));
}

// A group made again at the same place from another address reads the new
// address, not the one the previous plan read there.
TEST(IODataSourceGroupedRegisters, RenamedHeadReadsItsNewArea)
{
    // With a single point both plans hold exactly one group, so the second group takes the first
    // one's place.
    GroupingRig rig;
    CFakeIOPoint& only = rig.Add("40001");
    EXPECT_EQ(rig.GetPlan(), (Plan{{"400001", 1}}));
    only.UpdateIOItemName("30001", false);
    EXPECT_EQ(rig.GetPlan(), (Plan{{"300001", 1}}));
}

// Attaches each point at its address to the rig's device, brings the device
// on line and drops the transactions made so far.
void AttachAndBringOnline(FakeDeviceRig& rig, std::vector<std::pair<CFakeIOPoint*, char const*>> const& points)
{
    rig.OnTask([&] {
        for (auto const& [point, address] : points)
            point->AttachTo(*rig.device, address);
    });
    rig.BringOnline();
    // The tests compare TakeMade with exact lists, so transactions left from coming on line would
    // make them fail.
    rig.device->TakeMade();
}

// The device's I/O tags read from a good scan with quality 192; when the
// device goes off line they take its quality and keep their values.
TEST(IODataSourceGroupedRegisters, ScanDeliversValuesAndOfflineTheDeviceQuality)
{
    FakeDeviceRig rig;
    auto word = CFakeIOPoint::Create(rig.collection, "Plant.Word", 16);
    auto dword = CFakeIOPoint::Create(rig.collection, "Plant.Dword", 32);
    AttachAndBringOnline(rig, {{word.get(), "40001"}, {dword.get(), "40002"}});
    // The word takes register 40001 and the double word 40002 and 40003, so one read of three
    // registers serves both.
    rig.OnTask([&] { EXPECT_EQ(rig.device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr), 1u); });
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"read 400001 3"});
    // A second scan while the read is under way does not double it.
    rig.OnTask([&] { EXPECT_EQ(rig.device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr), 0u); });
    // The first register of a double word is its high half: 0x0001 and 0x0002 give 0x00010002.
    rig.Reply(CFakeReadTrans::Reply({7, 0x0001, 0x0002}));
    EXPECT_EQ(word->GetValue(), 7u);
    EXPECT_EQ(dword->GetValue(), 0x00010002u);
    EXPECT_EQ(word->GetQuality(), 192);

    // The scan's read has already been answered, so a communication check is started before the
    // link is lost.
    rig.OnTask([&] { rig.device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "T"); });
    rig.LoseLink("Link down");
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    EXPECT_EQ(word->GetQuality(), 24);
    EXPECT_EQ(dword->GetQuality(), 24);
    EXPECT_EQ(word->GetValue(), 7u);
}

// The tag name is fixed, so tests using this name their point Plant.Word. The caller ends its use
// of the request with Release.
TaskQueueReqTagCommand* RefreshRequest(uint32_t rights)
{
    CClientAccessContext const context("Operator", rights);
    return new TaskQueueReqTagCommand(context, "Plant.Word", "Refresh", 0, nullptr, nullptr, {});
}

// "Refresh" of a device's I/O tag reads every group now and completes when
// the last read is done; with every read already under way it completes at
// once.
TEST(IODataSourceGroupedRegisters, RefreshReadsEveryGroupAndCompletesWithTheLast)
{
    FakeDeviceRig rig;
    auto word = CFakeIOPoint::Create(rig.collection, "Plant.Word", 16);
    auto far = CFakeIOPoint::Create(rig.collection, "Plant.Far", 16);
    AttachAndBringOnline(rig, {{word.get(), "40001"}, {far.get(), "40100"}});

    TaskQueueReqTagCommand* request = RefreshRequest(DataPointRefreshRight);
    // False means the request is still pending; true, as further down, means it was finished
    // within the call.
    rig.OnTask([&] { EXPECT_FALSE(word->ExecuteTagCommand(request)); });
    EXPECT_EQ(rig.device->TakeMade(), (std::vector<std::string>{"read 400001 1", "read 400100 1"}));
    rig.Reply(CFakeReadTrans::Reply({5}));
    // The registers are too far apart to share a read, so the first reply settles just one of the
    // two.
    EXPECT_FALSE(request->IsCompleted());
    rig.Reply(CFakeReadTrans::Reply({6}));
    EXPECT_TRUE(request->IsCompleted());
    EXPECT_EQ(request->GetCompletionCode(), TagCompletionSuccess);
    EXPECT_EQ(word->GetValue(), 5u);
    EXPECT_EQ(far->GetValue(), 6u);
    request->Release();

    // Puts both reads under way without a request, so the next refresh finds nothing left to
    // start.
    rig.OnTask([&] { rig.device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr); });
    rig.device->TakeMade();
    request = RefreshRequest(DataPointRefreshRight);
    rig.OnTask([&] { EXPECT_TRUE(word->ExecuteTagCommand(request)); });
    EXPECT_TRUE(rig.device->TakeMade().empty());
    EXPECT_FALSE(request->IsAssociated());
    request->Release();
}

TEST(IODataSourceGroupedRegisters, RefreshRefusals)
{
    // Each case takes away one condition and keeps the other: the first point is attached but
    // lacks the refresh right, the second has the right but no source.
    struct Case {
        char const* name;
        uint32_t rights;
        bool attached;
        uint8_t code;
        char const* message;
    } const cases[] = {
        {"no refresh right", DataPointWriteRight, true, TagCompletionAccessDenied, "access rights"},
        {"no data source", DataPointRefreshRight, false, TagCompletionFailed, "not attached to a data source"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceRig rig;
        auto word = CFakeIOPoint::Create(rig.collection, "Plant.Word", 16);
        // Stays empty for the unattached case; the device is still brought on line, so being off
        // line can't be the cause of the refusal.
        std::vector<std::pair<CFakeIOPoint*, char const*>> points;
        if (c.attached)
            points.emplace_back(word.get(), "40001");
        AttachAndBringOnline(rig, points);
        TaskQueueReqTagCommand* request = RefreshRequest(c.rights);
        // A refusal also returns true, because the request is completed at once with its code and
        // message, and no read is made.
        rig.OnTask([&] { EXPECT_TRUE(word->ExecuteTagCommand(request)); });
        EXPECT_TRUE(rig.device->TakeMade().empty());
        EXPECT_EQ(request->GetCompletionCode(), c.code);
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        request->Release();
    }
}

} // namespace ZV_TEST_FILE_ID

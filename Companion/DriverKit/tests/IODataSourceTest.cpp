#include "IODataSource.h"
#include "ClientAccessContext.h"
#include "FakeDeviceRig.h"
#include "FakeIODataSource.h"
#include "FakePLCDevice.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagStatusReport.h"
#include "TagDataMemoryBlock.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A source that records the browse calls it gets and asks editors to check
// typed names with validation type 7.
class BrowsingSource : public FakeIODataSourceTag {
public:
    using FakeIODataSourceTag::FakeIODataSourceTag;
    using IODataSource::GetIOItemNameEnum;

    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override
    {
        m_Calls.push_back(std::to_string(browseType) + " '" + position + "'");
        entries.AddEnumValue(false, icon, "Item", position + ".Item");
        return true;
    }
    int GetIOItemNameValidationType(CBaseTagDataPoint const*) const override { return 7; }

    std::vector<std::string> m_Calls;
};

struct SourceRig {
    CRecordingCollection collection;
    std::unique_ptr<BrowsingSource> source;
    std::unique_ptr<CFakeIOPoint> point = CFakeIOPoint::Create(collection, "Plant.Point", 16);

    SourceRig()
    {
        MetadataTagType const& type = FakeIODataSourceTag::Create(collection, "Plant.Type")->GetMetadataTagType();
        TagCreationContext context(collection, type, "Plant.Source");
        source = std::make_unique<BrowsingSource>(context);
        point->AttachTo(*source, "Pump");
    }
};

TEST(IODataSource, BrowseTypesReachTheirAnswers)
{
    struct Case {
        int browseType;
        char const* calls;       // what the source's list function was asked
        size_t entries;
        int validationType;
    } const cases[] = {
        {IODataSource::BrowseItems, "0 'Pump'", 1, 0},
        {IODataSource::BrowsePath, "1 'Pump'", 1, 0},
        {IODataSource::BrowseValidation, "", 0, 7},
        {3, "", 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.browseType);
        SourceRig rig;
        CClientAccessContext const context("Operator", ~0u);
        auto* request = new TaskQueueReqTagGetPropertyEnum(context, "Plant.Point", 1, "IOItemName",
                                                           CValue("Pump", ET_WSTRING), c.browseType, nullptr, {});
        EXPECT_TRUE(rig.point->GetIOItemNameEnum(static_cast<TagIcon>(4), request));
        std::string calls;
        for (std::string const& call : rig.source->m_Calls)
            calls += call;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(request->GetEnumeration().GetEnumValues().size(), c.entries);
        EXPECT_EQ(request->GetValidationType(), c.validationType);
        request->Release();
    }
}

TEST(IODataSource, ValidationFindsAListedPointThatIsNotAttached)
{
    SourceRig rig;
    COutputLogToString log;
    EXPECT_TRUE(rig.source->ValidateIODataSource(log));
    EXPECT_EQ(log.GetOutputLog(), "");

    // Listed by the source, but the point itself names no source.
    std::unique_ptr<CFakeIOPoint> stray = CFakeIOPoint::Create(rig.collection, "Plant.Stray", 16);
    rig.source->AttachIODataTag(stray.get(), "Valve");
    EXPECT_FALSE(rig.source->ValidateIODataSource(log));
    EXPECT_NE(log.GetOutputLog().find("'Plant.Stray'"), std::string::npos) << log.GetOutputLog();
    EXPECT_EQ(log.GetOutputLog().find("'Plant.Point'"), std::string::npos) << log.GetOutputLog();
    rig.source->DetachIODataTag(stray.get());
}

TEST(IODataSource, StatusReportCountsPointsAndThoseWithoutAddress)
{
    SourceRig rig;
    std::unique_ptr<CFakeIOPoint> unnamed = CFakeIOPoint::Create(rig.collection, "Plant.Unnamed", 16);
    unnamed->AttachTo(*rig.source, "!bad");
    CTagStatusReport report;
    rig.source->GetIODataSourceTagStatusReport(report);
    std::vector<std::string> lines;
    for (CTagStatusReport::StatusLine const& line : report.GetLines())
        lines.push_back(line.m_Label + "=" + line.m_Value);
    EXPECT_EQ(lines, (std::vector<std::string>{"Data Point Tags=2", "Data Point Tags Without Address=1"}));
}

// A source with news for some items updates only those of the listed points
// that are attached to it.
TEST(IODataSource, UpdateOfListedPointsSkipsOthersAndStrangers)
{
    SourceRig rig;
    std::unique_ptr<CFakeIOPoint> other = CFakeIOPoint::Create(rig.collection, "Plant.Other", 16);
    std::unique_ptr<CFakeIOPoint> stranger = CFakeIOPoint::Create(rig.collection, "Plant.Stranger", 16);
    other->AttachTo(*rig.source, "Fan");
    rig.source->UpdateTagsAfterGoodScan({rig.point.get(), stranger.get()});
    EXPECT_EQ(rig.point->m_Reads, 1);
    EXPECT_EQ(other->m_Reads, 0);
    EXPECT_EQ(stranger->m_Reads, 0);
}

// --- updates on the data point's task --------------------------------------------

// A 16-bit I/O point over a database block, running on a task of its own.
class TaskPoint : public CFakeIOPoint {
public:
    TaskPoint(TagCreationContext& context, CDriverTask& task) : CFakeIOPoint(context, 16) { SetOwnTask(&task); }
};

// The rig's register block (or its device's grouped registers) scans on the
// rig's task ("Channel"); the data point reads from it on another task
// ("Core") that the test can hold.
struct CrossTaskRig : FakeDeviceRig {
    bool const onDevice;
    CDriverTask core{lock, "Core", &clock};
    CFakeRegisterBlock& theBlock = AddBlock();
    std::unique_ptr<CTagDataMemoryBlock> data;
    std::unique_ptr<TaskPoint> point;

    std::mutex holdMutex;
    std::condition_variable holdSignal;
    bool held = false;
    bool release = false;

    explicit CrossTaskRig(bool useDevice = false) : onDevice(useDevice)
    {
        std::unique_ptr<CFakeIOPoint> const probe = CFakeIOPoint::Create(collection, "Plant.Probe", 16);
        data = std::make_unique<CTagDataMemoryBlock>(static_cast<unsigned int>(probe->GetLocalCopy().size()));
        TagCreationContext context(collection, probe->GetMetadataTagType(), "Plant.Point");
        context.m_pData = data.get();
        point = std::make_unique<TaskPoint>(context, core);
        core.Start();
        BringOnline();
        OnTask([&] {
            theBlock.Configure("40001", 2, 1000, 0);
            if (onDevice)
                point->AttachTo(*device, "40002");
            else
                point->AttachTo(theBlock, "40002");
        });
    }
    ~CrossTaskRig()
    {
        Release();
        core.StopAndWait();
        point.reset();
    }

    void StartScan()
    {
        OnTask([&] {
            if (onDevice)
                device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr);
            else
                theBlock.ReadRegisterBlock();
        });
    }
    // One scan answered with the point's word.
    void Scan(uint16_t word)
    {
        StartScan();
        Reply(CFakeReadTrans::Reply(onDevice ? std::vector<uint16_t>{word} : std::vector<uint16_t>{0, word}));
    }
    void FailedScan()
    {
        StartScan();
        LoseLink("Link down");
    }
    // Keeps the core task busy until Release.
    void Hold()
    {
        core.Post([this] {
            std::unique_lock<std::mutex> lock(holdMutex);
            held = true;
            holdSignal.notify_all();
            holdSignal.wait(lock, [this] { return release; });
        });
        std::unique_lock<std::mutex> lock(holdMutex);
        holdSignal.wait(lock, [this] { return held; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        release = true;
        holdSignal.notify_all();
    }
    // Returns once the core task has run everything queued before.
    void DrainCore() { core.RunAndWait([] {}); }

    uint16_t DatabaseQuality() const { return Field<uint16_t>(CBaseTagDataPoint::QualityOffset); }
    uint64_t DatabaseValue() const { return Field<uint64_t>(CBaseTagDataPoint::ValueOffset); }
    template <typename T>
    T Field(unsigned int offset) const
    {
        std::vector<uint8_t> const bytes = data->GetData();
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
};

// A scan and a failed scan reach the database block of a point on another
// task with nothing else running there: only the kit's queued update can
// have synced it.
TEST(IODataSourceTaskUpdate, ScanAndQualityReachTheDatabaseOfAPointOnAnotherTask)
{
    for (bool const onDevice : {false, true}) {
        SCOPED_TRACE(onDevice ? "device" : "block");
        CrossTaskRig rig(onDevice);
        rig.Scan(0xBEEF);
        rig.DrainCore();
        EXPECT_EQ(rig.DatabaseValue(), 0xBEEFu);
        EXPECT_EQ(rig.DatabaseQuality(), 192);

        rig.FailedScan();
        rig.DrainCore();
        EXPECT_EQ(rig.DatabaseValue(), 0xBEEFu);
        EXPECT_EQ(rig.DatabaseQuality(), 24);
    }
}

// Scans and a failure while the point's task is busy leave one queued
// update, which reads the latest data and keeps the failure's quality that
// came after it.
TEST(IODataSourceTaskUpdate, ScansWhileTheTaskIsBusyQueueOneUpdate)
{
    CrossTaskRig rig;
    rig.Hold();
    for (uint16_t word = 1; word <= 5; ++word)
        rig.Scan(word);
    rig.FailedScan();
    int const readsBefore = rig.point->m_Reads;
    rig.Release();
    rig.DrainCore();
    EXPECT_EQ(rig.point->m_Reads - readsBefore, 1);
    EXPECT_EQ(rig.DatabaseValue(), 5u);
    EXPECT_EQ(rig.DatabaseQuality(), 24);

    // A good scan after a failure gives the read's quality again.
    rig.Hold();
    rig.OnTask([&] { rig.theBlock.UpdateTagQuality(24, CZVTimestamp::UTCNow()); });
    rig.Scan(6);
    rig.Release();
    rig.DrainCore();
    EXPECT_EQ(rig.DatabaseValue(), 6u);
    EXPECT_EQ(rig.DatabaseQuality(), 192);
}

// A point that took a value itself (pushed by its source) while a failure's
// quality was still queued for it: the sync brings the pushed value and
// quality to the database, not the older quality.
TEST(IODataSourceTaskUpdate, PushedValueOutranksAQueuedQuality)
{
    CrossTaskRig rig;
    rig.Hold();
    rig.OnTask([&] {
        rig.theBlock.UpdateTagQuality(24, CZVTimestamp::UTCNow());
        rig.point->SetVQT(false, uint64_t{0x77}, 192, CZVTimestamp::UTCNow());
        rig.theBlock.SyncPushedDataPoints({rig.point.get()});
    });
    rig.Release();
    rig.DrainCore();
    EXPECT_EQ(rig.DatabaseValue(), 0x77u);
    EXPECT_EQ(rig.DatabaseQuality(), 192);
}

// A point that leaves its source, or is deleted, before its task reaches the
// queued update is never touched by it (ASan reports a use after free).
TEST(IODataSourceTaskUpdate, PointDetachedOrDeletedWithAnUpdateQueued)
{
    for (bool const deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "detached");
        CrossTaskRig rig;
        rig.Hold();
        rig.Scan(7);
        int const readsBefore = rig.point->m_Reads;
        if (deleted)
            rig.point.reset();
        else
            rig.point->RemoveTagDataPointFromIODataSource();
        rig.Release();
        rig.DrainCore();
        if (!deleted)
            EXPECT_EQ(rig.point->m_Reads, readsBefore);
        EXPECT_EQ(rig.DatabaseValue(), 0u);
    }
}

// Without a running task the point is updated and synced at once.
TEST(IODataSourceTaskUpdate, PointWhoseTaskIsStoppedIsSyncedAtOnce)
{
    CrossTaskRig rig;
    rig.core.StopAndWait();
    rig.Scan(9);
    EXPECT_EQ(rig.DatabaseValue(), 9u);
    EXPECT_EQ(rig.DatabaseQuality(), 192);
}

} // namespace ZV_TEST_FILE_ID

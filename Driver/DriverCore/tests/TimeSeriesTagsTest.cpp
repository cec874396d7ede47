/*
 * Exercises the counter and runtime time-series tags, which turn updates of a source data point
 * into totals per sample interval. Most tests follow one path: create a source, make and configure
 * a tag, attach the source, set timed values on it and notify the tag, then read the tag's local
 * data block at fixed offsets. From there, completed samples go on to a history table, the tag
 * database block (on a sync), the status report, tag functions and graphic bindings, and each of
 * these has its own test. The source has to be attached before an update can count, and the first
 * update just sets the starting point.
 */
#include "TimeSeriesTags.h"

#include "BaseTagDataPoint.h"
#include "CoreModule.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "InternalTags.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVLocale.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTestTempDir.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A long-word data point that names a parent ("Link"): an orphan while the
// name finds no tag.
MetadataTagType g_LinkedPoint(g_CoreModule, "TestLinkedPoint", 100, MetadataTagLword(), nullptr, 178, nullptr, 0);
// Has to follow g_LinkedPoint: it takes that object by reference, and globals in one file are
// initialised in the order they are written.
CZVObjPropertyTypeRef g_LinkedPointLink(g_LinkedPoint, "Link", 100, nullptr, 5117, 0x201, "TagFolder");

// Behaves as an ordinary long-word data point but reports g_LinkedPoint as its type, which is what
// gives it a "Link" property to leave unresolved.
class LinkedPoint : public CBaseTagDataPointLword {
public:
    explicit LinkedPoint(TagCreationContext& context) : CBaseTagDataPointLword(context, 0) {}
    MetadataTagType const& GetMetadataTagType() const override { return g_LinkedPoint; }
};

// Durations are in milliseconds, the unit of the tag data block.
constexpr int64_t Minute = 60000;
constexpr int64_t Hour = 60 * Minute;

// 2024-03-04 hh:mm UTC in tag-data milliseconds.
int64_t At(unsigned hour, unsigned minute)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMM(2024, 3, 4, hour, minute));
    return t.GetVMTimeMS();
}

// Copies the bytes out rather than casting the pointer, since a field's offset need not suit the
// alignment of T. The block's size is deduced, but nothing checks that offset + sizeof(T) stays
// inside it; the caller must pass a matching type and offset.
template <typename T, size_t N>
T Field(std::array<uint8_t, N> const& block, unsigned offset)
{
    T value;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

CValue Interval(int64_t milliseconds)
{
    return CValue(CZVTimeInterval(milliseconds * CZVTimeInterval::Millisecond));
}

// A time-series tag "Plant.Series" over a source data point "Plant.Meter" of
// the type given, with a history index in a temporary folder.
class TimeSeriesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can count on an open
    // index.
    void SetUp() override { ASSERT_TRUE(m_Index.InitialiseHistoricData(CZVFilePath(m_Dir.Path()))); }

    // Creates the tag through its type's factory and configures it before handing it over. Tag may
    // be the common base TimeSeriesTag, which lets one loop run over both kinds. The context
    // carries the history index but no data block, so tests using this look at the tag's local
    // copy.
    template <class Tag>
    std::unique_ptr<Tag> Make(MetadataTagType const& type, std::map<std::string, CValue> values,
                              unsigned version = 378, char const* name = "Plant.Series")
    {
        TagCreationContext context{m_Collection, type, name};
        context.m_pHistoricDataIndex = &m_Index;
        std::unique_ptr<Tag> tag(dynamic_cast<Tag*>(type.GetCreatable()->CreateTag(context)));
        EXPECT_NE(tag, nullptr);
        Configure(*tag, values, version);
        return tag;
    }
    // Can be called again on a live tag: the history test switches HistoricEnable off and on this
    // way.
    static void Configure(CBaseTag& tag, std::map<std::string, CValue> values, unsigned version = 378)
    {
        MetadataTagMemoryLayout const layout(version, tag.GetMetadataTagType());
        tag.ChangeConfiguration(TagConfigChangeClientEdit, BuildTagConfiguration(layout, 0, values));
    }
    // The fixture keeps ownership and the returned pointer is borrowed. Another call destroys the
    // earlier source, so tests that call it in a loop create the tag inside the loop body, where
    // it is gone before the next round.
    CBaseTagDataPoint* Source(MetadataTagType const& type)
    {
        TagCreationContext context{m_Collection, type, "Plant.Meter"};
        m_pSource.reset(dynamic_cast<CBaseTagDataPoint*>(type.GetCreatable()->CreateTag(context)));
        return m_pSource.get();
    }
    // Sets the Lword source and tells the tag.
    void Update(TimeSeriesTag& tag, uint64_t value, int64_t timeMS, uint16_t quality = 192)
    {
        // The cast yields null for a source of another type. The ASSERT below then leaves this
        // helper but not the calling test, which carries on.
        auto* source = dynamic_cast<CBaseTagDataPointLword*>(m_pSource.get());
        ASSERT_NE(source, nullptr);
        // Timestamps count in units of 100 ns, hence 10000 per millisecond. Setting the value does
        // not reach the tag by itself here; the explicit call after it does.
        source->SetVQT(true, value, quality, CZVTimestamp(timeMS * 10000));
        tag.DependantParentHasChangedState();
    }
    void UpdateWord(TimeSeriesTag& tag, uint16_t value, int64_t timeMS)
    {
        // Word counterpart of Update, needed because SetVQT takes the value in the source's own
        // width.
        auto* source = dynamic_cast<CBaseTagDataPointWord*>(m_pSource.get());
        ASSERT_NE(source, nullptr);
        source->SetVQT(true, value, 192, CZVTimestamp(timeMS * 10000));
        tag.DependantParentHasChangedState();
    }

    // Members are destroyed in reverse order, so the sequence matters: the source goes before the
    // collection it was created with, the index before the error summary it points to, and the
    // folder last, after the index that keeps its files there.
    ZVTestTempDir m_Dir;
    HistoricTableErrorSummary m_Errors;
    CHistoricDataIndex m_Index{ZVFileSystem::GetInstance(), &m_Errors, nullptr};
    CRecordingCollection m_Collection;
    std::unique_ptr<CBaseTagDataPoint> m_pSource;
};

using C = TimeSeriesTagCounter;
using R = TimeSeriesTagRuntime;

TEST_F(TimeSeriesTest, BucketsAndBoundaries)
{
    // A bucket includes its start and excludes its end: with offset 0, 01:59:59.999 is in one
    // bucket and 02:00 already in the next. An offset longer than the one-hour interval counts by
    // its remainder: 4500000 ms is 75 minutes, which gives the same quarter-past boundaries as
    // 900000 ms, or 15 minutes.
    struct Case {
        int64_t offset;
        int64_t before, after;   // two times in consecutive buckets
        int64_t boundary;        // the end of the first one
    } const cases[] = {
        {0, At(1, 59) + 59999, At(2, 0), At(2, 0)},
        {900000, At(2, 14) + 59999, At(2, 15), At(2, 15)},
        {4500000, At(2, 14) + 59999, At(2, 15), At(2, 15)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(), {{"SampleOffset", Interval(c.offset)}});
        long long const first = tag->GetBucketFromTimestampMS(c.before);
        // Bucket numbers are compared with each other, not with fixed values, so the test does not
        // depend on where counting starts.
        EXPECT_EQ(tag->GetBucketFromTimestampMS(c.after), first + 1);
        EXPECT_EQ(tag->GetBucketEndMS(first), c.boundary);
    }
}

TEST_F(TimeSeriesTest, CounterDistribution)
{
    struct Step {
        uint64_t value;
        int64_t time;
    };
    // A change between two updates is shared over the buckets in proportion to time. From 09:30 to
    // 12:30 a rise of 3000 is 1000 an hour: 500 up to 10:00, 1000 each up to 11:00 and 12:00, and
    // 500 left in the current sample. With rollover 65535, going from 65000 to 100 counts 535 + 1
    // + 100 = 636.
    struct Case {
        char const* name;
        std::map<std::string, CValue> configuration;
        std::vector<Step> updates;
        bool latestValid;
        uint64_t latestRaw;
        double latestValue;
        int64_t latestTime;
        // The same eight bytes are read as signed here, so a fall from 1000 to 0 comes out as
        // -1000 and not as a huge positive number.
        int64_t currentRaw;   // signed: a decrease shows as a negative total
        double currentValue;
    } const cases[] = {
        {"rollover 65535 wraps to a delta of 636",
         {{"SourceTagRollover", CValue(65535ULL, ET_ULINT)}},
         {{65000, At(10, 0)}, {100, At(10, 10)}},
         false, 0, 0, 0, 636, 636},
        {"scale 0.5: 60 to the 10:00 sample, 60 left",
         {{"ScaleFactor", CValue(0.5)}},
         {{100, At(9, 30)}, {220, At(10, 30)}},
         true, 60, 30, At(10, 0), 60, 30},
        {"equal timestamps never split",
         {},
         {{100, At(9, 30)}, {150, At(9, 30)}, {220, At(9, 30)}},
         false, 0, 0, 0, 120, 120},
        {"the first update takes no sample", {}, {{100, At(9, 30)}}, false, 0, 0, 0, 0, 0},
        {"09:30 to 12:30 closes 10:00, 11:00 and 12:00",
         {},
         {{0, At(9, 30)}, {3000, At(12, 30)}},
         true, 1000, 1000, At(12, 0), 500, 500},
        {"a decrease under the default rollover lowers the total",
         {},
         {{1000, At(9, 0)}, {0, At(9, 10)}},
         false, 0, 0, 0, -1000, -1000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Source(g_InternalLword);
        // Each case gets a new source and tag, so no total carries over from the case before.
        auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(), c.configuration);
        ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
        for (auto const& u : c.updates)
            Update(*tag, u.value, u.time);
        auto const& d = tag->GetLocalData();
        EXPECT_EQ(d[TimeSeriesTag::StateOffset], TimeSeriesTag::StateNormal);
        EXPECT_EQ(d[C::LatestCompleteSampleValid] != 0, c.latestValid);
        // Without a completed sample its value and time fields carry no meaning, so they are left
        // unchecked.
        if (c.latestValid) {
            EXPECT_EQ(Field<uint64_t>(d, C::LatestCompleteSampleRawValue), c.latestRaw);
            // Exact comparison of doubles works because the scaled results, such as 60 * 0.5 = 30,
            // have exact binary forms.
            EXPECT_EQ(Field<double>(d, C::LatestCompleteSampleValue), c.latestValue);
            EXPECT_EQ(Field<int64_t>(d, C::LatestCompleteSampleTimestamp), c.latestTime);
        }
        EXPECT_EQ(Field<int64_t>(d, C::CurrentSampleRawValue), c.currentRaw);
        EXPECT_EQ(Field<double>(d, C::CurrentSampleValue), c.currentValue);
        // The block begins with the time of the last update. The source value further on is stored
        // raw, before any scaling.
        EXPECT_EQ(Field<int64_t>(d, 0), c.updates.back().time);
        EXPECT_EQ(Field<uint64_t>(d, C::SourceTagValue), c.updates.back().value);
    }
}

// A jump of 2^62 over ten years at a one-hour interval: each hour's share
// needs more than 64 bits before the division.
TEST_F(TimeSeriesTest, CounterLargeJumpOverALongGapDoesNotOverflow)
{
    Source(g_InternalLword);
    auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(), {});
    ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
    int64_t const start = At(0, 0);
    // 87600 whole hours starting on a boundary, so the last completed sample covers a full hour
    // and no partial bucket is left to allow for.
    int64_t const span = 10LL * 365 * 24 * Hour;
    uint64_t const jump = 1ULL << 62;
    Update(*tag, 0, start);
    Update(*tag, jump, start + span);
    auto const& d = tag->GetLocalData();
    // Hour * jump is about 1.7e25, while 64 bits end near 1.8e19. The product is therefore formed
    // in 128 bits and divided afterwards, dropping the fraction; dividing first would lose
    // precision.
    uint64_t const share = static_cast<uint64_t>(static_cast<__int128>(Hour) * jump / span);
    EXPECT_EQ(Field<uint64_t>(d, C::LatestCompleteSampleRawValue), share);
}

TEST_F(TimeSeriesTest, CounterSampleIsStoredInItsHistoryTable)
{
    Source(g_InternalLword);
    auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(), {{"ScaleFactor", CValue(0.5)}, {"HistoricEnable", CValue(true)}});
    // The table has to exist as soon as the tag is configured, before a source is attached or a
    // sample completes.
    ASSERT_NE(tag->GetHistoricTable(), nullptr);
    ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
    Update(*tag, 100, At(9, 30));
    Update(*tag, 220, At(10, 30));
    // Flushed before the lookup so that the sample is in the table when it is read.
    m_Index.FlushData();
    CHistoricDataTable& table = *tag->GetHistoricTable();
    // The table holds the scaled value as a double, not the raw integer count.
    EXPECT_EQ(table.GetElementaryType(), ET_LREAL);
    std::vector<unsigned char> record(table.GetRecordSize());
    table.GetLock().LockRead();
    // The search looks backwards from the time given: asking for 23:00 finds the sample of 10:00.
    // The read lock covers just the copy into record, which is inspected after release.
    bool const found = table.LowerBound(At(23, 0) * 10000, record.data());
    table.GetLock().UnLockRead();
    ASSERT_TRUE(found);
    int64_t time;
    // A record starts with its 64-bit timestamp in 100 ns units, hence the factor of 10000 against
    // the milliseconds of At.
    std::memcpy(&time, record.data(), sizeof time);
    EXPECT_EQ(time, At(10, 0) * 10000);
    EXPECT_EQ(record[CHistoricDataTable::ReasonOffset], 5);
    CValue value;
    ASSERT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(ET_LREAL, record.data(), table.GetRecordSize(),
                                                                   value));
    // The rise of 120 is split evenly at 10:00 into 60 and 60, and 60 * 0.5 gives 30.
    EXPECT_EQ(value.GetLREAL(), 30.0);
}

TEST_F(TimeSeriesTest, RuntimeTotalsTheOnTime)
{
    Source(g_InternalLword);
    auto tag = Make<R>(MetadataTagTimeSeriesRuntimeTag(), {});
    ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
    // A state holds from its own update until the next one. On at 09:50 and off at 10:20 gives 10
    // minutes to the 10:00 sample and 20 minutes to the current one; the off time from 09:40 adds
    // nothing.
    Update(*tag, 0, At(9, 40));
    Update(*tag, 1, At(9, 50));
    Update(*tag, 0, At(10, 20));
    // A reference, so the checks after the later updates see the new contents without fetching the
    // block again.
    auto const& d = tag->GetLocalData();
    EXPECT_EQ(Field<int64_t>(d, R::LatestCompleteSampleValue), 10 * Minute);
    EXPECT_EQ(Field<int64_t>(d, R::LatestCompleteSampleTimestamp), At(10, 0));
    EXPECT_EQ(Field<int64_t>(d, R::CurrentSampleValue), 20 * Minute);

    // 09:30 on, then 12:30: whole hours in the 11:00 and 12:00 samples.
    Update(*tag, 1, At(13, 30));
    // On from 13:30 to 16:30: 30 minutes go to the 14:00 sample, a full hour each to 15:00 and
    // 16:00, and 30 minutes stay current. The off stretch from 10:20 to 13:30 adds no time.
    Update(*tag, 1, At(16, 30));
    EXPECT_EQ(Field<int64_t>(d, R::LatestCompleteSampleValue), Hour);
    EXPECT_EQ(Field<int64_t>(d, R::LatestCompleteSampleTimestamp), At(16, 0));
    EXPECT_EQ(Field<int64_t>(d, R::CurrentSampleValue), 30 * Minute);
}

TEST_F(TimeSeriesTest, RuntimeOnStateIsTheLowByte)
{
    // 256 is 0x0100, whose low byte is 0, so it counts as off even though the word is not zero;
    // 257 is 0x0101 and counts as on.
    struct Case {
        uint16_t value;
        bool on;
    } const cases[] = {{256, false}, {257, true}, {1, true}, {0, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        Source(g_InternalWord);
        auto tag = Make<R>(MetadataTagTimeSeriesRuntimeTag(), {});
        ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
        UpdateWord(*tag, c.value, At(9, 0));
        // The second update closes the ten minutes that began with the value under test. Its own 0
        // is what the block then holds as the source value.
        UpdateWord(*tag, 0, At(9, 10));
        EXPECT_EQ(tag->GetLocalData()[R::SourceTagValue], 0);
        EXPECT_EQ(Field<int64_t>(tag->GetLocalData(), R::CurrentSampleValue), c.on ? 10 * Minute : 0);
    }
}

TEST_F(TimeSeriesTest, SourceErrorsMarkTheBlockAndLeaveTheSamples)
{
    for (MetadataTagType const* type : {&MetadataTagTimeSeriesCounterTag(), &MetadataTagTimeSeriesRuntimeTag()}) {
        SCOPED_TRACE(type->GetTypeName());
        Source(g_InternalLword);
        auto tag = Make<TimeSeriesTag>(*type, {});
        ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
        Update(*tag, 5, At(9, 0));
        Update(*tag, 6, At(9, 10));
        // The two classes return blocks of different sizes, so the bytes are copied into a vector.
        // The copy also makes each call a snapshot, which the before and after comparison relies
        // on.
        auto data = [&] {
            std::vector<uint8_t> bytes;
            if (auto* counter = dynamic_cast<C*>(tag.get()))
                bytes.assign(counter->GetLocalData().begin(), counter->GetLocalData().end());
            else
                bytes.assign(dynamic_cast<R*>(tag.get())->GetLocalData().begin(),
                             dynamic_cast<R*>(tag.get())->GetLocalData().end());
            return bytes;
        };
        std::vector<uint8_t> const before = data();

        // Not a data point.
        int64_t const now = CZVTimestamp::UTCNow().GetVMTimeMS();
        // The tag is offered itself as source, and a time-series tag is not a data point. The
        // attach is refused, but the state, quality and time in the block are still updated.
        EXPECT_FALSE(tag->AttachToParent("SourceTag", tag.get()));
        std::vector<uint8_t> const after = data();
        EXPECT_EQ(after[TimeSeriesTag::StateOffset], TimeSeriesTag::StateSourceNotDataPoint);
        uint16_t quality;
        std::memcpy(&quality, after.data() + 8, 2);
        EXPECT_EQ(quality, 4);
        int64_t time;
        std::memcpy(&time, after.data(), 8);
        EXPECT_GE(time, now);
        // An error may rewrite just the common part at the front of the block. What follows has to
        // survive, so that counting can resume from the last good value.
        EXPECT_TRUE(std::equal(before.begin() + TimeSeriesTag::CommonDataSize, before.end(),
                               after.begin() + TimeSeriesTag::CommonDataSize))
            << "the samples and previous value are untouched";
        // No source at all.
        tag->DependantParentHasChangedState();
        // The refused attach left no source, so a plain notification reports the same state again.
        EXPECT_EQ(data()[TimeSeriesTag::StateOffset], TimeSeriesTag::StateSourceNotDataPoint);
        // A value that does not convert: a string source.
        TagCreationContext context{m_Collection, g_InternalString, "Plant.Text"};
        std::unique_ptr<CBaseTagDataPointString> text(
            dynamic_cast<CBaseTagDataPointString*>(g_InternalString.GetCreatable()->CreateTag(context)));
        text->SetVQT(true, "not a number", 192, CZVTimestamp(At(9, 20) * 10000));
        ASSERT_TRUE(tag->AttachToParent("SourceTag", text.get()));
        tag->DependantParentHasChangedState();
        // Here the attach succeeds, since a string tag is a data point; the error appears when its
        // text cannot be turned into a number on notification.
        EXPECT_EQ(data()[TimeSeriesTag::StateOffset], TimeSeriesTag::StateConversionError);
        EXPECT_TRUE(std::equal(before.begin() + TimeSeriesTag::CommonDataSize, before.end(),
                               data().begin() + TimeSeriesTag::CommonDataSize));
        // Back on the counting source: the whole change since the last good value.
        ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
        Update(*tag, 9, At(9, 30));
        EXPECT_EQ(data()[TimeSeriesTag::StateOffset], TimeSeriesTag::StateNormal);
    }
}

TEST_F(TimeSeriesTest, OrphanSourceIsAConfigurationError)
{
    TagCreationContext context{m_Collection, g_LinkedPoint, "Plant.Linked"};
    // Handed to the collection by the next call and removed through DeleteDriverTag at the end, so
    // no smart pointer holds it.
    auto* source = new LinkedPoint(context);
    m_Collection.AddNewDriverTag(nullptr, source, TagConfigChangeStartup,
                                 BuildTagConfiguration(MetadataTagMemoryLayout(378, g_LinkedPoint), 0,
                                                       {{"Link", CValue("Plant.Missing", ET_WSTRING)}}));
    // The link is resolved in this step. "Plant.Missing" names no tag, so the source becomes an
    // orphan, which the ASSERT confirms before the test relies on it.
    m_Collection.ProcessPostConfigurationChangeSet();
    ASSERT_TRUE(source->IsOrphanTag());
    // Value and quality are the same as in a normal update, so the state reported below comes from
    // the orphan link and not from the data.
    source->SetVQT(true, 5, 192, CZVTimestamp(At(9, 0) * 10000));
    for (MetadataTagType const* type : {&MetadataTagTimeSeriesCounterTag(), &MetadataTagTimeSeriesRuntimeTag()}) {
        SCOPED_TRACE(type->GetTypeName());
        auto tag = Make<TimeSeriesTag>(*type, {});
        // An orphan is still a data point, so attaching works; the configuration error shows up on
        // the notification that follows.
        ASSERT_TRUE(tag->AttachToParent("SourceTag", source));
        tag->DependantParentHasChangedState();
        CTagStatusReport report;
        tag->GetTagStatusReport(report);
        bool found = false;
        for (auto const& line : report.GetLines())
            if (line.m_Label == "TimeSeriesState") {
                found = true;
                // The state's text is cut to 63 bytes.
                EXPECT_EQ(line.m_Value, "State 2 (The data point tag referenced by 'SourceTag' has configuration )");
            }
        EXPECT_TRUE(found);
    }
    // Done after the loop, when the tags that were attached to this source have been destroyed.
    m_Collection.DeleteDriverTag(source);
}

// The tag database's block changes only through a sync after a change.
TEST_F(TimeSeriesTest, SyncCopiesTheLocalBlockAfterAChange)
{
    Source(g_InternalLword);
    // Declared before the tag, which is given a pointer to it, so the block outlives the tag.
    CTagDataMemoryBlock block(C::DataSize);
    TagCreationContext context{m_Collection, MetadataTagTimeSeriesCounterTag(), "Plant.Series"};
    context.m_pData = &block;
    // Created directly and left unconfigured, because Make passes no data block and this test is
    // about that block.
    std::unique_ptr<C> tag(static_cast<C*>(C::Create(context)));
    ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
    Update(*tag, 42, At(9, 0));
    EXPECT_EQ(block.GetData()[C::SourceTagValue], 0) << "not before the sync";
    tag->SyncTagDatabaseFromLocalCache();
    // A copy, because the block itself is overwritten with zeros further down.
    std::vector<uint8_t> const synced = block.GetData();
    EXPECT_TRUE(std::equal(synced.begin(), synced.end(), tag->GetLocalData().begin()));
    // 42 fits in the lowest byte, which comes first in the little-endian 64-bit field.
    EXPECT_EQ(synced[C::SourceTagValue], 42);
    // Clearing the block behind the tag's back shows whether the second sync writes: a copy would
    // bring the 42 back.
    block.UpdateData(0, std::vector<uint8_t>(C::DataSize, 0).data(), C::DataSize);
    tag->SyncTagDatabaseFromLocalCache();
    EXPECT_EQ(block.GetData()[C::SourceTagValue], 0) << "nothing changed since the last sync";
}

TEST_F(TimeSeriesTest, StatusReportLines)
{
    Source(g_InternalLword);
    auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(),
                       {{"Units", CValue("kWh", ET_WSTRING)}, {"DisplayFormat", CValue("#,##0.0.0", ET_WSTRING)}});
    ASSERT_TRUE(tag->AttachToParent("SourceTag", m_pSource.get()));
    // Builds a new report on each call and indexes its lines by label; if a label came twice, the
    // later line would win.
    auto lines = [&] {
        CTagStatusReport report;
        tag->GetTagStatusReport(report);
        std::map<std::string, std::pair<std::string, ZVColourRGB>> byLabel;
        for (auto const& line : report.GetLines())
            byLabel[line.m_Label] = {line.m_Value, line.m_Colour};
        return byLabel;
    };
    auto first = lines();
    // Checked with count first, since operator[] on a missing label would quietly insert an empty
    // line.
    ASSERT_TRUE(first.count("TimeSeriesState"));
    EXPECT_EQ(first["TimeSeriesState"].first, "State 0 (Normal)");
    EXPECT_EQ(first["LatestCompleteSample"].first, "None");
    ASSERT_TRUE(first.count("DisplayFormat"));
    // The format has two decimal points. It is reported as an error line of its own, and the
    // sample lines below still show their values.
    EXPECT_EQ(first["DisplayFormat"].first, "Number Format '#,##0.0.0' is not valid.");
    EXPECT_EQ(first["DisplayFormat"].second, CTagStatusReport::StatusColour_Error);

    Update(*tag, 100, At(9, 30));
    Update(*tag, 220, At(10, 30));
    auto second = lines();
    std::string const latest = second["LatestCompleteSample"].first;
    // rfind with position 0 tests for a prefix. The rest of the line holds the quality's text and
    // the time, so only the fixed beginning is compared. The rise of 120 from 09:30 to 10:30
    // splits into 60 and 60.
    EXPECT_EQ(latest.rfind("60 (kWh), Quality 192 (", 0), 0u) << latest;
    EXPECT_NE(latest.find(", Timestamp "), std::string::npos);
    EXPECT_EQ(second["CurrentSample"].first.rfind("60 (kWh), Quality 192 (", 0), 0u);

    // The static helper is called directly so that states can be tested without producing them,
    // including 5, which has no text of its own.
    struct Case {
        unsigned char state;
        char const* text;
    } const states[] = {{1, "State 1 (The 'SourceTag' is not a valid data point tag.)"},
                        {4, "State 4 (There was an error converting the data from the 'SourceTag'.)"},
                        {5, "State 5 (** Unknown **)"}};
    for (auto const& s : states) {
        CTagStatusReport report;
        TimeSeriesTag::AddTimeSeriesStateToTagStatusReport(nullptr, s.state, report);
        ASSERT_EQ(report.GetLines().size(), 1u);
        EXPECT_EQ(report.GetLines().front().m_Value, s.text);
        EXPECT_EQ(report.GetLines().front().m_Colour, CTagStatusReport::StatusColour_Error);
    }
}

TEST_F(TimeSeriesTest, TagFunctions)
{
    auto counter = Make<C>(MetadataTagTimeSeriesCounterTag(), {{"Units", CValue("kWh", ET_WSTRING)}});
    MetadataTagMemoryLayout const layout(378, MetadataTagTimeSeriesCounterTag());
    TagConfiguration const configuration =
        BuildTagConfiguration(layout, 0, {{"Units", CValue("kWh", ET_WSTRING)}});
    // A hand-filled block is enough here: tag functions work from the configuration and the bytes
    // passed in, not from a live tag.
    std::array<uint8_t, C::DataSize> data{};
    data[C::LatestCompleteSampleValid] = 1;
    double const latest = 12.5;
    std::memcpy(data.data() + C::LatestCompleteSampleValue, &latest, 8);
    TagFunctionConfiguration function;
    function.m_pType = &MetadataTagTimeSeriesCounterTag();
    function.m_Version = 378;
    // Only the address is stored, so configuration has to stay alive for as long as function is
    // used.
    function.m_pConfiguration = &configuration;
    auto call = [&](char const* name, unsigned char const* block) {
        CMetadataTagFunction const* f = MetadataTagTimeSeriesCounterTag().FindTagFunction(name);
        CValue value;
        if (f == nullptr) {
            // The lambda returns a value, which rules out a fatal ASSERT; it records the failure
            // and returns an empty value in place of using the null pointer.
            ADD_FAILURE() << name;
            return value;
        }
        f->GetValue(function, block, value);
        return value;
    };
    std::string text;
    call("HistoricDataTable", data.data()).GetStringValue(text);
    EXPECT_EQ(call("HistoricDataTable", data.data()).GetType(), ET_STRING);
    EXPECT_EQ(text, "") << "no storage, no table";
    // The table name comes from the id, padded to six digits: 7 gives "Historic000007". With no id
    // set, the result above was an empty string.
    function.m_HistoricId = 7;
    call("HistoricDataTable", data.data()).GetStringValue(text);
    EXPECT_EQ(text, "Historic000007");
    call("LatestCompleteSampleDisplayValue", data.data()).GetStringValue(text);
    EXPECT_EQ(text, "12.5");
    call("CurrentSampleDisplayValue", data.data()).GetStringValue(text);
    EXPECT_EQ(text, "0");
    call("DisplayUnits", data.data()).GetStringValue(text);
    EXPECT_EQ(text, "kWh");
    // With the flag cleared the function gives no value at all, although 12.5 is still in the
    // block.
    data[C::LatestCompleteSampleValid] = 0;
    EXPECT_EQ(call("LatestCompleteSampleDisplayValue", data.data()).GetType(), ET_UNDEFINED);

    std::array<uint8_t, R::DataSize> runtime{};
    int64_t const ms = 90 * Minute;
    std::memcpy(runtime.data() + R::CurrentSampleValue, &ms, 8);
    function.m_pType = &MetadataTagTimeSeriesRuntimeTag();
    CMetadataTagFunction const* current = MetadataTagTimeSeriesRuntimeTag().FindTagFunction("CurrentSampleDisplayValue");
    ASSERT_NE(current, nullptr);
    CValue value;
    current->GetValue(function, runtime.data(), value);
    value.GetStringValue(text);
    CTextOutputString expected;
    // The expected text comes from the same ET_TIME formatting, so the test requires a duration
    // and not the bare number 5400000, without fixing how durations are written.
    CValue(static_cast<long long>(ms), ET_TIME).GetAsLiteral(expected);
    EXPECT_EQ(text, expected.GetString());
}

TEST_F(TimeSeriesTest, BindingOptions)
{
    // Bindings are compared character for character, tabs and line breaks included. SEL returns
    // its second argument while the first is false, so 'None' appears until a sample is complete.
    // The counter adds rounding and units; the runtime tag binds its duration directly.
    struct Case {
        MetadataTagType const* type;
        char const* latest;
        char const* current;
    } const cases[] = {
        {&MetadataTagTimeSeriesCounterTag(),
         "SEL( %\"Plant.S.LatestCompleteSampleValid\", 'None', \n"
         "  CONCAT( ANY_TO_WSTRING( RoundSD( %\"Plant.S.LatestCompleteSampleValue\", 4 ) ),\n"
         "    \t\" \",\n    \t%\"Plant.S.Units\" ) )",
         "CONCAT( ANY_TO_WSTRING( RoundSD( %\"Plant.S.CurrentSampleValue\", 4 ) ),\n\t\" \",\n\t%\"Plant.S.Units\" )"},
        {&MetadataTagTimeSeriesRuntimeTag(),
         "SEL( %\"Plant.S.LatestCompleteSampleValid\", \n  'None', \n   %\"Plant.S.LatestCompleteSampleValue\" )\n",
         "%\"Plant.S.CurrentSampleValue\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type->GetTypeName());
        ASSERT_NE(c.type->GetBindingOptions(), nullptr);
        CTagGraphicBindingOptions options;
        c.type->GetBindingOptions()->GetBindingOptions(CZVLocale(), 50, "Plant.S", "S", nullptr, options);
        ASSERT_EQ(options.GetCount(), 2u);
        // Names, lengths and order are the same for both tag types; only the binding text differs.
        struct Expected {
            char const* name;
            unsigned length;
            char const* binding;
        } const expected[] = {{"Latest Complete Sample", 10, c.latest}, {"Current Sample", 24, c.current}};
        for (int i = 0; i < 2; ++i) {
            CTagGraphicBindingOption const* option = options.LookupBindingOption(i);
            ASSERT_NE(option, nullptr);
            EXPECT_EQ(option->GetName(), expected[i].name);
            EXPECT_EQ(option->GetBindingType(), BindingTypeText);
            EXPECT_EQ(option->GetEstimatedTextLength(), expected[i].length);
            // Two bindings per option: the text itself, and a click action that opens the standard
            // menu for the tag.
            ASSERT_EQ(option->GetPropertyBindings().size(), 2u);
            EXPECT_EQ(option->GetPropertyBindings()[0].m_Property, "DataBindText");
            EXPECT_EQ(option->GetPropertyBindings()[0].m_Binding, expected[i].binding);
            EXPECT_EQ(option->GetPropertyBindings()[1].m_Property, "ActionButtonUp");
            EXPECT_EQ(option->GetPropertyBindings()[1].m_Binding, "StandardTagMenu( %\"Plant.S.FullName\", \"\" );");
        }
    }
}

TEST_F(TimeSeriesTest, ConfigurationByVersion)
{
    struct Case {
        unsigned version;
        bool hasDisplayFormat;
    } const cases[] = {{372, false}, {373, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        MetadataTagMemoryLayout const layout(c.version, MetadataTagTimeSeriesCounterTag());
        // DisplayFormat accounts for the difference of 61 - 53 = 8 bytes. The base size is asked
        // for by version because it can change as well.
        EXPECT_EQ(layout.GetTotalSize(), GetSizeOfTagBaseConfigStr(c.version) + (c.hasDisplayFormat ? 61u : 53u));
        EXPECT_EQ(layout.FindField("DisplayFormat") != nullptr, c.hasDisplayFormat);
        auto tag = Make<C>(MetadataTagTimeSeriesCounterTag(),
                           {{"SourceTagRollover", CValue(999ULL, ET_ULINT)},
                            {"SampleInterval", Interval(15 * Minute)},
                            {"DisplayFormat", CValue("0.00", ET_WSTRING)}},
                           c.version);
        EXPECT_EQ(tag->GetRollover(), 999u);
        EXPECT_EQ(tag->GetSampleInterval(), 15 * Minute);
        // The value is supplied in both cases, but a 372 block has no field for it, so the tag's
        // format stays empty.
        EXPECT_EQ(tag->GetDisplayFormatText(), c.hasDisplayFormat ? "0.00" : "");
    }
    MetadataTagMemoryLayout const runtime(378, MetadataTagTimeSeriesRuntimeTag());
    EXPECT_EQ(runtime.GetTotalSize(), GetSizeOfTagBaseConfigStr(378) + 29);
    // The data layouts match the tags' blocks.
    EXPECT_EQ(MetadataTagDataLayout(378, g_TimeSeriesTagCounterData).GetTotalSize(), C::DataSize);
    // The layouts describe the same bytes that the tags address by fixed offsets, so a change to
    // one side without the other shows up here as a size mismatch.
    EXPECT_EQ(MetadataTagDataLayout(378, g_TimeSeriesTagRuntimeData).GetTotalSize(), R::DataSize);
    ASSERT_NE(MetadataTagTypeHistoric::FindHistoric(MetadataTagTimeSeriesCounterTag()), nullptr);
    EXPECT_EQ(MetadataTagTypeHistoric::FindHistoric(MetadataTagTimeSeriesCounterTag())->GetFlags(), 2u);
    EXPECT_EQ(MetadataTagTypeHistoric::FindHistoric(MetadataTagTimeSeriesRuntimeTag())->GetHistoricType(), ET_TIME);
}

TEST_F(TimeSeriesTest, HistoricEnableAndRename)
{
    auto tag = Make<R>(MetadataTagTimeSeriesRuntimeTag(), {{"HistoricEnable", CValue(true)}});
    uint32_t const first = tag->GetHistoricId();
    EXPECT_NE(first, 0u);
    uint32_t id = 0;
    // The index files the id under the tag's full name, which is what the rename further down has
    // to keep in step.
    EXPECT_TRUE(m_Index.FindHistoricId("Plant.Series", id));
    EXPECT_EQ(id, first);

    // Switching history off makes the tag drop both its table and its id, and switching it on
    // again gives it a table and a non-zero id.
    Configure(*tag, {{"HistoricEnable", CValue(false)}});
    EXPECT_EQ(tag->GetHistoricTable(), nullptr);
    EXPECT_EQ(tag->GetHistoricId(), 0u);
    Configure(*tag, {{"HistoricEnable", CValue(true)}});
    ASSERT_NE(tag->GetHistoricTable(), nullptr);
    EXPECT_NE(tag->GetHistoricId(), 0u);

    // Read afresh because the test does not require the id after re-enabling to equal the first
    // one.
    uint32_t const before = tag->GetHistoricId();
    // A rename moves the index entry and keeps the id, so existing history stays with the tag and
    // the old name finds nothing.
    tag->OnTagRename("Plant.Renamed");
    EXPECT_EQ(tag->GetFullName(), "Plant.Renamed");
    EXPECT_EQ(tag->GetHistoricId(), before);
    EXPECT_TRUE(m_Index.FindHistoricId("Plant.Renamed", id));
    EXPECT_EQ(id, before);
    EXPECT_FALSE(m_Index.FindHistoricId("Plant.Series", id));

    // A tag without history must not gain an index entry by being renamed.
    auto plain = Make<R>(MetadataTagTimeSeriesRuntimeTag(), {}, 378, "Plant.Plain");
    plain->OnTagRename("Plant.Plain2");
    EXPECT_EQ(plain->GetHistoricId(), 0u);
    EXPECT_FALSE(m_Index.FindHistoricId("Plant.Plain2", id));
}

} // namespace ZV_TEST_FILE_ID

#include "IODataSource.h"
#include "ClientAccessContext.h"
#include "FakeIODataSource.h"
#include "FakePLCDevice.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <memory>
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

} // namespace ZV_TEST_FILE_ID

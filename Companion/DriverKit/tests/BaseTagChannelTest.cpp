#include "BaseTagChannel.h"
#include "ChannelTagData.h"
#include "ChannelTask.h"
#include "ClientAccessContext.h"
#include "FakeChannel.h"
#include "RecordingCollection.h"
#include "RecordingTag.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagPropertyEnumeration.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The kit's channel fields are part of the configuration file format: a
// plug-in's part starts where GetTagChannelActiveConfigSize says, and the
// run-time block of an active channel is as large as the kit reports.
TEST(BaseTagChannel, ActiveChannelSizesMatchTheRegisteredFields)
{
    for (unsigned int version : {100u, 378u}) {
        MetadataTagMemoryLayout const layout(version, MetadataTagChannelActive());
        std::string text;
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
            text += field.m_Name + "@" + std::to_string(field.m_Offset) + ":" + std::to_string(field.m_Size) + " ";
        EXPECT_EQ(text, "ReplyTimeout@8:8 Retries@16:1 ReconnectDelay@17:8 ") << version;
        EXPECT_EQ(CBaseTagChannelActive::GetTagChannelActiveConfigSize(version), layout.GetTotalSize()) << version;
        EXPECT_EQ(MetadataTagDataLayout(version, MetadataTagChannelActiveData()).GetTotalSize(),
                  CBaseTagChannelActive::GetTagChannelActiveDataSize())
            << version;
    }
    EXPECT_TRUE(MetadataTagChannelActive().IsTypeOf(MetadataTagChannel()));
}

// A "Port" enumeration offers the host's serial ports; a configured port the
// host does not have comes first, so the client still shows it.
TEST(BaseTagChannel, PortEnumerationKeepsTheConfiguredPortFirst)
{
    CTagPropertyEnumeration host;
    CBaseTagChannel::EnumerateComPorts(host);
    for (auto const& value : host.GetEnumValues())
        EXPECT_EQ(value.m_ValueText.rfind("/dev/", 0), 0u) << value.m_ValueText;

    CClientAccessContext const context("Engineer", CSecuritySettingsAccessRights::Refresh);
    auto* request = new TaskQueueReqTagGetPropertyEnum(context, "Plant.Line", 1, "Port", CValue("", ET_WSTRING), 0,
                                                       nullptr, {});
    EXPECT_TRUE(CBaseTagChannel::ProcessGetPropertyEnumCommPorts("/dev/ttyGone7", request));
    auto const& values = request->GetEnumeration().GetEnumValues();
    ASSERT_EQ(values.size(), host.GetEnumValues().size() + 1);
    EXPECT_EQ(values.front().m_ValueText, "/dev/ttyGone7");
    request->Release();

    if (host.GetEnumValues().empty())
        return;
    std::string const listed = host.GetEnumValues().front().m_ValueText;
    request = new TaskQueueReqTagGetPropertyEnum(context, "Plant.Line", 1, "Port", CValue("", ET_WSTRING), 0,
                                                 nullptr, {});
    CBaseTagChannel::ProcessGetPropertyEnumCommPorts(listed, request);
    EXPECT_EQ(request->GetEnumeration().GetEnumValues().size(), host.GetEnumValues().size());
    request->Release();
}

// A "FakeChannel" of no driver instance (so without a task) over a data
// block of its own.
struct LoneChannel {
    CRecordingCollection collection;
    CTagDataMemoryBlock block{CBaseTagChannelActive::GetTagChannelActiveDataSize()};
    std::unique_ptr<CFakeChannel> channel;

    LoneChannel()
    {
        TagCreationContext context(collection, FakeChannelTagType(), "Line");
        context.m_pData = &block;
        channel = std::make_unique<CFakeChannel>(context);
    }
    std::vector<std::string> ReportLines(char const* label) const
    {
        CTagStatusReport report;
        channel->GetTagStatusReport(report);
        std::vector<std::string> values;
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            if (line.m_Label == label)
                values.push_back(line.m_Value);
        return values;
    }
};

// The encryption text shows in the block at once, cut to the field's 32
// characters; a block the database cleared for a rebuild gets the channel's
// data back with the new configuration.
TEST(BaseTagChannel, EncryptionShowsInTheDataBlockAndSurvivesARebuild)
{
    struct Case {
        std::string m_Text;
        std::string m_Shown;
    };
    std::string const longText = "TLS 1.3 TLS_CHACHA20_POLY1305_SHA256 (X25519)";
    Case const cases[] = {
        {"TLS 1.3 TLS_AES_256_GCM_SHA384", "TLS 1.3 TLS_AES_256_GCM_SHA384"},
        {"Chiffré ü", "Chiffré ü"},
        {longText, longText.substr(0, 32)},
        {"", ""},
    };
    LoneChannel lone;
    for (Case const& c : cases) {
        lone.channel->SetEncryption(c.m_Text);
        EXPECT_EQ(ChannelTagData::Read(lone.block).m_Encryption, c.m_Shown) << c.m_Text;
    }

    lone.channel->SetEncryption("TLS 1.2");
    lone.block.Reset(CBaseTagChannelActive::GetTagChannelActiveDataSize());
    lone.channel->ChangeConfiguration(TagConfigChangeClientEdit,
                                      BuildTagConfiguration(MetadataTagMemoryLayout(100, FakeChannelTagType()), 1, {}));
    ChannelTagData const rebuilt = ChannelTagData::Read(lone.block);
    EXPECT_EQ(rebuilt.m_Encryption, "TLS 1.2");
    EXPECT_EQ(rebuilt.m_State, ChannelStateStopped);
    EXPECT_EQ(rebuilt.m_Quality, ChannelQualityWaiting);
}

// A tag the channel cannot serve is listed once in the channel's report
// until the link comes up again (the plug-in then reports anew) or the tag
// leaves the channel.
TEST(BaseTagChannel, DuplicateReferenceIsReportedUntilReconnectOrDetach)
{
    LoneChannel lone;
    auto calls = std::make_shared<CRecordingTag::Calls>();
    TagCreationContext first(lone.collection, FakeChannelTagType(), "Line.PLC1");
    TagCreationContext second(lone.collection, FakeChannelTagType(), "Line.PLC2");
    CRecordingTag plc1(first, calls);
    CRecordingTag plc2(second, calls);
    lone.channel->AttachChild(&plc1);
    lone.channel->AttachChild(&plc2);

    lone.channel->ReportDuplicateChannelReference(&plc2);
    lone.channel->ReportDuplicateChannelReference(&plc2);
    EXPECT_EQ(lone.ReportLines("Duplicate reference"), std::vector<std::string>{"Line.PLC2"});

    lone.channel->OnChannelConnected();
    EXPECT_TRUE(lone.ReportLines("Duplicate reference").empty());

    lone.channel->ReportDuplicateChannelReference(&plc2);
    lone.channel->DetachChild(&plc1);
    EXPECT_EQ(lone.ReportLines("Duplicate reference").size(), 1u);
    lone.channel->DetachChild(&plc2);
    EXPECT_TRUE(lone.ReportLines("Duplicate reference").empty());
}

} // namespace ZV_TEST_FILE_ID

#include "BaseTagChannel.h"
#include "ClientAccessContext.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagPropertyEnumeration.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace ZV_TEST_FILE_ID

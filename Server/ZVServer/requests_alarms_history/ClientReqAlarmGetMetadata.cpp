/*
 * Serves a request that has no input: ProcessRequest checks that there is a server and copies the
 * client's format settings, and BuildClientReply then streams the fixed tables of categories and
 * tag fields, followed by what the driver manager's alarm index adds. BuildClientReply uses
 * m_pServer unchecked, so it depends on ProcessRequest having completed first.
 */
#include "ClientReqAlarmGetMetadata.h"

#include "BinaryOutput.h"
#include "ClientLink.h"
#include "DriverManager.h"
#include "Server.h"
#include "SqlDataSourceAlarmEvent.h"
#include "TagFieldType.h"

ClientRequestMetadata const CClientReqAlarmGetMetadata::g_ReqMetadata_AlarmGetMetadata = {
    "Alarm Get Metadata", 36, 256, &CClientReqAlarmGetMetadata::Create};

// The row order is the order on the wire. The size 9 is also fixed in the header: a new row needs
// both changed, and with a row too few the last one would be zero-filled and sent with null texts.
CClientReqAlarmGetMetadata::TagField const CClientReqAlarmGetMetadata::TagFields[9] = {
    {5099, "FullName", "Full name", ET_WSTRING},
    {5011, "Name", "Name of the tag or folder", ET_WSTRING},
    {5012, "DriverName", "The name of the driver", ET_WSTRING},
    {5013, "TypeName", "The type name of the tag", ET_WSTRING},
    {5014, "TypeLabel", "The type description of the tag", ET_WSTRING},
    {101, "Description", "Descriptive tag label", ET_WSTRING},
    {5022, "UserField1", "Application defined tag #1", ET_WSTRING},
    {5023, "UserField2", "Application defined tag #2", ET_WSTRING},
    {5024, "UserRightsZone", "The User Rights Zone of this tag", ET_USINT},
};

CClientReqAlarmGetMetadata::CClientReqAlarmGetMetadata(CClientLink* link)
    : CClientReq(g_ReqMetadata_AlarmGetMetadata, link)
{
}

CClientReq* CClientReqAlarmGetMetadata::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmGetMetadata(link);
}

void CClientReqAlarmGetMetadata::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqAlarmGetMetadata::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    // The reply is written after the link is given up: keep its language.
    m_ClientSettings = m_pLink->GetClientAccessContext().GetDataFormatSettings();
    return ClientRequestComplete;
}

bool CClientReqAlarmGetMetadata::BuildClientReply(CBinaryOutput& out)
{
    out << FormatVersion << g_EventCategoryCount;
    for (unsigned i = 0; i < g_EventCategoryCount; ++i) {
        EventCategory const& category = g_EventCategories[i];
        out << category.m_Id << category.m_pDescription << static_cast<uint32_t>(category.m_Kinds);
        // Such a category ends with a field count of 0, so the reader goes straight on to the next
        // category.
        if (!category.m_bHasConditionAttributes) {
            out << 0u;
            continue;
        }
        // Taken from the array, so it stays equal to the number of rows the loop below writes, now
        // 9.
        out << static_cast<uint32_t>(sizeof TagFields / sizeof TagFields[0]);
        for (TagField const& field : TagFields) {
            out << field.m_Id << field.m_pName << field.m_pDescription;
            CTagFieldType(static_cast<ElementaryType>(field.m_TypeCode)).SaveFieldType(out);
        }
    }
    // Without a driver manager a single zero takes the place of the alarm index's data.
    if (CDriverManager const* drivers = m_pServer->GetDriverManager())
        drivers->GetAlarmIndex().SaveAlarmMetadata(m_ClientSettings.GetLocale(), out);
    else
        out << 0u;
    return true;
}

/*
 * Asks for a tag's configuration as text and reads back the text with its summary. SaveRequest and
 * LoadReply both go by the link version, as each optional field must be present or absent exactly
 * as the other side expects.
 */
#include "ServerReqTagCopyConfig.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

ServerReqTagCopyConfig::ServerReqTagCopyConfig(std::string tagName, bool includeData, uint32_t version)
    : ServerReqTag(0, std::move(tagName)), m_bIncludeData(includeData), m_Version(version)
{
}

bool ServerReqTagCopyConfig::SaveRequest(uint16_t linkVersion, CBinaryOutput& out)
{
    out << m_TagName;
    if (linkVersion > IncludeDataAbove)
        out << m_bIncludeData;
    // Version 50, for example, sends the flag above but not this field; version 54 sends both.
    if (linkVersion >= VersionFrom)
        out << m_Version;
    return true;
}

bool ServerReqTagCopyConfig::LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    // Every code point takes at least one byte of the reply.
    in.ReadWString(length, m_Text);
    if (linkVersion >= SummaryFrom)
        m_Summary.LoadConfigSummary(linkVersion, in);
    m_bComplete = true;
    return true;
}

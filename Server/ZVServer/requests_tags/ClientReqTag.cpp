/*
 * Gives tag request handlers one error list and success flag, filled through MakeErrorLog or
 * RefuseRequest and written by SaveSuccessFlagAndErrorLog, which a handler calls ahead of its own
 * reply data.
 */
#include "ClientReqTag.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

ClientReqTag::ClientReqTag(ClientRequestMetadata const& metadata, CClientLink* link) : CClientReq(metadata, link) {}

ClientReqTag::~ClientReqTag() = default;

void ClientReqTag::ReadTagName(CBinaryInput& in)
{
    in.ReadWString(MaxTagNameLength, m_TagName);
}

void ClientReqTag::SaveSuccessFlagAndErrorLog(CBinaryOutput& out) const
{
    out << m_bSuccess << m_Errors;
}

CErrorLog ClientReqTag::MakeErrorLog()
{
    return CErrorLog(m_pLink->GetClientAccessContext().GetClientLocale(), &m_Errors);
}

CClientAccessContext const& ClientReqTag::GetClientAccessContext() const
{
    return m_pLink->GetClientAccessContext();
}

void ClientReqTag::RefuseRequest(char const* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, not what it stored: for 300 characters
    // kept is 255, and a negative result keeps 0.
    unsigned const kept = length < 0 ? 0u : std::min<unsigned>(static_cast<unsigned>(length), sizeof text - 1);
    m_Errors.AppendMessage(COutputLog::LogTypeError, 0, text, kept);
    m_bSuccess = false;
}

bool ClientReqTag::BuildRefusalReply(std::string const& text)
{
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    RefuseRequest("%s", text.c_str());
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}

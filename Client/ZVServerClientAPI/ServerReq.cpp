/*
 * Supplies the default behaviour of requests: empty bodies, error storage, and logging passed on
 * to the link once AttachReqToLink has set it.
 */
#include "ServerReq.h"

#include "ServerLink.h"

CServerReq::~CServerReq() = default;

bool CServerReq::SaveRequest(uint16_t, CBinaryOutput&)
{
    return true;
}

// Leaves m_bComplete alone, so a derived request that expects to finish must override this and set
// it.
bool CServerReq::LoadReply(uint16_t, uint32_t, CBinaryInput&)
{
    return true;
}

void CServerReq::AttachReqToLink(CServerLink* link, uint32_t number)
{
    m_pLink = link;
    m_RequestNumber = number;
}

void CServerReq::SetError(unsigned kind, unsigned code, std::string const& text)
{
    m_Error.m_Kind = kind;
    m_Error.m_Code = code;
    m_Error.m_Message = text;
}

void CServerReq::FailRequestDueToServerOffline()
{
    SetError(ErrorServerOffline, 0, "The Velmarck SCADA Server is offline");
    // Complete does not mean successful here; callers must look at GetError as well.
    m_bComplete = true;
}

void CServerReq::Print(char const* format, ...)
{
    // Before it is attached, a request has no log and the message is dropped.
    if (m_pLink == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLink->PrintToLogVA(ServerLinkLogRequest, format, args);
    va_end(args);
}

void CServerReq::PrintError(char const* format, ...)
{
    if (m_pLink == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLink->PrintErrorToLogVA(format, args);
    va_end(args);
}

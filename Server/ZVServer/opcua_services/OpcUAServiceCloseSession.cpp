/*
 * Ends the session named by the authentication token in the request header, then clears the link
 * last. The printout shows the request's one flag as True or False.
 */
#include "OpcUAServiceCloseSession.h"

#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "TextOutput.h"

uint32_t OpcUAServiceCloseSession::ProcessServiceRequest(OpcUASession* session)
{
    GetOpcUAServer()->DeleteSession(m_RequestHeader.m_AuthenticationToken);
    session->CloseSession();
    m_pLink->ClearSession();
    return OpcUAServerStatus::Good;
}

void OpcUAServiceCloseSession::PrintServiceRequest(CTextOutput& out) const
{
    out.Print("DeleteSubscriptions: %s", m_Request.m_DeleteSubscriptions ? "True" : "False");
    out.PrintLine();
}

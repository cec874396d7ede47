/*
 * Logs a user on by one of two paths, chosen while the body is read. If a password has to be
 * checked, ProcessRequest runs on a logon thread and only obtains a token, which
 * OnQueuedRequestComplete later hands to the link. Guest logons and early refusals go through
 * Logon on the link's own thread. Both paths leave their outcome in m_bSuccess and their messages
 * in m_Errors for the reply.
 */
#include "ClientReqLogon.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Server.h"
#include "ServerModule.h"
#include "ZVUserAccessToken.h"

ClientRequestMetadata const CClientReqLogon::g_ReqMetadata_Logon = {"User Logon", 57, 256, &CClientReqLogon::Create};

namespace {

constexpr char g_GuestUserName[] = "Guest";

} // namespace

CClientReqLogon::CClientReqLogon(CClientLink* link) : CClientReq(g_ReqMetadata_Logon, link) {}

CClientReqLogon::~CClientReqLogon() = default;

CClientReq* CClientReqLogon::Create(CClientLink* link, uint16_t)
{
    return new CClientReqLogon(link);
}

void CClientReqLogon::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_UserName >> m_Password;
    // The refusals that need no password check stay on the link's thread
    // (Logon below); the check itself goes to the logon threads.
    bool const guest =
        m_Password.Empty() && m_UserName.Compare(g_GuestUserName, sizeof g_GuestUserName - 1) == 0;
    bool const checksPasswords = (m_pServer->GetServerAuthMethods() & CServer::AuthUserNameAndPassword) != 0;
    // True only for a logon that Logon would not refuse early or treat as guest. It also drives
    // ProcessOnLogonQueue, so it must be settled before the request is queued.
    m_bCheckPassword = !m_UserName.Empty() && !guest && checksPasswords &&
                       (m_pLink->IsSecure() || m_pServer->AllowCleartextLogon());
    // The check works on this copy, taken on the link's thread, rather than on the link's live
    // context.
    if (m_bCheckPassword)
        m_AccessContext = m_pLink->GetClientAccessContext();
}

bool CClientReqLogon::Logon()
{
    if (m_UserName.Empty()) {
        m_pLink->ReportAuthenticationError(ZVSVR_MSG_LOGIN_NEEDS_USER_NAME, m_Errors);
        m_pLink->EventLogRecordUserLoggedOnBlocked(ZVSVR_MSG_LOGIN_BLOCKED_NO_USER);
        return false;
    }
    // The length passed is 5: sizeof counts the terminating zero of "Guest" as well.
    if (m_Password.Empty() && m_UserName.Compare(g_GuestUserName, sizeof g_GuestUserName - 1) == 0)
        return m_pLink->LogonAsGuest(m_Errors);
    // A password on a link without TLS could be read on the way. The check
    // is here, not in the link's logon, which other sessions with their own
    // protection of the password share.
    bool const checksPasswords = (m_pServer->GetServerAuthMethods() & CServer::AuthUserNameAndPassword) != 0;
    if (checksPasswords && !m_pLink->IsSecure() && !m_pServer->AllowCleartextLogon()) {
        m_pLink->ReportAuthenticationError(ZVSVR_MSG_LOGIN_NEEDS_SECURE_LINK, m_Errors);
        m_pLink->EventLogRecordUserLoggedOnBlocked(ZVSVR_MSG_LOGIN_NEEDS_SECURE_LINK);
        return false;
    }
    // Normally reached when the server's methods lack AuthUserNameAndPassword, as a logon with a
    // password to check takes the other branch of ProcessRequest.
    return m_pLink->LogonWithUserNamePassword(m_UserName, m_Password, m_Errors);
}

ClientRequestResult CClientReqLogon::ProcessRequest()
{
    if (m_bCheckPassword) {
        m_pToken = m_pLink->CheckUserNamePassword(m_UserName, m_Password, m_AccessContext, m_Errors,
                                                  &m_ReplyDelayMicroseconds);
        m_bSuccess = m_pToken != nullptr;
    } else {
        m_bSuccess = Logon();
    }
    if (!m_bSuccess) {
        PrintError("Logon failed:");
        for (auto const& entry : m_Errors.GetLogEntries())
            PrintError("Error %d, %s", static_cast<int>(entry.m_Code), entry.m_Text.c_str());
        m_pServer->IncrementLogonFailCount();
    }
    // Name and password are wiped after success and failure alike, which is why AcceptedUserName
    // reads the name from the token.
    m_UserName.Clear();
    m_Password.Clear();
    return ClientRequestComplete;
}

std::string CClientReqLogon::AcceptedUserName() const
{
    if (!PasswordAccepted() || m_pToken == nullptr || m_pToken->UserName().Get() == nullptr)
        return std::string();
    return std::string(m_pToken->UserName().Get(), m_pToken->UserName().Length());
}

void CClientReqLogon::OnQueuedRequestComplete(CClientLink& link)
{
    // The move empties m_pToken, so AcceptedUserName returns an empty string from here on.
    if (m_pToken != nullptr)
        link.AcceptUserAccessToken(std::move(m_pToken));
}

bool CClientReqLogon::BuildClientReply(CBinaryOutput& out)
{
    out << m_bSuccess;
    // A successful logon at version 58 gets 4 + 16 = 20 zero bytes before the messages; at 59, or
    // after a refusal, the messages follow the flag directly.
    if (m_bSuccess && m_LinkVersion >= ReservedFieldFirstVersion && m_LinkVersion <= ReservedFieldLastVersion) {
        uint8_t const reserved[4 + 16] = {};
        out.Write(reserved, sizeof reserved);
    }
    out << m_Errors;
    return true;
}

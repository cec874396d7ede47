/*
 * Sends the user name and password, then reads the verdict and the server's messages.
 */
#include "ServerReqLogon.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

CServerReqLogon::CServerReqLogon(std::string userName, CZVSecureWString const& password)
    : m_UserName(std::move(userName)), m_Password(password)
{
}

bool CServerReqLogon::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_UserName << m_Password;
    // Wiped once written, so saving the same request again would send an empty password.
    m_Password.Clear();
    return true;
}

bool CServerReqLogon::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    m_ErrorLog.Clear();
    in >> m_bLogonSuccessful;
    // Skipping keeps the stream aligned with the messages: a successful reply at version 58 skips
    // 20 bytes, while version 59 or a refusal skips none.
    if (m_bLogonSuccessful && linkVersion >= LegacyFieldsFirstVersion && linkVersion <= LegacyFieldsLastVersion &&
        !in.SkipBytes(LegacyFieldsSize))
        return false;
    in >> m_ErrorLog;
    m_bComplete = true;
    return true;
}

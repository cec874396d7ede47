#pragma once

// User Logon (type 57): user name and password. The request's copy of the
// password is wiped as soon as it has been written into the frame. The reply
// says whether the logon succeeded and carries the server's messages.
#include <string>

#include "OutputLog.h"
#include "ServerReq.h"
#include "ZVSecureWString.h"

class CLIENT_API CServerReqLogon : public CServerReq {
public:
    static constexpr uint16_t Type = 57;
    // A successful reply of link versions 18 to 58 has two fields (4 and 16
    // bytes) before the messages, which the client skips.
    static constexpr uint16_t LegacyFieldsFirstVersion = 18;
    static constexpr uint16_t LegacyFieldsLastVersion = 58;
    static constexpr unsigned LegacyFieldsSize = 20;

    CServerReqLogon(std::string userName, CZVSecureWString const& password);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "User Logon"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    bool GetLogonSuccessful() const { return m_bLogonSuccessful; }
    COutputLogToRawList const& GetErrorLog() const { return m_ErrorLog; }
    // Whether the password copy is still held (for tests of the wipe).
    bool HoldsPassword() const { return !m_Password.Empty(); }

private:
    std::string m_UserName;
    CZVSecureWString m_Password;
    bool m_bLogonSuccessful = false;
    COutputLogToRawList m_ErrorLog;
};

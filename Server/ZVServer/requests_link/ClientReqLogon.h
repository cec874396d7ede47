#pragma once

// User Logon (type 57): a user name and a password (secure strings). An
// empty name is refused; "Guest" (exactly) with an empty password logs the
// guest on; anything else is a user name and password logon, which on a
// link without TLS is refused unless the server allows cleartext logons.
// A password check runs on one of the server's logon threads, not on the
// link's worker thread, whose other links it would stall for as long as
// the check takes (seconds for a wrong password); the user it logs on
// takes over on the link's thread before the reply goes.
// The reply is the outcome (a refused logon is not a protocol error):
// success, on success at link versions 18 to 58 a reserved u32 0 and 16
// zero bytes, then the messages of this logon.
#include <cstdint>
#include <memory>

#include "ClientAccessContext.h"
#include "ClientReq.h"
#include "OutputLog.h"
#include "ZVSecureWString.h"

class CZVUserAccessToken;

class SERVER_API CClientReqLogon : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_Logon;
    // Link versions whose successful reply carries the reserved field.
    static constexpr uint16_t ReservedFieldFirstVersion = 18;
    static constexpr uint16_t ReservedFieldLastVersion = 58;

    explicit CClientReqLogon(CClientLink* link);
    ~CClientReqLogon() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool ProcessOnLogonQueue() const override { return m_bCheckPassword; }
    // The reply waits the delay its check asked for (a refused password's
    // fail delay).
    unsigned GetReplyDelayMicroseconds() const override { return m_ReplyDelayMicroseconds; }
    bool PasswordRefused() const override { return m_bCheckPassword && !m_bSuccess; }
    bool PasswordAccepted() const override { return m_bCheckPassword && m_bSuccess; }
    // The checked user's name, until the link takes the user over.
    std::string AcceptedUserName() const override;
    void OnQueuedRequestComplete(CClientLink& link) override;

private:
    bool Logon();

    CZVSecureWString m_UserName;
    CZVSecureWString m_Password;
    bool m_bSuccess = false;
    COutputLogToRawList m_Errors;
    // A password is to be checked (on a logon thread), for a link whose
    // access context was this when the request arrived.
    bool m_bCheckPassword = false;
    unsigned m_ReplyDelayMicroseconds = 0;
    CClientAccessContext m_AccessContext {std::string()};
    // The checked user, until the link takes it over.
    std::unique_ptr<CZVUserAccessToken> m_pToken;
};

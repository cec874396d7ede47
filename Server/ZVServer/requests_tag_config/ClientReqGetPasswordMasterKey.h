#pragma once

// Get Password Master Key (type 74): hands a configuration client the
// installation's password master key, so that it can encrypt and decrypt
// password properties itself. The body is empty. Reply: bool key present,
// then the key record when present.
//
// The key goes only to a client that holds Configure in rights zone 0 over
// a TLS link; any other client, and every client of a link that never
// started TLS, gets the single byte 0, so the key never crosses the network
// in clear.
#include "ClientReq.h"

class PasswordMasterKey;

class SERVER_API CClientReqGetPasswordMasterKey : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_GetPasswordMasterKey;

    explicit CClientReqGetPasswordMasterKey(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    // The tag manager's key, not owned; null when the client gets none.
    PasswordMasterKey const* m_pMasterKey = nullptr;
};

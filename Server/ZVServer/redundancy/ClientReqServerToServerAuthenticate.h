#pragma once

// Server to Server Authenticate (type 81), answered for a partner server.
// Round 1 (u8 1) gets a fresh 32-byte challenge kept on this link; round 2
// (u8 2, i32 response length, response) is checked against SHA-256 over
// that challenge followed by the pass phrase (UTF-8). The reply of round 2:
// u8 result (0 authorised, 1 no pass phrase here, 2 wrong response), u32
// database version, the state, the time this server went main, its
// generation of confirmed work. A round 2 that goes on after its signature
// carries the sender's state and generation: a sender that is main and
// holds newer work than this main server makes it step down. A sender that
// also tells its common point (the generation at the last transfer between
// the two) gets this server's verdict on the meeting in the reply, after
// this server's own common point: this server decides on the work each did
// since they parted, and when the sender keeps the pair it has stopped
// confirming before the reply goes.
//
// A right response is not enough: round 2 must also carry a signature over
// the challenge that verifies with the partner certificate this server
// pinned (-partner-certificate); a server without one accepts no partner.
// The result is then 2. The log says why a partner was refused, and the
// reply ends with the cause (ServerReqServerToServerAuthenticate::Refusal)
// for the partner's log.
//
// A challenge answers one check only. A link whose check succeeded may send
// the other server-to-server requests; a refused check closes the link once
// its reply has gone, and any response length other than 32 closes it at
// once.
#include <cstdint>
#include <vector>

#include "ClientReq.h"
#include "ServerState.h"
#include "ZVTimestamp.h"

class CClientLink;

class SERVER_API ClientReqServerToServerAuthenticate : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_ServerToServerAuthenticate;
    static constexpr unsigned ChallengeLength = 32;

    explicit ClientReqServerToServerAuthenticate(CClientLink* link);
    ~ClientReqServerToServerAuthenticate() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

    // Throws std::runtime_error unless an Authenticate round 2 succeeded on
    // the link: the other server-to-server requests are served only there.
    static void RequireAuthorisedPartnerLink(CClientLink* link);

private:
    uint8_t m_Round = 0;
    uint8_t m_Response[ChallengeLength] {};
    uint8_t m_Challenge[ChallengeLength] {};
    std::vector<uint8_t> m_Signature;
    uint8_t m_Result = 0;
    uint32_t m_DatabaseVersion = 0;
    ServerState m_State;
    CZVTimestamp m_TimeWentMain {0};
    uint64_t m_Generation = 0;
    uint64_t m_MainMilliseconds = 0;
    bool m_bSenderWork = false;
    bool m_bSenderMainKnown = false;
    uint64_t m_SenderMainMilliseconds = 0;
    bool m_bSenderHoldsTags = true;
    bool m_bHoldsTags = true;
    ServerState m_SenderState;
    uint64_t m_SenderGeneration = 0;
    uint64_t m_SenderCommonPoint = 0;
    bool m_bSenderCommonPointKnown = false;
    uint32_t m_SenderListeningPort = 0;
    uint64_t m_CommonPoint = 0;
    uint8_t m_Verdict = 0;
    uint8_t m_Refusal = 0;
};

#pragma once

// Server to Server Authenticate (type 81): two rounds on one request. Round
// 1 asks the partner for a challenge; round 2 answers it with SHA-256 over
// the challenge followed by the shared pass phrase (UTF-8) and reads the
// partner's verdict, database version, state and the time it went main.
// The pass phrase itself never leaves this object, and its copy is wiped
// as soon as the response is computed.
//
// Built with this server's private key, round 2 also proves that the sender
// holds the key of its certificate: after the response, u32 signature
// length and a signature by that key over the challenge (SignChallenge).
// The partner accepts the sender only when the signature verifies with the
// certificate it pinned for its partner: the pass phrase alone is not
// enough.
//
// Two fields at the end tell which of two main servers holds the newer
// work, each read only when present (an older partner neither sends nor
// reads them): after the signature, the sender's state and its generation
// of confirmed work (SetSenderWork); after the time the partner went main
// in the reply, the partner's generation. A generation is u32 low half, u32
// high half. After each generation, when present, how long the server has
// run as main (u64 milliseconds by its own clock, 0 when it is not main):
// at equal generations the server that has served longer keeps the pair,
// which no difference between the two clocks changes. After that, when
// present, a u8 that is 1 when the server's tree holds tags: at equal
// generations a configured tree is never displaced by an empty one. After
// that, when present: the server's common point (u64, the generation both
// held at the last transfer completed between them), from which each one's
// work since the two parted is counted; in the reply it is followed by the
// partner's verdict on the meeting (u8, MeetingVerdict), decided by the
// partner and applied by both at once. After the sender's common point, when
// present, the port the sender's native server listens on (u32): a partner
// whose own address of the sender does not answer (a mistyped partner port)
// links there instead. After the verdict in the reply, when present, why
// the partner refused the sender (u8, Refusal; 0 when it did not), so that
// the sender's log names the cause as the partner's does.
#include <openssl/types.h>

#include <cstdint>
#include <vector>

#include "ServerReq.h"
#include "ServerState.h"
#include "ZVSecureWString.h"
#include "ZVTimestamp.h"

class CLIENT_API ServerReqServerToServerAuthenticate : public CServerReq {
public:
    static constexpr uint16_t Type = 81;
    static constexpr unsigned ChallengeLength = 32;
    static constexpr unsigned ResponseLength = 32;
    // GetAuthenticationResult before a round-2 reply was read.
    static constexpr uint8_t ResultPending = 3;

    // The longest signature a partner accepts.
    static constexpr uint32_t MaxSignatureLength = 2048;

    // signingKey: this server's private key (a reference is taken), or null
    // to send no signature.
    explicit ServerReqServerToServerAuthenticate(CZVSecureWString const& passPhrase, EVP_PKEY* signingKey = nullptr);
    ~ServerReqServerToServerAuthenticate() override;

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Server to Server Authenticate"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    // 0 authorised, 1 the partner has no pass phrase, 2 wrong response, 3 no
    // verdict yet.
    uint8_t GetAuthenticationResult() const { return m_Result; }
    uint32_t GetRemoteServerVersion() const { return m_RemoteVersion; }
    ServerState const& GetRemoteServerState() const { return m_RemoteState; }
    CZVTimestamp const& GetRemoteServerTimeWentMain() const { return m_RemoteTimeWentMain; }
    // The partner's generation of confirmed work; false when its reply
    // carries none (an older partner).
    bool GetRemoteConfirmedGeneration(uint64_t& generation) const
    {
        generation = m_RemoteGeneration;
        return m_bRemoteGenerationKnown;
    }
    // How long the partner has run as main (ms); false when its reply
    // carries none.
    bool GetRemoteMainMilliseconds(uint64_t& milliseconds) const
    {
        milliseconds = m_RemoteMainMilliseconds;
        return m_bRemoteMainMillisecondsKnown;
    }
    // Whether the partner's tree holds tags; false when its reply does not
    // tell.
    bool GetRemoteHoldsTags(bool& holdsTags) const
    {
        holdsTags = m_bRemoteHoldsTags;
        return m_bRemoteHoldsTagsKnown;
    }
    // The partner's common point; false when its reply carries none.
    bool GetRemoteCommonPoint(uint64_t& commonPoint) const
    {
        commonPoint = m_RemoteCommonPoint;
        return m_bRemoteCommonPointKnown;
    }
    // Which of the two keeps the pair, as the partner decided when the
    // request arrived.
    enum MeetingVerdict : uint8_t {
        NoVerdict = 0,       // not a meeting of two servers that may be main (or an older partner)
        SenderKeeps = 1,     // the sender is main; the partner has stepped down
        PartnerKeeps = 2,    // the partner stays main; the sender joins it as standby
    };
    MeetingVerdict GetVerdict() const { return m_Verdict; }
    // Why the partner refused the sender (result not 0).
    enum Refusal : uint8_t {
        NotRefused = 0,            // accepted, or a partner that does not tell
        RefusedPassPhrase = 1,     // the response does not match the partner's pass phrase
        RefusedKey = 2,            // the pass phrase is right; the signature does not verify with the
                                   // certificate the partner holds for the sender (another key)
        RefusedNoSignature = 3,    // the pass phrase is right; no signature was sent
        RefusedNoCertificate = 4,  // the partner holds no certificate for the sender
        RefusedNoPassPhrase = 5,   // the partner has no pass phrase
    };
    Refusal GetRefusal() const { return m_Refusal; }
    // The cause in words, for the logs of both servers.
    static char const* RefusalText(Refusal refusal);
    // This server's state and generation, sent with round 2 after the
    // signature (so only when there is one).
    void SetSenderWork(ServerState const& state, uint64_t generation, uint64_t mainMilliseconds = 0,
                       bool holdsTags = true, uint64_t commonPoint = 0)
    {
        m_SenderState = state;
        m_SenderGeneration = generation;
        m_SenderMainMilliseconds = mainMilliseconds;
        m_bSenderHoldsTags = holdsTags;
        m_SenderCommonPoint = commonPoint;
        m_bSendWork = true;
    }
    // The port this server's native server listens on, sent after the
    // common point (0: not sent).
    void SetSenderListeningPort(uint32_t port) { m_SenderListeningPort = port; }
    uint64_t GetSenderGeneration() const { return m_SenderGeneration; }
    uint64_t GetSenderCommonPoint() const { return m_SenderCommonPoint; }
    // How long this server had been main when it sent its work (ms).
    uint64_t GetSenderMainMilliseconds() const { return m_SenderMainMilliseconds; }
    // 1 until the challenge is answered, then 2.
    uint8_t GetRound() const { return m_Round; }

    // SHA-256 over the challenge (32 bytes) followed by the pass phrase in
    // UTF-8, into response (32 bytes); the pass phrase's copy is wiped.
    static bool ComputeResponse(uint8_t const* challenge, CZVSecureWString const& passPhrase, uint8_t* response);
    // A signature by the private key over a fixed label followed by the
    // challenge (32 bytes); SHA-256 for RSA and EC keys.
    static bool SignChallenge(EVP_PKEY* privateKey, uint8_t const* challenge, std::vector<uint8_t>& signature);
    // True when the signature over the challenge verifies with the public
    // key.
    static bool VerifyChallengeSignature(EVP_PKEY* publicKey, uint8_t const* challenge, uint8_t const* signature,
                                         size_t length);

private:
    uint8_t m_Round = 1;
    CZVSecureWString m_PassPhrase;
    uint8_t m_Response[ResponseLength] {};
    EVP_PKEY* m_pSigningKey = nullptr;
    std::vector<uint8_t> m_Signature;
    uint8_t m_Result = ResultPending;
    uint32_t m_RemoteVersion = 0;
    ServerState m_RemoteState;
    CZVTimestamp m_RemoteTimeWentMain {0};
    uint64_t m_RemoteGeneration = 0;
    bool m_bRemoteGenerationKnown = false;
    uint64_t m_RemoteMainMilliseconds = 0;
    bool m_bRemoteMainMillisecondsKnown = false;
    bool m_bRemoteHoldsTags = true;
    bool m_bRemoteHoldsTagsKnown = false;
    uint64_t m_RemoteCommonPoint = 0;
    bool m_bRemoteCommonPointKnown = false;
    MeetingVerdict m_Verdict = NoVerdict;
    Refusal m_Refusal = NotRefused;
    uint64_t m_SenderCommonPoint = 0;
    uint32_t m_SenderListeningPort = 0;
    bool m_bSendWork = false;
    ServerState m_SenderState;
    uint64_t m_SenderGeneration = 0;
    uint64_t m_SenderMainMilliseconds = 0;
    bool m_bSenderHoldsTags = true;
};

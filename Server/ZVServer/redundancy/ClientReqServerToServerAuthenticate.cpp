#include "ClientReqServerToServerAuthenticate.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"
#include "Server.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerStateManager.h"
#include "ZVRandomGenerator.h"

ClientRequestMetadata const ClientReqServerToServerAuthenticate::g_ReqMetadata_ServerToServerAuthenticate = {
    "Server to Server Authenticate", 81, 65536, &ClientReqServerToServerAuthenticate::Create};

ClientReqServerToServerAuthenticate::ClientReqServerToServerAuthenticate(CClientLink* link)
    : CClientReq(g_ReqMetadata_ServerToServerAuthenticate, link)
{
}

ClientReqServerToServerAuthenticate::~ClientReqServerToServerAuthenticate()
{
    ZVRandomGenerator::ClearMemory(m_Response, sizeof m_Response);
    ZVRandomGenerator::ClearMemory(m_Challenge, sizeof m_Challenge);
}

CClientReq* ClientReqServerToServerAuthenticate::Create(CClientLink* link, uint16_t)
{
    return new ClientReqServerToServerAuthenticate(link);
}

void ClientReqServerToServerAuthenticate::RequireAuthorisedPartnerLink(CClientLink* link)
{
    if (link == nullptr || !link->GetPartnerAuthentication().m_bAuthorised)
        throw std::runtime_error("server-to-server request on a link without partner authentication");
}

void ClientReqServerToServerAuthenticate::ReadClientRequest(uint32_t bodyLength, CBinaryInput& in)
{
    in >> m_Round;
    if (m_Round == 1)
        return;
    if (m_Round != 2)
        throw std::invalid_argument("Invalid type");
    int responseLength = 0;
    in >> responseLength;
    if (responseLength != static_cast<int>(ChallengeLength))
        throw std::invalid_argument("Invalid response length");
    in.Read(m_Response, ChallengeLength);
    // The signature by the sender's key, when one follows.
    if (in.Tell() >= bodyLength)
        return;
    uint32_t signatureLength = 0;
    in >> signatureLength;
    if (signatureLength == 0 || signatureLength > ServerReqServerToServerAuthenticate::MaxSignatureLength ||
        signatureLength > bodyLength - in.Tell())
        throw std::invalid_argument("Invalid signature length");
    m_Signature.resize(signatureLength);
    in.Read(m_Signature.data(), signatureLength);
    // The sender's state and generation of confirmed work, when it sends
    // them.
    if (in.Tell() >= bodyLength)
        return;
    m_SenderState.LoadServerState(in);
    m_SenderGeneration = static_cast<uint64_t>(in.ReadInt64());
    m_bSenderWork = true;
    if (in.Tell() >= bodyLength)
        return;
    m_SenderMainMilliseconds = static_cast<uint64_t>(in.ReadInt64());
    m_bSenderMainKnown = true;
    if (in.Tell() >= bodyLength)
        return;
    uint8_t holds = 1;
    in >> holds;
    m_bSenderHoldsTags = holds != 0;
    if (in.Tell() >= bodyLength)
        return;
    m_SenderCommonPoint = static_cast<uint64_t>(in.ReadInt64());
    m_bSenderCommonPointKnown = true;
    if (in.Tell() >= bodyLength)
        return;
    in >> m_SenderListeningPort;
}

ClientRequestResult ClientReqServerToServerAuthenticate::ProcessRequest()
{
    if (m_pServer == nullptr || m_pLink == nullptr)
        return ClientRequestFailure;
    ServerStateManager& manager = m_pServer->GetServerStateManager();
    CClientLink::PartnerAuthentication& link = m_pLink->GetPartnerAuthentication();

    if (m_Round == 1) {
        link.m_bAuthorised = false;
        link.m_bChallengeOpen = ZVRandomGenerator::GenerateRandom(ChallengeLength, link.m_Challenge);
        if (!link.m_bChallengeOpen)
            return ClientRequestFailure;
        std::copy(link.m_Challenge, link.m_Challenge + ChallengeLength, m_Challenge);
        return ClientRequestComplete;
    }

    CZVSecureWString const& passPhrase = manager.GetFailOverServerPassPhrase();
    using Request = ServerReqServerToServerAuthenticate;
    if (passPhrase.Empty()) {
        m_Result = 1;
        m_Refusal = Request::RefusedNoPassPhrase;
    } else {
        uint8_t expected[ChallengeLength];
        bool const open = link.m_bChallengeOpen;
        bool const computed = open && Request::ComputeResponse(link.m_Challenge, passPhrase, expected);
        m_Result = computed && CRYPTO_memcmp(expected, m_Response, ChallengeLength) == 0 ? 0 : 2;
        if (m_Result != 0)
            m_Refusal = Request::RefusedPassPhrase;
        // The pass phrase is shared by anyone who can read its file: the
        // partner must also prove the key of the certificate pinned for it.
        // Without a pinned certificate no one can, and no one is the partner.
        EVP_PKEY* const partnerKey = manager.GetPartnerPublicKey();
        if (m_Result == 0 && partnerKey == nullptr) {
            m_Refusal = Request::RefusedNoCertificate;
            m_Result = 2;
        } else if (m_Result == 0 && !Request::VerifyChallengeSignature(partnerKey, link.m_Challenge,
                                                                       m_Signature.data(), m_Signature.size())) {
            m_Refusal = m_Signature.empty() ? Request::RefusedNoSignature : Request::RefusedKey;
            m_Result = 2;
        }
        // The challenge is spent whatever the outcome: a replayed response fails.
        link.m_bChallengeOpen = false;
        if (!ZVRandomGenerator::GenerateRandom(ChallengeLength, link.m_Challenge))
            ZVRandomGenerator::ClearMemory(link.m_Challenge, ChallengeLength);
        ZVRandomGenerator::ClearMemory(expected, sizeof expected);
    }
    link.m_bAuthorised = m_Result == 0;
    link.m_StandbyEpoch = manager.GetStandbyEpoch();
    // Measured once: the reply carries the same time as main that this
    // server decides with, so both ends compare the same two numbers.
    m_MainMilliseconds = manager.GetMainMilliseconds();
    if (m_Result == 0) {
        m_pLink->SetLoggedOn();
        // Where the partner listens: this server's own address of it may be
        // mistyped (only a partner that proved its key tells it).
        if (m_SenderListeningPort > 0 && m_SenderListeningPort <= 65535)
            manager.NotePartnerListeningPort(static_cast<int>(m_SenderListeningPort));
        manager.NewServerAuthorized();
        if (m_bSenderWork && m_bSenderCommonPointKnown) {
            // The partner tells the work it did since the two parted: this
            // server decides the meeting now and steps down at once when it
            // loses; the reply tells the partner.
            ServerStateManager::PairWork sender {m_SenderGeneration, m_SenderCommonPoint, m_bSenderHoldsTags,
                                                 m_SenderMainMilliseconds};
            m_Verdict = manager.DecideMeeting(m_SenderState, sender, m_MainMilliseconds);
        } else if (m_bSenderWork && m_SenderState.IsMainState()) {
            manager.PartnerAuthenticatedAsMain(m_SenderGeneration, m_bSenderMainKnown, m_SenderMainMilliseconds,
                                               m_bSenderHoldsTags, m_MainMilliseconds);
        }
    } else {
        link.m_bCloseAfterReply = true;
        manager.CountRefusedPartnerAuthentication();
        // The cause, in this log and (in the reply) in the partner's.
        PrintError("*** Partner authentication from '%s' refused, result %u: %s",
                   m_pLink->GetClientAccessContext().GetClientAddress().c_str(), static_cast<unsigned>(m_Result),
                   Request::RefusalText(static_cast<Request::Refusal>(m_Refusal)));
        std::string const& certificate = manager.GetPartnerCertificateFile();
        if (m_Refusal == Request::RefusedKey)
            manager.PartnerKeyRefused();
        if (m_Refusal == Request::RefusedKey)
            PrintError("*** When the partner has a new key, copy its new certificate to '%s' "
                       "(-partner-certificate): the pair forms again by itself",
                       certificate.c_str());
    }
    m_DatabaseVersion = m_pTagDatabase != nullptr ? m_pTagDatabase->GetVersion() : 0;
    m_State = manager.GetState();
    m_TimeWentMain = manager.GetTimeWentMain();
    m_Generation = manager.GetConfirmedGeneration();
    m_CommonPoint = manager.GetCommonPoint();
    m_bHoldsTags = m_pTagDatabase == nullptr || m_pTagDatabase->HoldsTags();
    return ClientRequestComplete;
}

bool ClientReqServerToServerAuthenticate::BuildClientReply(CBinaryOutput& out)
{
    if (m_Round == 1) {
        out << ChallengeLength;
        out.Write(m_Challenge, ChallengeLength);
        return true;
    }
    out << m_Result << m_DatabaseVersion;
    m_State.SaveServerState(out);
    out << m_TimeWentMain;
    out.WriteInt64(static_cast<long long>(m_Generation));
    out.WriteInt64(static_cast<long long>(m_MainMilliseconds));
    out << static_cast<uint8_t>(m_bHoldsTags ? 1 : 0);
    out.WriteInt64(static_cast<long long>(m_CommonPoint));
    out << m_Verdict << m_Refusal;
    return true;
}

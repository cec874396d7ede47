/*
 * Proves to a partner server that this one knows the shared pass phrase and, when given a key,
 * holds that key. One object makes both trips: the first LoadReply turns the challenge into a
 * response and signature and moves to round 2, SaveRequest then sends them, and the second
 * LoadReply reads the partner's answer. The sender's work and port must be set before round 2 is
 * saved. The static signing and verifying methods share two helpers, so both ends build the same
 * bytes.
 */
#include "ServerReqServerToServerAuthenticate.h"

#include <openssl/evp.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVRandomGenerator.h"

namespace {

// Signed before the challenge, so that a signature made here can never be
// taken for one the key makes for another purpose.
constexpr char kSignatureLabel[] = "ZVServer partner challenge";

EVP_MD const* SignatureDigest(EVP_PKEY* key)
{
    // The key must not be null; both callers check that first.
    int const id = EVP_PKEY_base_id(key);
    // Ed25519 and Ed448 sign the message itself.
    return id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 ? nullptr : EVP_sha256();
}

std::vector<uint8_t> SignedData(uint8_t const* challenge)
{
    // The sizeof takes in the label's terminating zero, so the signed data is 27 + 32 = 59 bytes.
    // Changing the label or dropping the zero makes signatures fail to verify on a partner that
    // still uses the old form.
    std::vector<uint8_t> data(kSignatureLabel, kSignatureLabel + sizeof kSignatureLabel);
    data.insert(data.end(), challenge, challenge + ServerReqServerToServerAuthenticate::ChallengeLength);
    return data;
}

} // namespace

ServerReqServerToServerAuthenticate::ServerReqServerToServerAuthenticate(CZVSecureWString const& passPhrase,
                                                                         EVP_PKEY* signingKey)
    : m_PassPhrase(passPhrase), m_pSigningKey(signingKey)
{
    // Takes a reference of its own, which the destructor gives back, so the caller may free its
    // key while the request lives.
    if (m_pSigningKey != nullptr)
        EVP_PKEY_up_ref(m_pSigningKey);
}

ServerReqServerToServerAuthenticate::~ServerReqServerToServerAuthenticate()
{
    ZVRandomGenerator::ClearMemory(m_Response, sizeof m_Response);
    EVP_PKEY_free(m_pSigningKey);
}

bool ServerReqServerToServerAuthenticate::SignChallenge(EVP_PKEY* privateKey, uint8_t const* challenge,
                                                        std::vector<uint8_t>& signature)
{
    signature.clear();
    if (privateKey == nullptr)
        return false;
    EVP_MD const* const digest = SignatureDigest(privateKey);
    std::vector<uint8_t> const data = SignedData(challenge);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    // The call with a null buffer only asks for the largest possible length. The one-shot form is
    // needed because Ed25519 and Ed448 cannot sign data fed in pieces.
    bool signed_ = context != nullptr && EVP_DigestSignInit(context, nullptr, digest, nullptr, privateKey) == 1 &&
                   EVP_DigestSign(context, nullptr, &length, data.data(), data.size()) == 1;
    if (signed_) {
        signature.resize(length);
        signed_ = EVP_DigestSign(context, signature.data(), &length, data.data(), data.size()) == 1;
        // The second call sets the real length, which for EC keys can be shorter than the one
        // first reported, so the vector is cut to it.
        signature.resize(signed_ ? length : 0);
    }
    EVP_MD_CTX_free(context);
    return signed_ && length <= MaxSignatureLength;
}

bool ServerReqServerToServerAuthenticate::VerifyChallengeSignature(EVP_PKEY* publicKey, uint8_t const* challenge,
                                                                   uint8_t const* signature, size_t length)
{
    if (publicKey == nullptr || signature == nullptr || length == 0)
        return false;
    EVP_MD const* const digest = SignatureDigest(publicKey);
    std::vector<uint8_t> const data = SignedData(challenge);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Only a result of 1 counts: OpenSSL reports a mismatch as 0 and other errors possibly as
    // negative values, which a plain truth test would accept.
    bool const verified = context != nullptr &&
                          EVP_DigestVerifyInit(context, nullptr, digest, nullptr, publicKey) == 1 &&
                          EVP_DigestVerify(context, signature, length, data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return verified;
}

bool ServerReqServerToServerAuthenticate::ComputeResponse(uint8_t const* challenge,
                                                          CZVSecureWString const& passPhrase, uint8_t* response)
{
    uint8_t* phrase = nullptr;
    unsigned phraseLength = 0;
    passPhrase.GetAsUtf8(phrase, phraseLength);
    unsigned digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The order, challenge then phrase, is part of the protocol: the partner must hash the same
    // way to get the same 32 bytes.
    bool const hashed = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(context, challenge, ChallengeLength) == 1 &&
                        (phraseLength == 0 || EVP_DigestUpdate(context, phrase, phraseLength) == 1) &&
                        EVP_DigestFinal_ex(context, response, &digestLength) == 1 && digestLength == ResponseLength;
    EVP_MD_CTX_free(context);
    if (phrase != nullptr) {
        // The UTF-8 copy belongs to this method. It is wiped before the delete, because freed
        // memory would otherwise still hold the phrase.
        ZVRandomGenerator::ClearMemory(phrase, phraseLength);
        delete[] phrase;
    }
    return hashed;
}

bool ServerReqServerToServerAuthenticate::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_Round;
    // In round 1 the round number is the whole request.
    if (m_Round == 2) {
        out << static_cast<int>(ResponseLength);
        out.Write(m_Response, ResponseLength);
        // The response is sent once; saving round 2 again would not repeat it.
        ZVRandomGenerator::ClearMemory(m_Response, sizeof m_Response);
        // The fields have no tags, so the work can only follow a signature. Without a signing key,
        // or without a call to SetSenderWork, neither the work nor the listening port is sent.
        if (!m_Signature.empty()) {
            out << static_cast<uint32_t>(m_Signature.size());
            out.Write(m_Signature.data(), static_cast<uint32_t>(m_Signature.size()));
            if (m_bSendWork) {
                m_SenderState.SaveServerState(out);
                out.WriteInt64(static_cast<long long>(m_SenderGeneration));
                out.WriteInt64(static_cast<long long>(m_SenderMainMilliseconds));
                out << static_cast<uint8_t>(m_bSenderHoldsTags ? 1 : 0);
                out.WriteInt64(static_cast<long long>(m_SenderCommonPoint));
                out << m_SenderListeningPort;
            }
        }
    }
    return true;
}

char const* ServerReqServerToServerAuthenticate::RefusalText(Refusal refusal)
{
    switch (refusal) {
    case RefusedPassPhrase:
        return "the pass phrase differs between the two servers";
    case RefusedKey:
        return "the connecting server's key differs from the certificate the answering server holds for it";
    case RefusedNoSignature:
        return "the connecting server sent no signature by its certificate's key";
    case RefusedNoCertificate:
        return "the answering server holds no partner certificate";
    case RefusedNoPassPhrase:
        return "the answering server has no pass phrase";
    default:
        return "no reason given";
    }
}

bool ServerReqServerToServerAuthenticate::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    if (m_Round == 2) {
        uint8_t result = 0;
        in >> result >> m_RemoteVersion;
        m_RemoteState.LoadServerState(in);
        in >> m_RemoteTimeWentMain;
        // From here on a field is known only by its position, so each is looked for only if the
        // one before it was there. A reply that ends after the generation leaves the later fields
        // at their defaults and their known flags false.
        m_bRemoteGenerationKnown = !in.IsEOF();
        if (m_bRemoteGenerationKnown)
            m_RemoteGeneration = static_cast<uint64_t>(in.ReadInt64());
        m_bRemoteMainMillisecondsKnown = m_bRemoteGenerationKnown && !in.IsEOF();
        if (m_bRemoteMainMillisecondsKnown)
            m_RemoteMainMilliseconds = static_cast<uint64_t>(in.ReadInt64());
        m_bRemoteHoldsTagsKnown = m_bRemoteMainMillisecondsKnown && !in.IsEOF();
        if (m_bRemoteHoldsTagsKnown) {
            uint8_t holds = 1;
            in >> holds;
            m_bRemoteHoldsTags = holds != 0;
        }
        m_bRemoteCommonPointKnown = m_bRemoteHoldsTagsKnown && !in.IsEOF();
        if (m_bRemoteCommonPointKnown) {
            m_RemoteCommonPoint = static_cast<uint64_t>(in.ReadInt64());
            uint8_t verdict = NoVerdict;
            if (!in.IsEOF())
                in >> verdict;
            // A code outside the enum, such as 3, becomes NoVerdict, so callers never act on a
            // verdict they have no case for. The refusal below is treated alike: 6 becomes
            // NotRefused.
            m_Verdict = verdict == SenderKeeps || verdict == PartnerKeeps ? static_cast<MeetingVerdict>(verdict)
                                                                         : NoVerdict;
            uint8_t refusal = NotRefused;
            if (!in.IsEOF())
                in >> refusal;
            m_Refusal = refusal <= RefusedNoPassPhrase ? static_cast<Refusal>(refusal) : NotRefused;
        }
        // A refusal is still a complete reply and returns true, so callers must check the result
        // as well as the return value.
        m_Result = result;
        m_bComplete = true;
        return true;
    }

    // Round 1: the partner's challenge. Only the length the partner always
    // sends is accepted.
    uint32_t length = 0;
    in >> length;
    // Checked before the read because the buffer below holds exactly 32 bytes.
    if (length != ChallengeLength)
        return false;
    uint8_t challenge[ChallengeLength];
    in.Read(challenge, ChallengeLength);

    bool const hashed = ComputeResponse(challenge, m_PassPhrase, m_Response);
    // Having no key counts as success and leaves the signature empty, which SaveRequest takes as
    // nothing to sign with.
    bool const signed_ = m_pSigningKey == nullptr || SignChallenge(m_pSigningKey, challenge, m_Signature);
    ZVRandomGenerator::ClearMemory(challenge, sizeof challenge);
    // Cleared before the failure test so that both paths drop the phrase; the same object cannot
    // answer a second challenge.
    m_PassPhrase.Clear();
    if (!hashed || !signed_)
        return false;
    // Not complete: the link sends round 2 at once.
    m_Round = 2;
    return true;
}

#include "ServerReqServerToServerAuthenticate.h"

#include <openssl/evp.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVRandomGenerator.h"

ServerReqServerToServerAuthenticate::ServerReqServerToServerAuthenticate(CZVSecureWString const& passPhrase)
    : m_PassPhrase(passPhrase)
{
}

ServerReqServerToServerAuthenticate::~ServerReqServerToServerAuthenticate()
{
    ZVRandomGenerator::ClearMemory(m_Response, sizeof m_Response);
}

bool ServerReqServerToServerAuthenticate::ComputeResponse(uint8_t const* challenge,
                                                          CZVSecureWString const& passPhrase, uint8_t* response)
{
    uint8_t* phrase = nullptr;
    unsigned phraseLength = 0;
    passPhrase.GetAsUtf8(phrase, phraseLength);
    unsigned digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool const hashed = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(context, challenge, ChallengeLength) == 1 &&
                        (phraseLength == 0 || EVP_DigestUpdate(context, phrase, phraseLength) == 1) &&
                        EVP_DigestFinal_ex(context, response, &digestLength) == 1 && digestLength == ResponseLength;
    EVP_MD_CTX_free(context);
    if (phrase != nullptr) {
        ZVRandomGenerator::ClearMemory(phrase, phraseLength);
        delete[] phrase;
    }
    return hashed;
}

bool ServerReqServerToServerAuthenticate::SaveRequest(uint16_t, CBinaryOutput& out)
{
    out << m_Round;
    if (m_Round == 2) {
        out << static_cast<int>(ResponseLength);
        out.Write(m_Response, ResponseLength);
        ZVRandomGenerator::ClearMemory(m_Response, sizeof m_Response);
    }
    return true;
}

bool ServerReqServerToServerAuthenticate::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    if (m_Round == 2) {
        uint8_t result = 0;
        in >> result >> m_RemoteVersion;
        m_RemoteState.LoadServerState(in);
        in >> m_RemoteTimeWentMain;
        m_Result = result;
        m_bComplete = true;
        return true;
    }

    // Round 1: the partner's challenge. Only the length the partner always
    // sends is accepted.
    uint32_t length = 0;
    in >> length;
    if (length != ChallengeLength)
        return false;
    uint8_t challenge[ChallengeLength];
    in.Read(challenge, ChallengeLength);

    bool const hashed = ComputeResponse(challenge, m_PassPhrase, m_Response);
    ZVRandomGenerator::ClearMemory(challenge, sizeof challenge);
    m_PassPhrase.Clear();
    if (!hashed)
        return false;
    // Not complete: the link sends round 2 at once.
    m_Round = 2;
    return true;
}

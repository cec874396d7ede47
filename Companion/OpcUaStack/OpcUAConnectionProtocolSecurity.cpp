// The secure half of the connection protocol: choosing a policy, the
// asymmetric protection of OpenSecureChannel messages, the symmetric keys of
// each token and the protection of MSG and CLO chunks, and the application
// signatures of the session services.
//
// Chunk layout after the headers, before encryption: sequence header, body,
// PaddingSize byte, that many padding bytes of the same value, an
// ExtraPaddingSize byte (the high byte of the count) when the encrypting key
// has more than 2048 bits, then the signature over everything before it,
// message header included.
#include "OpcUAConnectionProtocol.h"

#include "OpcUAEncoding.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAStructures.h"

#include "BinaryInputFromReadOnlyData.h"
#include "CertificateAndKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>

namespace {

using Policy = OpcUASecurityPolicy;

// Checks and applies the security of a channel in two stages. SetSecurityPolicy tests a policy
// against both certificates and stores it as pending; the OpenSecureChannel functions work with
// that pending policy, and GenerateKeys puts new keys into m_PendingKeys. MSG and CLO chunks and
// session signatures use m_Policy instead, with m_Keys or m_PreviousKeys, so a renewal under way
// does not disturb running traffic. Both roles share the code: m_Client decides which half of a
// key pair sends and which receives. The unprotecting functions return ResultContinue or end in
// RefuseChunk.
void OpcUASecAppendU32(std::string& out, uint32_t v)
{
    char const bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(bytes, 4);
}

// Overwrites four bytes in place, lowest byte first. The string must already reach at + 4, since
// indexing does not extend it.
void OpcUASecPutU32(std::string& out, size_t at, uint32_t v)
{
    for (unsigned i = 0; i < 4; ++i)
        out[at + i] = char(v >> (8 * i) & 0xFF);
}

// The padding that makes plainLength + padding + signatureLength a multiple
// of block.
void OpcUASecAppendPadding(std::string& out, size_t plainLength, size_t signatureLength, size_t block, bool extra)
{
    // plainLength is passed separately because out may already hold headers that are not
    // encrypted. With block 16 and a 32-byte signature, 30 plain bytes give fixed = 63 and count =
    // 1, in all 64. With 31 bytes fixed is already 64, and the outer modulo turns a count of 16
    // into 0, leaving just the PaddingSize byte.
    size_t const fixed = plainLength + 1 + (extra ? 1 : 0) + signatureLength;
    size_t const count = (block - fixed % block) % block;
    // A count above 255 is split: 300 (0x12C) writes 0x2C as PaddingSize and as each padding byte,
    // and 1 as ExtraPaddingSize.
    char const low = char(count & 0xFF);
    out += low;
    out.append(count, low);
    if (extra)
        out += char(count >> 8 & 0xFF);
}

// The length of what precedes the padding of data[0..length), which ends
// with the padding; false when the padding is malformed or leaves no room
// for a sequence header. Every padding byte is compared, whatever an earlier
// one held.
bool OpcUASecStripPadding(unsigned char const* data, size_t length, bool extra, size_t& content)
{
    size_t const tail = extra ? 1 : 0;
    if (length < 1 + tail)
        return false;
    size_t const end = length - tail;
    // This is the last padding byte, or PaddingSize itself when the count is 0. Both hold the low
    // byte of the count, so the count can be read from the end.
    unsigned const low = data[end - 1];
    size_t const count = (extra ? size_t(data[length - 1]) << 8 : 0) | low;
    // Leaves room for PaddingSize and the 8-byte sequence header, and keeps the subtractions below
    // from wrapping. With end = 40 a count of 31 passes and gives content = 8; 32 is refused.
    if (end < count + 1 + 8)
        return false;
    unsigned difference = 0;
    // Starts at the PaddingSize byte, so that is compared as well. Differences are collected
    // without an early exit, so the running time does not show where the first wrong byte was.
    for (size_t i = end - 1 - count; i < end; ++i)
        difference |= data[i] ^ low;
    if (difference != 0)
        return false;
    content = end - 1 - count;
    return true;
}

// For an RSA key this is both the signature length and the size of one cipher block: 256 for 2048
// bits. A null key gives 0.
unsigned OpcUASecKeyBytes(EVP_PKEY const* key)
{
    return key != nullptr ? static_cast<unsigned>(EVP_PKEY_get_size(key)) : 0;
}

// Makes a partner's text fit for a log line: at most 200 characters, with control characters and
// bytes outside ASCII turned into '?'.
std::string OpcUASecPrintable(std::string const& text)
{
    std::string out;
    for (char c : text.substr(0, 200))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

} // namespace

// Clearing m_Valid matters as much as wiping: SendingKeys and UnprotectSymmetric go by it, so a
// wiped set is not picked even for token 0.
void OpcUAConnectionProtocol::TokenKeys::Wipe()
{
    m_Client.Wipe();
    m_Server.Wipe();
    m_Valid = false;
    m_TokenId = 0;
}

// The common end of a refused chunk: records and logs the reason (cut at 511 characters), discards
// the message assembled so far and marks the receiving side as refused. The result is returned so
// that callers can write return RefuseChunk(...).
unsigned OpcUAConnectionProtocol::RefuseChunk(char const* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_ErrorText = text;
    // The finished text goes through "%s" because it may itself contain percent signs.
    PrintLog("%s", text);
    m_Assembly.clear();
    m_AssemblyChunks = 0;
    m_RxRefused = true;
    return ResultSignatureFailed;
}

// Returns 0 or the status that is also left in m_ErrorCode. The policy and certificate members are
// assigned after the last check, so a rejected call leaves an earlier choice in place.
unsigned OpcUAConnectionProtocol::SetSecurityPolicy(std::string const& policyUri, bool allowWeakPolicies,
                                                    CertificateAndKey const* certificateAndKey,
                                                    std::string const& senderCertificate)
{
    auto reject = [this](uint32_t code, std::string text) {
        m_ErrorCode = code;
        m_ErrorText = std::move(text);
        return code;
    };
    // None needs no certificates. A null m_PendingPolicy stands for it, and makes
    // CheckReceiverCertificateThumbprint expect an empty thumbprint.
    if (policyUri == SecurityPolicyUriNone) {
        m_PendingSecurityPolicy = SecurityPolicyNone;
        m_PendingPolicy = nullptr;
        return 0;
    }
    Policy::Definition const* policy = Policy::Find(policyUri);
    if (policy == nullptr)
        return reject(OpcUAStatusCode::Bad_SecurityPolicyRejected,
                      "Security policy '" + OpcUASecPrintable(policyUri) + "' is not supported");
    if (policy->m_Weak && !allowWeakPolicies)
        return reject(OpcUAStatusCode::Bad_SecurityPolicyRejected,
                      "Security policy '" + OpcUASecPrintable(policyUri) + "' is not allowed");
    X509 const* own = certificateAndKey != nullptr ? certificateAndKey->GetPublicCertificate().GetX509() : nullptr;
    if (own == nullptr || certificateAndKey->GetPrivateKey() == nullptr)
        return reject(OpcUAStatusCode::Bad_SecurityPolicyRejected, "No certificate and key for " + policyUri);
    unsigned const ownBits = Policy::RsaKeyBits(certificateAndKey->GetPrivateKey());
    // Both limits are inclusive, and the partner's key below has to meet the same range.
    if (ownBits < policy->m_MinKeyBits || ownBits > policy->m_MaxKeyBits)
        return reject(OpcUAStatusCode::Bad_SecurityPolicyRejected,
                      "Own key of " + std::to_string(ownBits) + " bits does not fit " + policyUri);
    Policy::X509Ptr partner = Policy::ParseCertificate(senderCertificate);
    if (!partner)
        return reject(OpcUAStatusCode::Bad_CertificateInvalid, "The partner's certificate could not be read");
    unsigned const partnerBits = Policy::RsaKeyBits(partner.get());
    if (partnerBits < policy->m_MinKeyBits || partnerBits > policy->m_MaxKeyBits)
        return reject(OpcUAStatusCode::Bad_SecurityPolicyRejected,
                      "The partner's key of " + std::to_string(partnerBits) + " bits does not fit " + policyUri);
    // Just the pointer is kept, and ProtectOPN and UnprotectOPN take the private key through it
    // later, so the caller's object must outlive the channel's use of it.
    m_OwnCertificate = certificateAndKey;
    m_OwnCertificateDer = Policy::CertificateDer(own);
    m_PartnerX509 = std::move(partner);
    // Kept as the exact bytes given, because CheckSecureOPNHeader compares the sender certificate
    // of the answer with them byte for byte.
    if (m_Client)
        m_TrustedServerCertificate = senderCertificate;
    m_PendingPolicy = policy;
    m_PendingSecurityPolicy = policy->m_Id;
    return 0;
}

// Without a pending policy the thumbprint must be empty. With one it must be that of the own
// certificate, and a missing own certificate fails rather than matches.
bool OpcUAConnectionProtocol::CheckReceiverCertificateThumbprint(std::string const& thumbprint) const
{
    if (m_PendingPolicy == nullptr)
        return thumbprint.empty();
    return !m_OwnCertificateDer.empty() && thumbprint == Policy::Thumbprint(m_OwnCertificateDer);
}

unsigned OpcUAConnectionProtocol::GetSecureChannelNonceLength() const
{
    // The pending policy goes first, since the nonce belongs to the next OpenSecureChannel
    // exchange. Without either policy the length is 0, meaning no nonce.
    Policy::Definition const* policy = m_PendingPolicy != nullptr ? m_PendingPolicy : m_Policy;
    return policy != nullptr ? policy->m_NonceLength : 0;
}

// Derives the keys of both directions into m_PendingKeys and leaves m_Keys alone, so chunks under
// the current token can still be read and sent. Without a policy there is nothing to derive and
// the result is true. Nonces shorter than the policy's length are refused before the pending keys
// are touched.
bool OpcUAConnectionProtocol::GenerateKeys(std::string const& clientNonce, std::string const& serverNonce)
{
    Policy::Definition const* policy = m_PendingPolicy != nullptr ? m_PendingPolicy : m_Policy;
    if (policy == nullptr)
        return true;
    if (clientNonce.size() < policy->m_NonceLength || serverNonce.size() < policy->m_NonceLength)
        return false;
    m_PendingKeys.Wipe();
    // The two calls take the nonces in opposite order, which gives each direction its own keys.
    // Both ends have to use the same order, or neither can read the other's chunks.
    m_PendingKeys.m_Client = Policy::DeriveKeys(*policy, serverNonce, clientNonce);
    m_PendingKeys.m_Server = Policy::DeriveKeys(*policy, clientNonce, serverNonce);
    m_PendingKeys.m_Valid = !m_PendingKeys.m_Client.m_SigningKey.empty() && !m_PendingKeys.m_Server.m_SigningKey.empty();
    return m_PendingKeys.m_Valid;
}

// Signs data followed by nonce under the policy in force, not the pending one. The output is reset
// first, so on a channel without a policy, and after a failure, it is an empty signature; the
// return value tells the two apart.
bool OpcUAConnectionProtocol::GenerateSignatureData(CertificateAndKey const* certificateAndKey,
                                                    std::string const& data, std::string const& nonce,
                                                    OpcUATypeSignatureData& signature)
{
    signature = OpcUATypeSignatureData();
    if (m_Policy == nullptr)
        return true;
    if (certificateAndKey == nullptr)
        return false;
    std::string bytes;
    if (!Policy::Sign(m_Policy->m_Signature, certificateAndKey->GetPrivateKey(), data + nonce, bytes))
        return false;
    signature.m_Algorithm = OpcUAString(Policy::SignatureAlgorithmUri(m_Policy->m_Signature));
    signature.m_Signature.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

// Returns 1 for a valid signature and 0 otherwise. Without a policy object the result is 1 just
// when None was actually chosen; a channel whose policy is not yet set gets 0.
unsigned OpcUAConnectionProtocol::VerifySignatureData(std::string const& certificate, std::string const& data,
                                                      std::string const& nonce,
                                                      OpcUATypeSignatureData const& signature)
{
    if (m_Policy == nullptr)
        return m_SecurityPolicy == SecurityPolicyNone ? 1 : 0;
    // The algorithm named by the partner must be the policy's own. It is compared, not used to
    // choose how to verify.
    if (signature.m_Algorithm.GetString() != Policy::SignatureAlgorithmUri(m_Policy->m_Signature)
        || signature.m_Signature.GetBytes().empty())
        return 0;
    Policy::X509Ptr x509 = Policy::ParseCertificate(certificate);
    if (!x509)
        return 0;
    auto const& bytes = signature.m_Signature.GetBytes();
    return Policy::Verify(m_Policy->m_Signature, X509_get0_pubkey(x509.get()), data + nonce,
                          std::string(bytes.begin(), bytes.end()))
        ? 1
        : 0;
}

// Checks the clear-text header of an OPN before any private key work. UnprotectOPN dereferences
// the pending policy and both certificates unchecked, so this has to return ResultContinue first.
unsigned OpcUAConnectionProtocol::CheckSecureOPNHeader(OpcUAAsymetricAlgorithm const& algorithm)
{
    // The client role reports every mismatch as a general error (4): the
    // channel does not open and nothing is sent on it.
    auto refuse = [this](uint32_t code, std::string const& text) {
        if (m_Client) {
            m_RxRefused = true;
            return ReportGeneralError("%s", text.c_str());
        }
        return Refuse(code, "%s", text.c_str());
    };
    if (m_PendingPolicy == nullptr || algorithm.m_SecurityPolicyUri != m_PendingPolicy->m_Uri)
        return refuse(OpcUAStatusCode::Bad_SecurityPolicyRejected,
                      "Rx OPN with security policy " + OpcUASecPrintable(algorithm.m_SecurityPolicyUri));
    // m_Policy is already set when a channel is renewed, and a renewal has to stay with the policy
    // the channel was opened with.
    if (m_Policy != nullptr && m_Policy != m_PendingPolicy)
        return refuse(OpcUAStatusCode::Bad_SecurityChecksFailed, "Rx OPN renewing the channel with another policy");
    std::string const& expected = m_Client ? m_TrustedServerCertificate : Policy::CertificateDer(m_PartnerX509.get());
    // The empty case is tested separately, as an empty sender certificate would otherwise equal an
    // empty expected one.
    if (algorithm.m_SenderCertificate.empty() || algorithm.m_SenderCertificate != expected)
        return refuse(OpcUAStatusCode::Bad_CertificateInvalid,
                      m_Client ? "Rx OPN response from a server certificate that is not trusted"
                               : "Rx OPN from a certificate other than the one accepted");
    if (!CheckReceiverCertificateThumbprint(algorithm.m_ReceiverCertificateThumbprint))
        return refuse(OpcUAStatusCode::Bad_CertificateInvalid, "Rx OPN for another receiver certificate");
    return ResultContinue;
}

// Decrypts with the own private key, verifies with the partner's public key, then strips the
// padding. The bytes before securedOffset arrive in clear but are covered by the signature. On
// success plain holds the sequence header and body.
unsigned OpcUAConnectionProtocol::UnprotectOPN(unsigned char const* message, unsigned size, unsigned securedOffset,
                                               std::string& plain)
{
    EVP_PKEY* ownKey = m_OwnCertificate->GetPrivateKey();
    EVP_PKEY* partnerKey = X509_get0_pubkey(m_PartnerX509.get());
    std::string decrypted;
    if (!Policy::Decrypt(m_PendingPolicy->m_Encryption, ownKey, message + securedOffset, size - securedOffset,
                         decrypted))
        return RefuseChunk("Rx OPN could not be decrypted");
    unsigned const signatureSize = OpcUASecKeyBytes(partnerKey);
    size_t content = 0;
    // The least content is an 8-byte sequence header, the PaddingSize byte and the signature. This
    // also keeps the subtraction below from wrapping.
    bool ok = decrypted.size() >= 8 + 1 + signatureSize;
    if (ok) {
        size_t const signedPlain = decrypted.size() - signatureSize;
        // Rebuilds what the sender signed: the header as received, then the decrypted bytes up to
        // the signature.
        std::string signedBytes(reinterpret_cast<char const*>(message), securedOffset);
        signedBytes.append(decrypted, 0, signedPlain);
        // The padding is looked at after the signature has verified, and both failures share one
        // message, so the refusal does not tell which check failed. The own key's size decides
        // about ExtraPaddingSize because the sender encrypted for that key.
        ok = Policy::Verify(m_PendingPolicy->m_Signature, partnerKey, signedBytes, decrypted.substr(signedPlain))
            && OpcUASecStripPadding(reinterpret_cast<unsigned char const*>(decrypted.data()), signedPlain,
                                    Policy::RsaKeyBits(ownKey) > 2048, content);
        OPENSSL_cleanse(signedBytes.data(), signedBytes.size());
    }
    if (ok)
        plain.assign(decrypted, 0, content);
    if (!decrypted.empty())
        OPENSSL_cleanse(decrypted.data(), decrypted.size());
    return ok ? ResultContinue : RefuseChunk("Rx OPN signature or padding is not valid");
}

// The counterpart of UnprotectOPN: pads, signs with the own key, then encrypts for the partner's.
// headerPart is what follows the 8 bytes of message type and size. out is assigned just before the
// final length check.
bool OpcUAConnectionProtocol::ProtectOPN(std::string const& headerPart, std::string const& plain, std::string& out)
{
    EVP_PKEY* ownKey = m_OwnCertificate != nullptr ? m_OwnCertificate->GetPrivateKey() : nullptr;
    EVP_PKEY* partnerKey = m_PartnerX509 ? X509_get0_pubkey(m_PartnerX509.get()) : nullptr;
    if (ownKey == nullptr || partnerKey == nullptr)
        return false;
    unsigned const receiverBytes = OpcUASecKeyBytes(partnerKey);
    unsigned const block = Policy::PlainTextBlockSize(m_PendingPolicy->m_Encryption, receiverBytes);
    unsigned const signatureSize = OpcUASecKeyBytes(ownKey);
    // A block of 0 would divide by zero in the padding and in the total.
    if (block == 0)
        return false;
    std::string padded = plain;
    OpcUASecAppendPadding(padded, plain.size(), signatureSize, block, Policy::RsaKeyBits(partnerKey) > 2048);
    // The size field is itself signed, so the encrypted length must be known before signing. With
    // block 214 and 256-byte keys, 130 plain bytes become 172 with padding and 428 with the
    // signature: 2 blocks, hence 512 cipher bytes.
    size_t const total = 8 + headerPart.size() + (padded.size() + signatureSize) / block * receiverBytes;
    std::string signedBytes = "OPNF";
    OpcUASecAppendU32(signedBytes, static_cast<uint32_t>(total));
    signedBytes += headerPart;
    size_t const securedOffset = signedBytes.size();
    signedBytes += padded;
    std::string signature;
    // A signature of another length would make the total already signed wrong.
    if (!Policy::Sign(m_PendingPolicy->m_Signature, ownKey, signedBytes, signature) || signature.size() != signatureSize)
        return false;
    padded += signature;
    std::string cipher;
    bool const ok = Policy::Encrypt(m_PendingPolicy->m_Encryption, partnerKey,
                                    reinterpret_cast<unsigned char const*>(padded.data()), padded.size(), cipher);
    OPENSSL_cleanse(padded.data(), padded.size());
    if (!ok)
        return false;
    // Cuts the clear padded content off again, keeping the headers, so that the cipher text can
    // take its place.
    signedBytes.resize(securedOffset);
    out = std::move(signedBytes) + cipher;
    return out.size() == total;
}

// The largest body that fits one symmetric chunk, or 0 when the send buffer has no room for even
// one byte. Needs m_Policy to be set.
size_t OpcUAConnectionProtocol::SecureChunkBodySize() const
{
    size_t const signatureSize = Policy::HmacSize(m_Policy->m_Sha256);
    if (m_SendBufferSize < 16 + 2 * Policy::AesBlockSize)
        return 0;
    // The 16 header bytes stay unencrypted and the rest is rounded down to whole AES blocks. A
    // buffer of 8192 gives 8176; less 8 for the sequence header, 32 for an SHA-256 signature and 1
    // for PaddingSize, 8135 bytes remain.
    size_t const encrypted = (m_SendBufferSize - 16) / Policy::AesBlockSize * Policy::AesBlockSize;
    if (encrypted < 8 + signatureSize + 2)
        return 0;
    return encrypted - 8 - signatureSize - 1;
}

// The client sends under the current keys at once. The server stays with the previous ones while
// m_PreviousTokenValid holds, provided the saved keys really belong to that token.
OpcUAConnectionProtocol::TokenKeys const& OpcUAConnectionProtocol::SendingKeys() const
{
    if (!m_Client && m_PreviousTokenValid && m_PreviousKeys.m_Valid && m_PreviousKeys.m_TokenId == m_PreviousTokenId)
        return m_PreviousKeys;
    return m_Keys;
}

// Builds a whole MSG or CLO chunk from plain, which is the sequence header and body. The order is
// fixed: padding, size, signature, encryption. False when there are no valid sending keys or the
// encryption fails.
bool OpcUAConnectionProtocol::ProtectSymmetric(char const* letters, char chunkType, std::string const& plain,
                                               std::string& out)
{
    TokenKeys const& token = SendingKeys();
    if (!token.m_Valid)
        return false;
    Policy::SymmetricKeys const& keys = m_Client ? token.m_Client : token.m_Server;
    bool const sha256 = m_Policy->m_Sha256;
    size_t const signatureSize = Policy::HmacSize(sha256);
    out.assign(letters, 3);
    out += chunkType;
    OpcUASecAppendU32(out, 0);
    OpcUASecAppendU32(out, m_ChannelId);
    OpcUASecAppendU32(out, token.m_TokenId);
    out += plain;
    OpcUASecAppendPadding(out, plain.size(), signatureSize, Policy::AesBlockSize, false);
    // The size was written as 0 above and is filled in once the padding is known, but before the
    // signature that covers it. With 58 plain bytes and a 32-byte signature, 5 padding bytes bring
    // out to 80, so the size is 112.
    OpcUASecPutU32(out, 4, static_cast<uint32_t>(out.size() + signatureSize));
    out += Policy::Hmac(sha256, keys.m_SigningKey, reinterpret_cast<unsigned char const*>(out.data()), out.size());
    // Encrypts in place from byte 16 on. The header stays readable because the receiver picks its
    // keys by the token id in it.
    return Policy::AesCbc(true, keys, reinterpret_cast<unsigned char*>(out.data()) + 16, out.size() - 16);
}

// Reverses ProtectSymmetric. size must include the 16 header bytes, since they are subtracted
// unsigned, and m_Policy must be set.
unsigned OpcUAConnectionProtocol::UnprotectSymmetric(unsigned char const* message, unsigned size, uint32_t tokenId,
                                                     std::string& plain)
{
    // The previous token is accepted too, so chunks the partner sent before it switched to the
    // renewed token can still be read.
    TokenKeys const* token = nullptr;
    if (m_Keys.m_Valid && m_Keys.m_TokenId == tokenId)
        token = &m_Keys;
    else if (m_PreviousKeys.m_Valid && m_PreviousKeys.m_TokenId == tokenId)
        token = &m_PreviousKeys;
    if (token == nullptr)
        return RefuseChunk("Rx %s under token %u that has no keys", m_LastType, tokenId);
    // The mirror of the choice in ProtectSymmetric: each role reads with the keys the other sends
    // with.
    Policy::SymmetricKeys const& keys = m_Client ? token->m_Server : token->m_Client;
    bool const sha256 = m_Policy->m_Sha256;
    size_t const signatureSize = Policy::HmacSize(sha256);
    size_t const encrypted = size - 16;
    if (encrypted % Policy::AesBlockSize != 0 || encrypted < 8 + 1 + signatureSize)
        return RefuseChunk("Rx %s of %u bytes is not whole cipher blocks", m_LastType, size);
    // The header is copied along because the signature covers it; just the part behind it is
    // decrypted, in place.
    plain.assign(reinterpret_cast<char const*>(message), size);
    auto* bytes = reinterpret_cast<unsigned char*>(plain.data());
    if (!Policy::AesCbc(false, keys, bytes + 16, encrypted))
        return RefuseChunk("Rx %s could not be decrypted", m_LastType);
    std::string const mac = Policy::Hmac(sha256, keys.m_SigningKey, bytes, size - signatureSize);
    size_t content = 0;
    // The length is compared first, so CRYPTO_memcmp, whose time does not depend on the contents,
    // reads no further than the MAC goes. The padding is examined after the MAC matches.
    if (mac.size() != signatureSize || CRYPTO_memcmp(mac.data(), bytes + size - signatureSize, signatureSize) != 0
        || !OpcUASecStripPadding(bytes + 16, encrypted - signatureSize, false, content)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        plain.clear();
        return RefuseChunk("Rx %s signature or padding is not valid", m_LastType);
    }
    // content counts from byte 16, so the tail is cut before the header is removed. A chunk of 112
    // bytes with 5 padding bytes leaves 96 - 32 - 1 - 5 = 58.
    plain.resize(16 + content);
    plain.erase(0, 16);
    return ResultContinue;
}

// The client role keeps the nonce of its OpenSecureChannel request for the
// keys of the answer.
void OpcUAConnectionProtocol::NoteClientNonce(std::string const& bytes)
{
    // Cleared first, so a request that cannot be decoded leaves no older nonce behind;
    // GenerateKeys then finds it too short for a policy that needs one.
    m_ClientNonce.clear();
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    try {
        OpcUANodeId encoding;
        // The encoding's node id precedes the request in the body and has to be read to reach it.
        encoding.LoadUAItem(in);
        OpcUAOpenSecureChannelRequest request;
        request.LoadUAItem(in);
        auto const& nonce = request.m_ClientNonce.GetBytes();
        m_ClientNonce.assign(nonce.begin(), nonce.end());
    } catch (CBinaryInput::EOFException const&) {
        // No keys can be made; the answer is refused.
    }
}

#include "OpcUAStructures.h"

#include "OpcUASecurityPolicy.h"
#include "OpcUAStatusCodes.h"

#include "CertificateAndKey.h"
#include "ZVSecureWString.h"

#include <openssl/crypto.h>

namespace {

// Wipes the plain text of a token whatever way its check ends.
struct OpcUATokenPlainText {
    std::string m_Bytes;
    ~OpcUATokenPlainText()
    {
        if (!m_Bytes.empty())
            OPENSSL_cleanse(m_Bytes.data(), m_Bytes.size());
    }
};

} // namespace

unsigned OpcUATypeUserNameIdentityToken::GetPassword(CertificateAndKey const* certificateAndKey,
                                                     OpcUAByteString const& serverNonce,
                                                     CZVSecureWString& password) const
{
    password.Clear();
    OpcUASecurityPolicy::AsymmetricEncryption encryption;
    // A token in plain text is refused: the password would have crossed the
    // network readable.
    if (certificateAndKey == nullptr || certificateAndKey->GetPrivateKey() == nullptr
        || !OpcUASecurityPolicy::EncryptionFromUri(m_EncryptionAlgorithm.GetString(), encryption)
        || m_Password.GetBytes().empty())
        return OpcUAStatusCode::Bad_IdentityTokenInvalid;
    auto const& cipher = m_Password.GetBytes();
    OpcUATokenPlainText plain;
    // A failed PKCS#1 v1.5 block decrypts to random bytes (see Decrypt), so
    // that failure shows only in the checks below, like any other.
    if (!OpcUASecurityPolicy::Decrypt(encryption, certificateAndKey->GetPrivateKey(), cipher.data(), cipher.size(),
                                      plain.m_Bytes))
        return OpcUAStatusCode::Bad_IdentityTokenInvalid;
    auto const* bytes = reinterpret_cast<unsigned char const*>(plain.m_Bytes.data());
    size_t const available = plain.m_Bytes.size();
    auto const& nonce = serverNonce.GetBytes();
    if (available < 4 || nonce.empty())
        return OpcUAStatusCode::Bad_IdentityTokenInvalid;
    size_t const length = size_t(bytes[0]) | size_t(bytes[1]) << 8 | size_t(bytes[2]) << 16 | size_t(bytes[3]) << 24;
    if (length > available - 4 || length < nonce.size())
        return OpcUAStatusCode::Bad_IdentityTokenInvalid;
    size_t const passwordLength = length - nonce.size();
    if (CRYPTO_memcmp(bytes + 4 + passwordLength, nonce.data(), nonce.size()) != 0)
        return OpcUAStatusCode::Bad_IdentityTokenInvalid;
    password.SetFromUtf8(bytes + 4, static_cast<unsigned>(passwordLength));
    return 0;
}

// SNMPv3 User-based Security Model: key localisation and the HMAC-96
// authentication codes (RFC 3414).
#include "CommProtocolSNMP.h"
#include "CopyDataToZVDataSink.h"
#include "PasswordMasterKey.h"
#include "ZVDataSink.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

// At 64 bytes a block this makes 16384 rounds of the loop in LocaliseKey. The total has to stay a
// multiple of HashBlock, because that loop only ever feeds whole blocks.
constexpr unsigned int PasswordHashBytes = 1048576;
// The input block size of both MD5 and SHA-1, and so the width of the HMAC pads; a digest with
// another block size could not simply be added to DigestOf.
constexpr unsigned int HashBlock = 64;

// Null stands for no authentication as well as for an unknown value; the callers test for it
// before they touch any key material.
EVP_MD const* DigestOf(SnmpV3AuthMethod method)
{
    switch (method) {
    case SnmpV3AuthMD5: return EVP_md5();
    case SnmpV3AuthSHA1: return EVP_sha1();
    default: return nullptr;
    }
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// HMAC over bytes fed one at a time (through a frame's CopyDataToDataSink),
// buffered so the digest sees whole runs.
class HmacSink : public ZVDataSink {
public:
    // The key is padded with zeros to a full block through the initialiser of m_Key. The copy has
    // no bound of its own, so keyLength must not exceed HashBlock; CalculateSecurityParams checks
    // that first. A failed digest set-up is not reported here but kept in m_bOk, which makes
    // Finish return false.
    HmacSink(EVP_MD const* md, unsigned char const* key, unsigned int keyLength) : m_pMd(md), m_Inner(EVP_MD_CTX_new())
    {
        unsigned char pad[HashBlock] = {};
        if (keyLength != 0)
            std::memcpy(m_Key, key, keyLength);
        for (unsigned int i = 0; i < HashBlock; ++i)
            pad[i] = m_Key[i] ^ 0x36;
        m_bOk = m_Inner && EVP_DigestInit_ex(m_Inner.get(), md, nullptr) == 1 &&
                EVP_DigestUpdate(m_Inner.get(), pad, HashBlock) == 1;
        ZVRandomGenerator::ClearMemory(pad, sizeof pad);
    }
    ~HmacSink() { ZVRandomGenerator::ClearMemory(m_Key, sizeof m_Key); }

    void AddByte(unsigned char byte) override
    {
        // Flushing as soon as the buffer is full keeps m_Buffered below 512 on entry, so this
        // store stays in bounds.
        m_Buffer[m_Buffered++] = byte;
        if (m_Buffered == sizeof m_Buffer)
            Flush();
    }

    // The first 12 bytes of H(K ^ opad | H(K ^ ipad | message)).
    bool Finish(unsigned char* code)
    {
        // The last partial run is still in the buffer and has to reach the inner digest before it
        // is finalised. Finish can be used once only, since it ends the inner context.
        Flush();
        unsigned char inner[EVP_MAX_MD_SIZE];
        unsigned int innerLength = 0;
        unsigned char pad[HashBlock];
        for (unsigned int i = 0; i < HashBlock; ++i)
            pad[i] = m_Key[i] ^ 0x5C;
        MdCtx outer(EVP_MD_CTX_new());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        // The chain stops at the first failure, starting with one remembered from the constructor
        // or a flush. The digest is 16 bytes for MD5 and 20 for SHA-1, of which the first 12 are
        // kept; code is left unwritten unless every step succeeded.
        bool const ok = m_bOk && EVP_DigestFinal_ex(m_Inner.get(), inner, &innerLength) == 1 && outer &&
                        EVP_DigestInit_ex(outer.get(), m_pMd, nullptr) == 1 &&
                        EVP_DigestUpdate(outer.get(), pad, HashBlock) == 1 &&
                        EVP_DigestUpdate(outer.get(), inner, innerLength) == 1 &&
                        EVP_DigestFinal_ex(outer.get(), digest, &digestLength) == 1 &&
                        digestLength >= CommProtocolSNMP::AuthParamsLength;
        if (ok)
            std::memcpy(code, digest, CommProtocolSNMP::AuthParamsLength);
        ZVRandomGenerator::ClearMemory(pad, sizeof pad);
        ZVRandomGenerator::ClearMemory(inner, sizeof inner);
        ZVRandomGenerator::ClearMemory(digest, sizeof digest);
        return ok;
    }

private:
    void Flush()
    {
        if (m_Buffered != 0 && m_bOk)
            m_bOk = EVP_DigestUpdate(m_Inner.get(), m_Buffer, m_Buffered) == 1;
        // Reset even after a failure, when the bytes are dropped, so that AddByte can go on
        // without running over the buffer.
        m_Buffered = 0;
    }

    EVP_MD const* m_pMd;
    MdCtx m_Inner;
    bool m_bOk = false;
    unsigned char m_Key[HashBlock] = {};
    unsigned char m_Buffer[512];
    unsigned int m_Buffered = 0;
};

// Shared body of the two public CalculateAuthKey functions, which differ only in the method. The
// clear password exists only in the local secure string while LocaliseKey runs.
unsigned int CalculateAuthKey(SnmpV3AuthMethod method, unsigned char const* engineId, unsigned int engineIdLength,
                              PasswordMasterKey const* masterKey, PasswordValue const& password, unsigned char* key)
{
    if (masterKey == nullptr || password.IsEmpty())
        return 0;
    CZVSecureWString clear;
    if (password.GetPassword(*masterKey, clear) != PasswordValue::PasswordOK)
        return 0;
    return CommProtocolSNMP::LocaliseKey(method, reinterpret_cast<unsigned char const*>(clear.Get()), clear.Length(),
                                         engineId, engineIdLength, key);
}

} // namespace

unsigned int CommProtocolSNMP::LocaliseKey(SnmpV3AuthMethod method, unsigned char const* password,
                                           unsigned int passwordLength, unsigned char const* engineId,
                                           unsigned int engineIdLength, unsigned char* key)
{
    EVP_MD const* md = DigestOf(method);
    // The length test also protects the loop below, which reads password[0] before it looks at the
    // length.
    if (md == nullptr || passwordLength == 0)
        return 0;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        return 0;
    // Ku: the digest of 1 MB of the password repeated, fed in 64-byte blocks.
    unsigned char block[HashBlock];
    unsigned char ku[EVP_MAX_MD_SIZE];
    unsigned int kuLength = 0;
    unsigned int index = 0;
    bool ok = EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (unsigned int count = 0; ok && count < PasswordHashBytes; count += HashBlock) {
        for (unsigned int i = 0; i < HashBlock; ++i) {
            block[i] = password[index++];
            // The index carries over from block to block, so the password repeats without a seam.
            // With 5 characters the first block ends after password[3], and the second begins with
            // password[4].
            if (index == passwordLength)
                index = 0;
        }
        ok = EVP_DigestUpdate(ctx.get(), block, HashBlock) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(ctx.get(), ku, &kuLength) == 1;
    ZVRandomGenerator::ClearMemory(block, sizeof block);
    // Localised: H(Ku | engine ID | Ku).
    unsigned char localised[EVP_MAX_MD_SIZE];
    unsigned int localisedLength = 0;
    // The same context is initialised again for the second hash. An empty engine ID is skipped, so
    // engineId may be null when its length is 0. The final length check keeps the result within
    // the 20 bytes a caller's key buffer must offer.
    ok = ok && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 && EVP_DigestUpdate(ctx.get(), ku, kuLength) == 1 &&
         (engineIdLength == 0 || EVP_DigestUpdate(ctx.get(), engineId, engineIdLength) == 1) &&
         EVP_DigestUpdate(ctx.get(), ku, kuLength) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), localised, &localisedLength) == 1 && localisedLength <= MaxAuthKeyLength;
    ZVRandomGenerator::ClearMemory(ku, sizeof ku);
    // On failure key is not written, and the 0 returned is the only sign of it.
    if (!ok) {
        ZVRandomGenerator::ClearMemory(localised, sizeof localised);
        return 0;
    }
    std::memcpy(key, localised, localisedLength);
    ZVRandomGenerator::ClearMemory(localised, sizeof localised);
    return localisedLength;
}

unsigned int CommProtocolSNMP::CalculateAuthKeyMD5(unsigned char const* engineId, unsigned int engineIdLength,
                                                   PasswordMasterKey const* masterKey, PasswordValue const& password,
                                                   unsigned char* key)
{
    return CalculateAuthKey(SnmpV3AuthMD5, engineId, engineIdLength, masterKey, password, key);
}

unsigned int CommProtocolSNMP::CalculateAuthKeySHA1(unsigned char const* engineId, unsigned int engineIdLength,
                                                    PasswordMasterKey const* masterKey, PasswordValue const& password,
                                                    unsigned char* key)
{
    return CalculateAuthKey(SnmpV3AuthSHA1, engineId, engineIdLength, masterKey, password, key);
}

bool CommProtocolSNMP::CalculateSecurityParams(SnmpV3AuthMethod method, unsigned char const* key,
                                               unsigned int keyLength, CopyDataToZVDataSink const& message,
                                               unsigned int length, unsigned int fieldOffset, unsigned char* code)
{
    EVP_MD const* md = DigestOf(method);
    // The order matters: once fieldOffset is known not to exceed length, the subtraction cannot
    // wrap. For a length of 100, offset 88 is the last one accepted; 90 leaves only 10 bytes and
    // is refused.
    if (md == nullptr || keyLength > HashBlock || fieldOffset > length || length - fieldOffset < AuthParamsLength)
        return false;
    HmacSink sink(md, key, keyLength);
    // The message is fed in three parts so that the field counts as zeros without being changed in
    // the frame. The result is therefore the same whether the field is still blank or already
    // holds a code. With length 100 and offset 40, bytes 0 to 39 go in, then 12 zeros, then the 48
    // bytes from 52.
    message.CopyDataToDataSink(0, fieldOffset, &sink);
    for (unsigned int i = 0; i < AuthParamsLength; ++i)
        sink.AddByte(0);
    unsigned int const after = fieldOffset + AuthParamsLength;
    message.CopyDataToDataSink(after, length - after, &sink);
    return sink.Finish(code);
}

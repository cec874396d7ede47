/*
 * Keeps a password encrypted under a PasswordMasterKey, with an optional IV of its own, and
 * converts it to and from Base64 text and a binary record. SetPassword encrypts the marker, the
 * UTF-8 text and a CRC-16 of that text; GetPassword decrypts and checks the same layout, so the
 * two must change together. Having no cipher text stands for the empty password and needs no key.
 * A value without an IV uses the key's own. Loading does not decrypt, so a wrong key or damaged
 * content shows up first in GetPassword.
 */
#include "PasswordValue.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Base64.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Crc16.h"
#include "PasswordMasterKey.h"
#include "TextOutput.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "InputBytesLeft.h"
#include "detail/CipherContext.h"
#include "detail/WipedBytes.h"

namespace {

// Base64 text into a new array as long as the text; false on bad text.
bool DecodeBase64(char const* text, size_t length, WipedBytes& bytes)
{
    if (length > INT32_MAX)
        return false;
    bytes.Allocate(static_cast<int32_t>(length));
    unsigned decoded = 0;
    if (length > 0 && !CBase64::DecodeBase64(text, static_cast<unsigned>(length), bytes.Data(),
                                             static_cast<unsigned>(length), decoded))
        return false;
    // Four characters give at most three bytes, so the length drops from the text's to the decoded
    // count.
    bytes.SetLength(static_cast<int32_t>(decoded));
    return true;
}

bool WriteInt32(CBinaryOutput& out, int32_t value)
{
    unsigned char data[4];
    // Lowest byte first whatever the host's byte order: 258 is written as 02 01 00 00.
    for (unsigned i = 0; i < 4; ++i)
        data[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    return out.Write(data, 4);
}

void DumpBytes(CTextOutput& out, char const* title, unsigned char const* data, int32_t length)
{
    out.Print("%s", title);
    for (int32_t i = 0; i < length; ++i)
        out.Print(" %02X", data[i]);
    out.PrintLine();
}

} // namespace

PasswordValue::PasswordValue() = default;

PasswordValue::PasswordValue(PasswordValue const& other)
{
    CopyFrom(other);
}

PasswordValue& PasswordValue::operator=(PasswordValue const& other)
{
    // Self-assignment must be skipped, because Clear would delete the source before it is copied.
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

PasswordValue::~PasswordValue()
{
    Clear();
}

// Expects empty members: it overwrites the pointers without freeing the old arrays, and leaves a
// pointer alone when the other value's length is zero.
void PasswordValue::CopyFrom(PasswordValue const& other)
{
    if (other.m_IVLength > 0) {
        m_pIV = new unsigned char[other.m_IVLength];
        std::memcpy(m_pIV, other.m_pIV, static_cast<size_t>(other.m_IVLength));
        m_IVLength = other.m_IVLength;
    }
    if (other.m_CipherTextLength > 0) {
        m_pCipherText = new unsigned char[other.m_CipherTextLength];
        std::memcpy(m_pCipherText, other.m_pCipherText, static_cast<size_t>(other.m_CipherTextLength));
        m_CipherTextLength = other.m_CipherTextLength;
    }
}

void PasswordValue::Clear()
{
    delete[] m_pIV;
    delete[] m_pCipherText;
    m_pIV = nullptr;
    m_IVLength = 0;
    m_pCipherText = nullptr;
    m_CipherTextLength = 0;
}

bool PasswordValue::SetPassword(PasswordMasterKey const& key, bool newIV, CZVSecureWString const& password)
{
    if (password.Empty()) {
        Clear();
        return true;
    }
    EVP_CIPHER const* cipher = key.GetCipher();
    if (cipher == nullptr)
        return false;

    WipedBytes iv;
    if (newIV) {
        iv.Allocate(EVP_CIPHER_iv_length(cipher));
        if (iv.Length() <= 0 || RAND_bytes(iv.Data(), iv.Length()) != 1)
            return false;
    }
    CipherContext context(key.GetEncryptCtx(iv.Data()));
    if (!context)
        return false;

    uint8_t* utf8 = nullptr;
    unsigned utf8Length = 0;
    password.GetAsUtf8(utf8, utf8Length);
    std::unique_ptr<uint8_t[]> ownedUtf8(utf8);
    auto wipeUtf8 = [&] {
        if (ownedUtf8)
            ZVRandomGenerator::ClearMemory(ownedUtf8.get(), utf8Length);
    };
    int const blockSize = EVP_CIPHER_CTX_block_size(context.get());
    // Keeps utf8Length + 4 + blockSize, computed below as a signed 32-bit size, from overflowing.
    if (utf8Length > static_cast<unsigned>(INT32_MAX - 4 - 2 * blockSize)) {
        wipeUtf8();
        return false;
    }

    CCrc16 crc(0xFFFF);
    crc.AddBytes(utf8, utf8Length);
    unsigned char const crcBytes[2] = {crc.GetHi(), crc.GetLo()};

    // Four bytes for marker and CRC plus room for padding: with 16-byte blocks a 12-byte text
    // makes 16 bytes of plain data, which padding extends to 32, exactly 12 + 4 + 16.
    WipedBytes cipherText(static_cast<int32_t>(utf8Length) + 4 + blockSize);
    int total = 0;
    int n = 0;
    // Each step writes behind the output of the earlier ones; total grows only on success, and ok
    // stops the remaining calls after a failure.
    bool ok = EVP_EncryptUpdate(context.get(), cipherText.Data(), &n, Marker, sizeof Marker) == 1;
    total += ok ? n : 0;
    ok = ok && EVP_EncryptUpdate(context.get(), cipherText.Data() + total, &n, utf8, static_cast<int>(utf8Length)) == 1;
    total += ok ? n : 0;
    ok = ok && EVP_EncryptUpdate(context.get(), cipherText.Data() + total, &n, crcBytes, sizeof crcBytes) == 1;
    total += ok ? n : 0;
    ok = ok && EVP_EncryptFinal_ex(context.get(), cipherText.Data() + total, &n) == 1;
    total += ok ? n : 0;
    wipeUtf8();
    if (!ok)
        return false;

    // The old value is replaced only now, so a failed encryption leaves it unchanged.
    Clear();
    m_IVLength = iv.Length();
    m_pIV = iv.Release();
    m_pCipherText = cipherText.Release();
    m_CipherTextLength = total;
    return true;
}

int PasswordValue::GetPassword(PasswordMasterKey const& key, CZVSecureWString& password) const
{
    password.Clear();
    if (m_CipherTextLength <= 0)
        return PasswordOK;
    EVP_CIPHER const* cipher = key.GetCipher();
    // OpenSSL reads the cipher's IV length from the value's IV.
    if (cipher == nullptr || (HasIV() && m_IVLength != EVP_CIPHER_iv_length(cipher)))
        return PasswordNoKey;
    CipherContext context(key.GetDecryptCtx(HasIV() ? m_pIV : nullptr));
    if (!context)
        return PasswordNoKey;

    int const blockSize = EVP_CIPHER_CTX_block_size(context.get());
    if (m_CipherTextLength > INT32_MAX - blockSize)
        return PasswordNotDecrypted;
    WipedBytes plain(m_CipherTextLength + blockSize);
    int updateLength = 0;
    int finalLength = 0;
    // A wrong key usually fails here on the padding; one that passes by chance is left to the
    // marker and CRC checks.
    if (EVP_DecryptUpdate(context.get(), plain.Data(), &updateLength, m_pCipherText, m_CipherTextLength) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.Data() + updateLength, &finalLength) != 1)
        return PasswordNotDecrypted;
    int const length = updateLength + finalLength;
    unsigned char const* bytes = plain.Data();
    if (length < 2 || bytes[0] != Marker[0] || bytes[1] != Marker[1])
        return PasswordBadMarker;
    if (length < 4)
        return PasswordBadCrc;
    // A length of 14 leaves 10 text bytes at index 2 to 11 and the CRC at 12 and 13; a length of 4
    // is an empty text.
    unsigned const textLength = static_cast<unsigned>(length - 4);
    CCrc16 crc(0xFFFF);
    crc.AddBytes(bytes + 2, textLength);
    if (bytes[length - 2] != crc.GetHi() || bytes[length - 1] != crc.GetLo())
        return PasswordBadCrc;
    password.SetFromUtf8(bytes + 2, textLength);
    return PasswordOK;
}

bool PasswordValue::SetFromBase64String(std::string const& text)
{
    // The value is cleared first, so malformed text leaves it empty rather than unchanged.
    Clear();
    if (text.empty())
        return true;
    WipedBytes iv;
    WipedBytes cipherText;
    if (text[0] != '#') {
        if (!DecodeBase64(text.data(), text.size(), cipherText))
            return false;
    } else {
        // The form is '#', the IV, a comma, then the cipher text. With '#' at index 0 the comma is
        // at 1 or later, so comma - 1 cannot wrap.
        size_t const comma = text.find(',');
        if (comma == std::string::npos)
            return false;
        if (!DecodeBase64(text.data() + 1, comma - 1, iv) ||
            !DecodeBase64(text.data() + comma + 1, text.size() - comma - 1, cipherText))
            return false;
    }
    // An IV without cipher text is dropped, and the result is the empty password.
    if (cipherText.Length() > 0) {
        m_IVLength = iv.Length();
        m_pIV = iv.Release();
        m_CipherTextLength = cipherText.Length();
        m_pCipherText = cipherText.Release();
    }
    return true;
}

void PasswordValue::ToBase64String(CTextOutput& out) const
{
    if (m_CipherTextLength <= 0)
        return;
    if (HasIV()) {
        out.Print("#");
        out.PrintBase64(m_pIV, static_cast<unsigned>(m_IVLength));
        out.Print(",");
    }
    out.PrintBase64(m_pCipherText, static_cast<unsigned>(m_CipherTextLength));
}

bool PasswordValue::SavePassword(CBinaryOutput& out) const
{
    // An empty value still makes a full record of two zero lengths, eight bytes, because
    // LoadPassword reads both lengths.
    return WriteInt32(out, m_IVLength) && (m_IVLength <= 0 || out.Write(m_pIV, static_cast<unsigned>(m_IVLength))) &&
           WriteInt32(out, m_CipherTextLength) &&
           (m_CipherTextLength <= 0 || out.Write(m_pCipherText, static_cast<unsigned>(m_CipherTextLength)));
}

void PasswordValue::LoadPassword(CBinaryInput& in)
{
    Clear();
    // Both arrays are read into locals first: if the second read throws, the value stays empty
    // instead of holding an IV alone.
    WipedBytes iv;
    WipedBytes cipherText;
    ReadLengthAndBytes(in, iv);
    ReadLengthAndBytes(in, cipherText);
    m_IVLength = iv.Length();
    m_pIV = iv.Release();
    m_CipherTextLength = cipherText.Length();
    m_pCipherText = cipherText.Release();
}

void PasswordValue::DumpPassword(CTextOutput& out) const
{
    if (HasIV())
        DumpBytes(out, "IV: ", m_pIV, m_IVLength);
    DumpBytes(out, "Password: ", m_pCipherText, m_CipherTextLength);
}

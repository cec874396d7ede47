#include "PasswordMasterKey.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryInputFile.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "DamagedFilePath.h"
#include "OpenSSLBase.h"
#include "StoredFileCheck.h"
#include "TextOutput.h"
#include "ZVFilePath.h"
#include "ZVRandomGenerator.h"
#include "ZVString.h"
#include "ZVTimestamp.h"
#include "InputBytesLeft.h"
#include "detail/WipedBytes.h"

namespace {

char const DefaultCipherName[] = "AES-256-CBC";
// Owner read and write only: the file holds the key to every stored password.
constexpr unsigned KeyFilePermissions = 0600;
// Bytes of the key's SHA-256 shown by DumpMasterKey.
constexpr unsigned FingerprintBytes = 8;

bool WriteLittleEndian(CBinaryOutput& out, uint32_t value, unsigned bytes)
{
    unsigned char data[4];
    for (unsigned i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>(value >> (8 * i));
    return out.Write(data, bytes);
}

bool WriteBytes(CBinaryOutput& out, void const* data, unsigned length)
{
    return length == 0 || out.Write(data, length);
}

} // namespace

PasswordMasterKey::PasswordMasterKey() = default;

PasswordMasterKey::~PasswordMasterKey()
{
    ClearMasterKey();
}

void PasswordMasterKey::ClearMasterKey()
{
    if (m_pName != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pName, m_NameLength + 1u);
        delete[] m_pName;
    }
    if (m_pKey != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pKey, static_cast<unsigned>(m_KeyLength));
        delete[] m_pKey;
    }
    if (m_pIV != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pIV, static_cast<unsigned>(m_IVLength));
        delete[] m_pIV;
    }
    m_NameLength = 0;
    m_pName = nullptr;
    m_pCipher = nullptr;
    m_KeyLength = 0;
    m_pKey = nullptr;
    m_IVLength = 0;
    m_pIV = nullptr;
}

unsigned PasswordMasterKey::InitialiseKeyInFolder(CZVFilePath const& folder, KeyFileReport* report)
{
    KeyFileReport ignored;
    KeyFileReport& out = report != nullptr ? *report : ignored;
    out = KeyFileReport();
    unsigned result = 0;
    CZVFilePath path(folder);
    path.AppendFileName(KeyFileName);

    {
        CBinaryInputFile in(BinaryStringLengthNotAllowed);
        if (in.OpenBinaryFile(path)) {
            result |= KeyFileOpened;
            try {
                // A key file whose check value does not match, or that
                // holds more than its record, is damaged even when the
                // record parses: a changed bit of the key would otherwise
                // be taken as a key and no stored password would decrypt.
                unsigned contentLength = 0;
                StoredFileCheck::Result const check = StoredFileCheck::Check(in, contentLength);
                if (check == StoredFileCheck::Result::Damaged)
                    throw std::runtime_error("check value does not match");
                LoadMasterKey(in);
                if (!StoredFileCheck::ContentEnd(check, contentLength, in.Tell())) {
                    ClearMasterKey();
                    throw std::runtime_error("bytes after the key");
                }
                result |= KeyLoaded;
            } catch (std::exception const&) {
                if (in.GetLastError() != 0) {
                    // A read that failed is no damage: the file may be intact.
                    ClearMasterKey();
                    out.error = in.GetLastError();
                    return result | KeyFileUnreadable;
                }
                result |= KeyFileDamaged;
            }
            in.CloseFile();
        } else if (in.GetLastError() != ENOENT) {
            // The key is there (or cannot even be looked at, or a folder is
            // in its place) but this user cannot read it: it may well be
            // intact, so it is neither moved nor replaced.
            out.error = in.GetLastError();
            return result | KeyFileUnreadable;
        }
    }
    if (result & KeyLoaded) {
        // A key left readable by others (restored from a backup, copied by
        // hand) is made the owner's alone again.
        path.MakeOwnerOnly();
        return result;
    }

    // The passwords stored under the old key are lost for good if its file
    // is overwritten: a file that is there but could not be loaded is moved
    // aside, and when even that fails the new key is not written.
    bool mayWrite = true;
    if (path.FileExists()) {
        CZVFilePath aside;
        mayWrite = MoveDamagedFileAside(path, aside);
        out.aside = aside.GetPath();
        if (mayWrite)
            result |= KeyFileMovedAside;
        else
            out.error = path.GetLastError() != 0 ? path.GetLastError() : EEXIST;
    }

    if (!GenerateNew())
        return result;
    result |= KeyGenerated;
    if (!mayWrite)
        return result;

    BinaryOutputBuffer record(BinaryStringLengthNotAllowed);
    SaveMasterKey(record);
    StoredFileCheck::Append(record);
    std::unique_ptr<unsigned char[]> bytes(record.ToByteArray());
    unsigned const length = record.GetTotalDataSize();
    record.SecureClearBuffer();
    if (OpenSSLBase::SaveFileAtomically(path, bytes.get(), length, KeyFilePermissions, out.error) ==
        OpenSSLBase::SaveFileOK)
        result |= KeyFileWritten;
    ZVRandomGenerator::ClearMemory(bytes.get(), length);
    return result;
}

bool PasswordMasterKey::GenerateNew()
{
    return GenerateNew(EVP_get_cipherbyname(DefaultCipherName));
}

bool PasswordMasterKey::GenerateNew(evp_cipher_st const* cipher)
{
    ClearMasterKey();
    if (cipher == nullptr)
        return false;
    char const* name = OBJ_nid2sn(EVP_CIPHER_nid(cipher));
    int const keyLength = EVP_CIPHER_key_length(cipher);
    int const ivLength = EVP_CIPHER_iv_length(cipher);
    if (name == nullptr || keyLength <= 0 || ivLength < 0)
        return false;

    size_t const nameLength = std::strlen(name);
    m_NameLength = static_cast<uint16_t>(nameLength);
    m_pName = new char[nameLength + 1];
    std::memcpy(m_pName, name, nameLength + 1);
    m_pCipher = cipher;
    m_KeyLength = keyLength;
    m_pKey = new unsigned char[keyLength];
    m_IVLength = ivLength;
    m_pIV = ivLength > 0 ? new unsigned char[ivLength] : nullptr;
    if (RAND_bytes(m_pKey, keyLength) != 1 || (ivLength > 0 && RAND_bytes(m_pIV, ivLength) != 1)) {
        ClearMasterKey();
        return false;
    }
    return true;
}

bool PasswordMasterKey::SaveMasterKey(CBinaryOutput& out) const
{
    return WriteLittleEndian(out, RecordVersion, 2) && WriteLittleEndian(out, m_NameLength, 2) &&
           WriteBytes(out, m_pName, m_NameLength) &&
           WriteLittleEndian(out, static_cast<uint32_t>(m_KeyLength), 4) &&
           WriteBytes(out, m_pKey, static_cast<unsigned>(m_KeyLength)) &&
           WriteLittleEndian(out, static_cast<uint32_t>(m_IVLength), 4) &&
           WriteBytes(out, m_pIV, static_cast<unsigned>(m_IVLength));
}

void PasswordMasterKey::LoadMasterKey(CBinaryInput& in)
{
    ClearMasterKey();
    unsigned short version;
    in >> version;
    if (version != RecordVersion)
        throw std::invalid_argument("Invalid version");
    unsigned short nameLength;
    in >> nameLength;
    RequireInputBytes(in, nameLength);
    std::unique_ptr<char[]> name(new char[nameLength + 1u]);
    if (nameLength > 0)
        in.Read(name.get(), nameLength);
    name[nameLength] = '\0';
    WipedBytes key;
    ReadLengthAndBytes(in, key);
    WipedBytes iv;
    ReadLengthAndBytes(in, iv);

    // OpenSSL takes exactly the cipher's key and IV length from the arrays.
    EVP_CIPHER const* cipher = EVP_get_cipherbyname(name.get());
    if (cipher != nullptr &&
        (key.Length() != EVP_CIPHER_key_length(cipher) || iv.Length() != EVP_CIPHER_iv_length(cipher)))
        throw std::length_error("length out of bound");

    m_NameLength = nameLength;
    m_pName = name.release();
    m_pCipher = cipher;
    m_KeyLength = key.Length();
    m_pKey = key.Release();
    m_IVLength = iv.Length();
    m_pIV = iv.Release();
}

evp_cipher_ctx_st* PasswordMasterKey::GetCipherCtx(unsigned char const* iv, bool encrypt) const
{
    if (m_pCipher == nullptr || m_pKey == nullptr)
        return nullptr;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return nullptr;
    if (EVP_CipherInit_ex(context, m_pCipher, nullptr, m_pKey, iv != nullptr ? iv : m_pIV, encrypt ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return context;
}

evp_cipher_ctx_st* PasswordMasterKey::GetEncryptCtx(unsigned char const* iv) const
{
    return GetCipherCtx(iv, true);
}

evp_cipher_ctx_st* PasswordMasterKey::GetDecryptCtx(unsigned char const* iv) const
{
    return GetCipherCtx(iv, false);
}

void PasswordMasterKey::DumpMasterKey(CTextOutput& out) const
{
    out.PrintLine("MasterKey Cipher '%s'", m_pName != nullptr ? m_pName : "");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (m_pKey == nullptr ||
        EVP_Digest(m_pKey, static_cast<size_t>(m_KeyLength), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
        out.PrintLine("Key SHA-256: none");
        return;
    }
    out.Print("Key SHA-256:");
    for (unsigned i = 0; i < FingerprintBytes && i < digestLength; ++i)
        out.Print(" %02X", digest[i]);
    out.PrintLine();
}

#pragma once

// The installation's secure-field master key: a random AES-256-CBC key and
// default IV kept in "SecureFieldKey.zvdat" in a folder of the installation,
// under which every password of the configuration is stored (PasswordValue).
// Losing the key loses every stored password, so a key file that cannot be
// loaded is moved aside, never overwritten, and a new key file is written
// atomically, readable by its owner only.
//
// Written once at start-up and then only read: cipher contexts are made per
// call, so several threads may use one key at the same time.
#include "DamagedFilePath.h"
#include <cstdint>
#include <string>

#include "CommonModelExport.h"

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVFilePath;
struct evp_cipher_st;
struct evp_cipher_ctx_st;

class COMMON_MODEL_API PasswordMasterKey {
public:
    // Bits of the result of InitialiseKeyInFolder.
    enum InitialiseResult : unsigned {
        KeyFileOpened = 0x01,
        KeyLoaded = 0x02,
        KeyFileDamaged = 0x04,   // loading threw: the file is unusable
        KeyGenerated = 0x08,
        KeyFileWritten = 0x10,
        KeyFileUnreadable = 0x20, // there, but cannot be opened: no key is made
        KeyFileMovedAside = 0x40, // the damaged file was renamed (KeyFileReport::aside)
    };

    // What InitialiseKeyInFolder did with the file, for the caller's message.
    struct KeyFileReport {
        std::string aside;   // where a damaged file was moved (or was to be)
        int error = 0;       // system error of the open, move or write that failed
    };

    static constexpr char const* KeyFileName = "SecureFieldKey.zvdat";
    // Prefix of the name a damaged key file is moved to (a UTC time follows).
    static constexpr char const* DamagedKeyFileSuffix = DamagedFileSuffix;
    static constexpr unsigned short RecordVersion = 1;

    PasswordMasterKey();
    ~PasswordMasterKey();
    PasswordMasterKey(PasswordMasterKey const&) = delete;
    PasswordMasterKey& operator=(PasswordMasterKey const&) = delete;

    // Loads the key of the folder, or makes a new one and writes it (mode
    // 0600, atomically, the record followed by its check value,
    // StoredFileCheck). A key file that exists but cannot be opened or read
    // (a folder in its place among them) is left as it is and no key is
    // made (KeyFileUnreadable): a new key would lose every password stored
    // under the one in the file. A key file that is read but does not load,
    // or whose check value does not match (a file without one, of an older
    // build, must end with its record), is first renamed to
    // "SecureFieldKey.zvdat.bad-<UTC time>"; when that fails the new key is
    // only held in memory. Returns the InitialiseResult bits; report, when
    // given, says where the damaged file went and why an open, move or
    // write failed.
    unsigned InitialiseKeyInFolder(CZVFilePath const& folder, KeyFileReport* report = nullptr);
    // A new random key and IV for AES-256-CBC, or for the given cipher.
    // False, leaving no key, when the cipher is missing or the random source
    // fails.
    bool GenerateNew();
    bool GenerateNew(evp_cipher_st const* cipher);

    // The record: u16 version 1, u16 name length and the cipher's short name,
    // i32 key length and key, i32 IV length and IV.
    bool SaveMasterKey(CBinaryOutput& out) const;
    // Clears, then reads the record. Throws std::invalid_argument("Invalid
    // version") for a version other than 1, std::length_error("length out of
    // bound") for a negative length or, when the cipher is known, a key or IV
    // that is not its length, and the stream's end-of-data exception for a
    // length beyond the bytes left (before allocating). An unknown cipher
    // name loads and leaves the cipher null. After a throw there is no key.
    void LoadMasterKey(CBinaryInput& in);

    // The cipher; null when there is no usable key.
    evp_cipher_st const* GetCipher() const { return m_pCipher; }
    // A new cipher context (the caller frees it with EVP_CIPHER_CTX_free)
    // ready to encrypt or decrypt with the key and iv (the cipher's IV length)
    // or, when iv is null, the key's own IV. Null without a key or on failure.
    evp_cipher_ctx_st* GetEncryptCtx(unsigned char const* iv) const;
    evp_cipher_ctx_st* GetDecryptCtx(unsigned char const* iv) const;

    // Wipes and frees everything.
    void ClearMasterKey();
    // "MasterKey Cipher '<name>'" and a line with a short SHA-256
    // fingerprint of the key; the key and IV themselves are never printed.
    void DumpMasterKey(CTextOutput& out) const;

private:
    evp_cipher_ctx_st* GetCipherCtx(unsigned char const* iv, bool encrypt) const;

    uint16_t m_NameLength = 0;
    char* m_pName = nullptr;
    evp_cipher_st const* m_pCipher = nullptr;
    int32_t m_KeyLength = 0;
    unsigned char* m_pKey = nullptr;
    int32_t m_IVLength = 0;
    unsigned char* m_pIV = nullptr;
};

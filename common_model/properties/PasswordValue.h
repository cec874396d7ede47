#pragma once

// A password that the configuration keeps, encrypted under the installation's
// master key (PasswordMasterKey): a marker, the UTF-8 bytes of the password
// and their CRC-16/MODBUS (high byte first), encrypted with the master
// key's cipher, the master key and the value's own IV or, when it has none,
// the master key's IV. Stored as a record or as Base64 text; the clear text
// exists only while a caller decrypts it for use.
#include <cstdint>
#include <string>

#include "CommonModelExport.h"

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVSecureWString;
class PasswordMasterKey;

class COMMON_MODEL_API PasswordValue {
public:
    // Results of GetPassword.
    enum GetPasswordResult : int {
        PasswordOK = 0,
        PasswordNoKey = 1,       // the master key gives no decryption context
        PasswordNotDecrypted = 2, // bad padding: another key or damaged text
        PasswordBadMarker = 3,
        PasswordBadCrc = 4,
    };

    // The two bytes the plain text starts with.
    static constexpr unsigned char Marker[2] = {0x5A, 0xA5};

    PasswordValue();
    PasswordValue(PasswordValue const& other);
    PasswordValue& operator=(PasswordValue const& other);
    ~PasswordValue();

    // Encrypts the password; with newIV the value gets its own random IV.
    // True, the value empty, for an empty password. False, with the previous
    // value kept, when the master key gives no encryption context or a random
    // or cipher step fails.
    bool SetPassword(PasswordMasterKey const& key, bool newIV, CZVSecureWString const& password);
    // Clears password and decrypts into it; a GetPasswordResult. An IV that is
    // not the master cipher's IV length counts as no context (1).
    int GetPassword(PasswordMasterKey const& key, CZVSecureWString& password) const;

    // "#<IV Base64>,<cipher text Base64>", or the cipher text's Base64 alone
    // when there is no IV; empty for an empty value. False (value empty) when
    // the text cannot be decoded.
    bool SetFromBase64String(std::string const& text);
    void ToBase64String(CTextOutput& out) const;

    // i32 IV length and IV, i32 cipher-text length and cipher text.
    bool SavePassword(CBinaryOutput& out) const;
    // Clears, then reads the record. A negative length throws
    // std::length_error("length out of bound"); a length beyond the bytes
    // left throws the stream's end-of-data exception before allocating.
    // After a throw the value is empty.
    void LoadPassword(CBinaryInput& in);

    void Clear();
    bool IsEmpty() const { return m_CipherTextLength <= 0; }
    bool HasIV() const { return m_IVLength > 0; }
    // "IV: " and the IV bytes (when there is one), "Password: " and the
    // cipher-text bytes, as " %02X" each.
    void DumpPassword(CTextOutput& out) const;

private:
    void CopyFrom(PasswordValue const& other);

    int32_t m_IVLength = 0;
    unsigned char* m_pIV = nullptr;
    int32_t m_CipherTextLength = 0;
    unsigned char* m_pCipherText = nullptr;
};

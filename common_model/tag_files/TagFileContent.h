#pragma once

// The content of one file held by a tag (program source, listing, debug image,
// graphic page, report template, data file) and its serialised form, the
// tag-file envelope. The content is kept deflated (zlib format) from 32 bytes
// on, and encrypted with AES-256-CBC while it is protected by a password.
//
// Protection is an access gate, not secrecy from whoever holds the envelope:
// the content key travels inside the envelope and only a salted SHA-256 hash
// of the password is kept, so CheckPassword tells whether a password opens
// the content, while decoding and removing the protection need no password.
//
// Every operation keeps the object consistent: when an encryption step of
// OpenSSL fails the operation fails and the previous state stays, so
// protected content is never held in the clear while the object claims
// protection. An instance is used by one thread at a time.
#include <cstdint>
#include <string>

#include "BinaryStringLength.h"
#include "CommonModelExport.h"

class BinaryOutputBuffer;
class CBinaryInput;
class CBinaryOutput;
class CTextInput;
class CTextOutput;
class CZVSecureWString;
class ZVFileUnix;
struct evp_cipher_st;
struct evp_md_st;
struct z_stream_s;

class COMMON_MODEL_API TagFileContent {
public:
    // Flag bits of the stored form.
    static constexpr uint8_t FlagCompressed = 0x01; // the stored bytes are a zlib stream
    static constexpr uint8_t FlagEncrypted = 0x02;  // the stored bytes are encrypted
    // Content of this many bytes or more is deflated.
    static constexpr unsigned CompressThreshold = 32;
    // Piece size of compression input and output.
    static constexpr unsigned CompressChunkSize = 1024;
    // Length of the random salt put in front of the password when hashing.
    static constexpr unsigned SaltLength = 13;
    // The only envelope version.
    static constexpr unsigned short EnvelopeVersion = 1;

    TagFileContent();
    // Duplicates every array; cipher and digest are shared references.
    TagFileContent(TagFileContent const& other);
    TagFileContent& operator=(TagFileContent const& other);
    // Takes every array; the source is left empty and unprotected.
    TagFileContent(TagFileContent&& other) noexcept;
    TagFileContent& operator=(TagFileContent&& other) noexcept;
    // Frees (and wipes) every array.
    virtual ~TagFileContent();

    // --- content. Each SetNewContent keeps the protection and encrypts the
    // new content at once; if that fails it throws std::runtime_error and the
    // previous content stays. A zlib failure throws std::runtime_error too.
    void SetNewContent(unsigned char const* data, unsigned int size);
    // The text (the system's 8-bit strings hold UTF-8) as UTF-8 bytes.
    void SetNewContent(char const* text, unsigned int length);
    // The next size bytes of the input (its end-of-data exception passes on,
    // with the previous content kept).
    void SetNewContent(unsigned int size, CBinaryInput* input);
    // All bytes of the buffer; never compressed when noCompression is set.
    void SetNewContent(bool noCompression, BinaryOutputBuffer const* buffer);
    // Replaces everything, protection included, by the whole of an open file.
    // False, leaving the content empty, when the file cannot be read to the
    // size it had when it was opened (or is 4 GiB or larger).
    bool ReadFileContentFromRawFile(ZVFileUnix& file);

    bool IsEmpty() const { return m_ContentLength == 0; }
    unsigned int GetFileContentLength() const { return m_ContentLength; }
    uint8_t GetFlags() const { return m_Flags; }
    unsigned int GetStoredLength() const { return m_Stored.m_Length; }

    // A new input over the decoded content, owned by the caller; null when the
    // content cannot be decrypted. Unencrypted content is read in place: the
    // input is valid while this object lives unchanged. Corrupt compressed
    // data throws std::logic_error("ZLIB error") while reading.
    CBinaryInput* GetBinaryInput(BinaryStringLength mode) const;
    // A new text input over the decoded content (encoding from a byte-order
    // mark, UTF-8 without one), owned by the caller; null when the content
    // cannot be decrypted.
    CTextInput* GetTextInput() const;
    // The whole decoded text; false (text empty) when it cannot be decrypted.
    bool GetFileContentAsTextString(std::string& text) const;
    // True when the content decodes whole: it decrypts, and deflated content
    // inflates to exactly its length with a matching zlib check value. A
    // stored file that was damaged fails here rather than later, while its
    // tag reads it.
    bool DecodesWhole() const;

    // Frees everything, protection included.
    void ClearTagFileContent();
    // Frees the stored bytes, content length 0, compressed flag cleared;
    // the protection stays.
    void ClearContentOnly();

    // --- serialisation
    // The envelope: u16 version 1, u8 flags, varint content length, varint
    // stored length and the stored bytes, and when encrypted the key, IV,
    // salt and password hash, each as a varint length and its bytes.
    bool SaveFileContent(CBinaryOutput& out) const;
    // Clears, then reads an envelope. Throws std::invalid_argument("Invalid
    // version") for a version other than 1, std::length_error("length out of
    // bound") for a key, IV or hash that is not as long as AES-256-CBC and
    // SHA-256 need or for raw content whose two lengths differ, and the
    // stream's end-of-data exception for a length beyond the bytes left (before
    // allocating). After a throw the object is empty.
    void LoadFileContent(CBinaryInput& in);
    // Reads past one envelope (same version check).
    static void SkipFileContent(CBinaryInput& in);
    // The legacy form: u32 length and the decoded bytes. Throws
    // std::runtime_error, writing nothing, when the content cannot be
    // decrypted.
    void SaveFileContentLegacyMode(CBinaryOutput& out) const;
    // Clears everything, protection included, and reads the legacy form.
    void LoadFileContentLegacyMode(CBinaryInput& in);
    // "[", the envelope in Base64 lines of 48 bytes, "]".
    void ExportFileContent(CTextOutput& out) const;
    // The decoded bytes as lines of up to 64 bytes in upper-case hexadecimal,
    // each in single quotes; "''" when empty. Throws std::runtime_error when
    // the content cannot be decrypted.
    void ExportFileContentLegacyBinaryMode(BinaryStringLength mode, CTextOutput& out) const;
    // The decoded text as string literals of at most 128 code points, a line
    // end after each full one; "''" when empty. Throws std::runtime_error when
    // the content cannot be decrypted.
    void ExportFileContentLegacyTextMode(CTextOutput& out) const;

    // --- protection
    virtual bool IsPasswordProtected() const;
    // Protects unprotected content with a new random key and IV and a salted
    // hash of the password. False, nothing changed, on protected content or
    // when a random-number, digest or cipher step fails.
    virtual bool AddPasswordProtection(CZVSecureWString const& password);
    // True when the content is unprotected or the password opens it.
    virtual bool CheckPassword(CZVSecureWString const& password) const;
    // Decrypts the stored bytes (still deflated when they were) and drops the
    // protection; no password is needed. False, nothing changed, when the
    // content cannot be decrypted.
    virtual bool RemovePasswordProtection();
    // Makes this content open with the same password as other, under a new
    // key of its own; unprotected when other is. False when this content
    // cannot be decrypted or encrypted again (it is then unprotected and
    // holds its plain stored bytes).
    virtual bool CopyPasswordProtection(TagFileContent const& other);
    // Encrypts the plain stored bytes under the key and a fresh IV. True when
    // encrypted or when there is nothing to do (no cipher, already
    // encrypted); false, nothing changed, when a step fails.
    virtual bool ApplyEncryption();
    // SHA-256 of the salt and the UTF-8 bytes of the password into a new
    // array handed to the caller (delete[]). False (hash null) on failure.
    virtual bool GeneratePasswordHash(CZVSecureWString const& password, unsigned char*& hash,
                                      unsigned int& length) const;
    // Decrypts the stored bytes into a new array handed to the caller
    // (delete[]). False on failure, with nothing handed out.
    virtual bool DecryptContent(unsigned char** plain, unsigned int* length) const;

    // Sets the cipher to AES-256-CBC and the digest to SHA-256. False when
    // OpenSSL lacks either (both are then null).
    bool GetContentCipherAndPasswordHashAlgorithms();

private:
    // An owned byte array, wiped before it is freed or regrown.
    struct ByteArray {
        unsigned char* m_pData = nullptr;
        uint32_t m_Length = 0;
        uint32_t m_Capacity = 0;

        ByteArray() = default;
        ByteArray(ByteArray const&) = delete;
        ByteArray& operator=(ByteArray const&) = delete;
        ~ByteArray() { Free(); }

        void Free();
        void Assign(unsigned char const* data, uint32_t length);
        void Append(unsigned char const* data, uint32_t length);
        // Takes an array allocated with new[].
        void Adopt(unsigned char* data, uint32_t length);
        void Swap(ByteArray& other) noexcept;
    };

    // Builds the stored form of new content aside, then encrypts it when
    // protected and swaps it in; the object is unchanged when this throws.
    void BeginNewContent(unsigned int size, bool compress);
    void AddNewContent(unsigned char const* data, unsigned int size);
    void CommitNewContent();
    void AbandonNewContent();

    // Deflate into m_NewStored.
    void CompressBegin();
    void CompressChunk(unsigned char const* data, unsigned int size);
    void CompressEnd();
    void CompressAppendBlock(unsigned char const* block, unsigned int size);
    void CompressRun(int flush);

    // Encrypts plain under the key and a new random IV into cipherText and
    // iv; false on any failure, with nothing changed.
    bool EncryptBytes(ByteArray const& plain, ByteArray& cipherText, ByteArray& iv) const;
    bool HasValidKeyAndIV() const;
    void DropProtection();
    void CopyFrom(TagFileContent const& other);
    void MoveFrom(TagFileContent& other) noexcept;

    uint8_t m_Flags = 0;
    uint32_t m_ContentLength = 0;
    ByteArray m_Stored;
    evp_cipher_st const* m_pCipher = nullptr;
    evp_md_st const* m_pPasswordDigest = nullptr;
    ByteArray m_Key;
    ByteArray m_IV;
    ByteArray m_Salt;
    ByteArray m_PasswordHash;
    // Only while new content is being built.
    z_stream_s* m_pDeflate = nullptr;
    ByteArray m_NewStored;
    uint32_t m_NewContentLength = 0;
    uint8_t m_NewFlags = 0;
};

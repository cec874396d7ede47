#include "TagFileContent.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "BinaryInputData.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryInputZlibInflate.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "TextInputFromBinaryInput.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "ZVFileUnix.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "ZVUtf8.h"
#include "InputBytesLeft.h"
#include "detail/CipherContext.h"

namespace {

char const CipherName[] = "AES-256-CBC";
char const DigestName[] = "SHA256";

// The stream's 7-bit integer for the whole unsigned 32-bit range (the stream's
// own writer takes a signed int and cannot write lengths of 2 GiB and more).
bool WriteVarUInt(CBinaryOutput& out, uint32_t value)
{
    unsigned char bytes[5];
    unsigned n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<unsigned char>(value);
    return out.Write(bytes, n);
}

bool WriteCountedBytes(CBinaryOutput& out, unsigned char const* data, uint32_t length)
{
    return WriteVarUInt(out, length) && (length == 0 || out.Write(data, length));
}

void ThrowLengthOutOfBound()
{
    throw std::length_error("length out of bound");
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

} // namespace

// --- ByteArray

void TagFileContent::ByteArray::Free()
{
    if (m_pData != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pData, m_Capacity);
        delete[] m_pData;
    }
    m_pData = nullptr;
    m_Length = 0;
    m_Capacity = 0;
}

void TagFileContent::ByteArray::Assign(unsigned char const* data, uint32_t length)
{
    Free();
    Append(data, length);
}

void TagFileContent::ByteArray::Append(unsigned char const* data, uint32_t length)
{
    if (length == 0)
        return;
    if (length > UINT32_MAX - m_Length)
        throw std::length_error("length out of bound");
    if (m_Length + length > m_Capacity) {
        // Doubling keeps appending 1024-byte pieces linear; the old array is
        // wiped, as it may hold content of a protected file.
        uint64_t capacity = std::max<uint64_t>(uint64_t(m_Capacity) * 2, uint64_t(m_Length) + length);
        capacity = std::min<uint64_t>(capacity, UINT32_MAX);
        auto* grown = new unsigned char[capacity];
        if (m_Length > 0)
            std::memcpy(grown, m_pData, m_Length);
        uint32_t const used = m_Length;
        Free();
        m_pData = grown;
        m_Length = used;
        m_Capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(m_pData + m_Length, data, length);
    m_Length += length;
}

void TagFileContent::ByteArray::Adopt(unsigned char* data, uint32_t length)
{
    Free();
    m_pData = data;
    m_Length = length;
    m_Capacity = length;
}

void TagFileContent::ByteArray::Swap(ByteArray& other) noexcept
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_Length, other.m_Length);
    std::swap(m_Capacity, other.m_Capacity);
}

// --- construction

TagFileContent::TagFileContent() = default;

TagFileContent::TagFileContent(TagFileContent const& other)
{
    CopyFrom(other);
}

TagFileContent& TagFileContent::operator=(TagFileContent const& other)
{
    if (this != &other) {
        ClearTagFileContent();
        CopyFrom(other);
    }
    return *this;
}

TagFileContent::TagFileContent(TagFileContent&& other) noexcept
{
    MoveFrom(other);
}

TagFileContent& TagFileContent::operator=(TagFileContent&& other) noexcept
{
    if (this != &other) {
        ClearTagFileContent();
        MoveFrom(other);
    }
    return *this;
}

TagFileContent::~TagFileContent()
{
    ClearTagFileContent();
}

void TagFileContent::CopyFrom(TagFileContent const& other)
{
    m_Flags = other.m_Flags;
    m_ContentLength = other.m_ContentLength;
    m_Stored.Assign(other.m_Stored.m_pData, other.m_Stored.m_Length);
    m_pCipher = other.m_pCipher;
    m_pPasswordDigest = other.m_pPasswordDigest;
    m_Key.Assign(other.m_Key.m_pData, other.m_Key.m_Length);
    m_IV.Assign(other.m_IV.m_pData, other.m_IV.m_Length);
    m_Salt.Assign(other.m_Salt.m_pData, other.m_Salt.m_Length);
    m_PasswordHash.Assign(other.m_PasswordHash.m_pData, other.m_PasswordHash.m_Length);
}

void TagFileContent::MoveFrom(TagFileContent& other) noexcept
{
    m_Flags = other.m_Flags;
    m_ContentLength = other.m_ContentLength;
    m_Stored.Swap(other.m_Stored);
    m_pCipher = other.m_pCipher;
    m_pPasswordDigest = other.m_pPasswordDigest;
    m_Key.Swap(other.m_Key);
    m_IV.Swap(other.m_IV);
    m_Salt.Swap(other.m_Salt);
    m_PasswordHash.Swap(other.m_PasswordHash);
    other.ClearTagFileContent();
}

void TagFileContent::ClearTagFileContent()
{
    AbandonNewContent();
    m_Stored.Free();
    m_Flags = 0;
    m_ContentLength = 0;
    m_pCipher = nullptr;
    m_pPasswordDigest = nullptr;
    m_Key.Free();
    m_IV.Free();
    m_Salt.Free();
    m_PasswordHash.Free();
}

void TagFileContent::ClearContentOnly()
{
    m_Stored.Free();
    m_ContentLength = 0;
    m_Flags &= static_cast<uint8_t>(~FlagCompressed);
    if (m_Flags & FlagEncrypted) {
        // The empty content of a protected file is one block of cipher text;
        // should encrypting fail, it stays empty and in the clear, which
        // reveals nothing.
        m_Flags &= static_cast<uint8_t>(~FlagEncrypted);
        ApplyEncryption();
    }
}

// --- new content

void TagFileContent::BeginNewContent(unsigned int size, bool compress)
{
    AbandonNewContent();
    m_NewContentLength = size;
    m_NewFlags = compress ? FlagCompressed : 0;
    if (compress)
        CompressBegin();
}

void TagFileContent::AddNewContent(unsigned char const* data, unsigned int size)
{
    if (size == 0)
        return;
    if (m_pDeflate != nullptr)
        CompressChunk(data, size);
    else
        m_NewStored.Append(data, size);
}

void TagFileContent::CommitNewContent()
{
    if (m_pDeflate != nullptr)
        CompressEnd();
    if (IsPasswordProtected()) {
        ByteArray cipherText;
        ByteArray iv;
        if (!EncryptBytes(m_NewStored, cipherText, iv)) {
            AbandonNewContent();
            throw std::runtime_error("Tag file content could not be encrypted");
        }
        m_NewStored.Swap(cipherText);
        m_IV.Swap(iv);
        m_NewFlags |= FlagEncrypted;
    }
    m_Stored.Swap(m_NewStored);
    m_ContentLength = m_NewContentLength;
    m_Flags = m_NewFlags;
    AbandonNewContent();
}

void TagFileContent::AbandonNewContent()
{
    if (m_pDeflate != nullptr) {
        deflateEnd(m_pDeflate);
        delete m_pDeflate;
        m_pDeflate = nullptr;
    }
    m_NewStored.Free();
    m_NewContentLength = 0;
    m_NewFlags = 0;
}

void TagFileContent::CompressBegin()
{
    m_pDeflate = new z_stream{};
    if (deflateInit(m_pDeflate, Z_DEFAULT_COMPRESSION) != Z_OK) {
        delete m_pDeflate;
        m_pDeflate = nullptr;
        throw std::runtime_error("ZLIB error");
    }
}

void TagFileContent::CompressRun(int flush)
{
    unsigned char block[CompressChunkSize];
    int result;
    do {
        m_pDeflate->next_out = block;
        m_pDeflate->avail_out = sizeof block;
        result = deflate(m_pDeflate, flush);
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("ZLIB error");
        unsigned const produced = sizeof block - m_pDeflate->avail_out;
        if (produced > 0)
            CompressAppendBlock(block, produced);
    } while (m_pDeflate->avail_out == 0);
    if (flush == Z_FINISH && result != Z_STREAM_END)
        throw std::runtime_error("ZLIB error");
}

void TagFileContent::CompressChunk(unsigned char const* data, unsigned int size)
{
    m_pDeflate->next_in = const_cast<unsigned char*>(data);
    m_pDeflate->avail_in = size;
    CompressRun(Z_NO_FLUSH);
}

void TagFileContent::CompressEnd()
{
    m_pDeflate->next_in = nullptr;
    m_pDeflate->avail_in = 0;
    CompressRun(Z_FINISH);
    deflateEnd(m_pDeflate);
    delete m_pDeflate;
    m_pDeflate = nullptr;
}

void TagFileContent::CompressAppendBlock(unsigned char const* block, unsigned int size)
{
    m_NewStored.Append(block, size);
}

void TagFileContent::SetNewContent(unsigned char const* data, unsigned int size)
{
    try {
        BeginNewContent(size, size >= CompressThreshold);
        AddNewContent(data, size);
        CommitNewContent();
    } catch (...) {
        AbandonNewContent();
        throw;
    }
}

void TagFileContent::SetNewContent(char const* text, unsigned int length)
{
    unsigned const utf8Length = zv_utf8len_of_zvchar(text, length, UINT_MAX);
    std::unique_ptr<unsigned char[]> utf8(new unsigned char[utf8Length > 0 ? utf8Length : 1]);
    unsigned const copied = zv_utf8_from_zvchar(text, length, utf8.get(), utf8Length);
    SetNewContent(utf8.get(), copied);
}

void TagFileContent::SetNewContent(unsigned int size, CBinaryInput* input)
{
    try {
        BeginNewContent(size, size >= CompressThreshold);
        unsigned char piece[CompressChunkSize];
        unsigned left = size;
        while (left > 0) {
            unsigned const n = std::min<unsigned>(left, sizeof piece);
            input->Read(piece, n);
            AddNewContent(piece, n);
            left -= n;
        }
        CommitNewContent();
    } catch (...) {
        AbandonNewContent();
        throw;
    }
}

void TagFileContent::SetNewContent(bool noCompression, BinaryOutputBuffer const* buffer)
{
    unsigned const size = buffer != nullptr ? buffer->GetTotalDataSize() : 0;
    try {
        BeginNewContent(size, !noCompression && size >= CompressThreshold);
        if (buffer != nullptr) {
            buffer->BeginRead();
            unsigned char const* data;
            unsigned length;
            while (buffer->ReadNoCopy(data, length)) {
                AddNewContent(data, length);
                buffer->ReadAdvance(length);
            }
        }
        CommitNewContent();
    } catch (...) {
        AbandonNewContent();
        throw;
    }
}

bool TagFileContent::ReadFileContentFromRawFile(ZVFileUnix& file)
{
    ClearTagFileContent();
    unsigned long long const fileSize = file.GetFileSize();
    if (fileSize > UINT32_MAX)
        return false;
    auto const size = static_cast<uint32_t>(fileSize);
    try {
        BeginNewContent(size, size >= CompressThreshold);
        unsigned char piece[CompressChunkSize];
        uint32_t total = 0;
        while (total < size) {
            unsigned count = 0;
            if (!file.ReadBytes(piece, std::min<uint32_t>(size - total, sizeof piece), count) || count == 0)
                break;
            AddNewContent(piece, count);
            total += count;
        }
        if (total < size) {
            AbandonNewContent();
            return false;
        }
        CommitNewContent();
    } catch (...) {
        AbandonNewContent();
        throw;
    }
    return true;
}

// --- decoding

CBinaryInput* TagFileContent::GetBinaryInput(BinaryStringLength mode) const
{
    CBinaryInput* input;
    if (m_Flags & FlagEncrypted) {
        unsigned char* plain = nullptr;
        unsigned length = 0;
        if (!DecryptContent(&plain, &length))
            return nullptr;
        input = new BinaryInputData(mode, plain, length);
    } else {
        input = new BinaryInputFromReadOnlyData(mode, m_Stored.m_pData, m_Stored.m_Length);
    }
    if (m_Flags & FlagCompressed)
        input = new BinaryInputZlibInflate(mode, m_ContentLength, input);
    return input;
}

CTextInput* TagFileContent::GetTextInput() const
{
    std::unique_ptr<CBinaryInput> input(GetBinaryInput(BinaryStringLengthNotAllowed));
    if (!input)
        return nullptr;
    auto* text = new CTextInputFromBinaryInput(input.get(), true);
    input.release();
    return text;
}

bool TagFileContent::GetFileContentAsTextString(std::string& text) const
{
    text.clear();
    std::unique_ptr<CTextInput> input(GetTextInput());
    if (!input)
        return false;
    input->ReadAllInput(text);
    return true;
}

bool TagFileContent::DecodesWhole() const
{
    unsigned char const* stored = m_Stored.m_pData;
    unsigned storedLength = m_Stored.m_Length;
    unsigned char* plain = nullptr;
    if (m_Flags & FlagEncrypted) {
        if (!DecryptContent(&plain, &storedLength))
            return false;
        stored = plain;
    }
    bool whole = false;
    if (!(m_Flags & FlagCompressed)) {
        whole = storedLength == m_ContentLength;
    } else {
        z_stream zlib {};
        if (inflateInit(&zlib) == Z_OK) {
            zlib.next_in = const_cast<Bytef*>(stored);
            zlib.avail_in = storedLength;
            unsigned char out[4096];
            uint64_t produced = 0;
            int result = Z_OK;
            while (result == Z_OK && produced <= m_ContentLength) {
                zlib.next_out = out;
                zlib.avail_out = sizeof out;
                result = inflate(&zlib, Z_NO_FLUSH);
                produced += sizeof out - zlib.avail_out;
            }
            ZVRandomGenerator::ClearMemory(out, sizeof out);
            inflateEnd(&zlib);
            whole = result == Z_STREAM_END && produced == m_ContentLength;
        }
    }
    if (plain != nullptr) {
        ZVRandomGenerator::ClearMemory(plain, storedLength);
        delete[] plain;
    }
    return whole;
}

// --- envelope

bool TagFileContent::SaveFileContent(CBinaryOutput& out) const
{
    out << EnvelopeVersion << m_Flags;
    bool ok = WriteVarUInt(out, m_ContentLength) && WriteCountedBytes(out, m_Stored.m_pData, m_Stored.m_Length);
    if (ok && (m_Flags & FlagEncrypted)) {
        ok = WriteCountedBytes(out, m_Key.m_pData, m_Key.m_Length) &&
             WriteCountedBytes(out, m_IV.m_pData, m_IV.m_Length) &&
             WriteCountedBytes(out, m_Salt.m_pData, m_Salt.m_Length) &&
             WriteCountedBytes(out, m_PasswordHash.m_pData, m_PasswordHash.m_Length);
    }
    return ok;
}

namespace {

// A varint length and its bytes; the length is checked against the bytes
// left before anything is allocated.
void ReadCountedBytes(CBinaryInput& in, std::unique_ptr<unsigned char[]>& data, uint32_t& length)
{
    length = in.Read7BitEncodedInt();
    RequireInputBytes(in, length);
    data.reset(length > 0 ? new unsigned char[length] : nullptr);
    if (length > 0)
        in.Read(data.get(), length);
}

void SkipCountedBytes(CBinaryInput& in)
{
    uint32_t const length = in.Read7BitEncodedInt();
    RequireInputBytes(in, length);
    if (!in.SkipBytes(length))
        in.RaiseEOFException(length);
}

unsigned short ReadEnvelopeVersion(CBinaryInput& in)
{
    unsigned short version;
    in >> version;
    if (version != TagFileContent::EnvelopeVersion)
        throw std::invalid_argument("Invalid version");
    return version;
}

} // namespace

void TagFileContent::LoadFileContent(CBinaryInput& in)
{
    ClearTagFileContent();
    TagFileContent loaded;
    ReadEnvelopeVersion(in);
    in >> loaded.m_Flags;
    loaded.m_ContentLength = in.Read7BitEncodedInt();

    std::unique_ptr<unsigned char[]> data;
    uint32_t length;
    ReadCountedBytes(in, data, length);
    loaded.m_Stored.Adopt(data.release(), length);
    // Raw content is read in place: its two lengths must agree.
    if ((loaded.m_Flags & (FlagCompressed | FlagEncrypted)) == 0 && loaded.m_ContentLength != length)
        ThrowLengthOutOfBound();

    if (loaded.m_Flags & FlagEncrypted) {
        if (!loaded.GetContentCipherAndPasswordHashAlgorithms())
            throw std::runtime_error("AES-256-CBC or SHA-256 is not available");
        // OpenSSL reads exactly the cipher's key and IV length from the
        // arrays: anything else is refused here.
        ReadCountedBytes(in, data, length);
        loaded.m_Key.Adopt(data.release(), length);
        if (length != static_cast<uint32_t>(EVP_CIPHER_key_length(loaded.m_pCipher)))
            ThrowLengthOutOfBound();
        ReadCountedBytes(in, data, length);
        loaded.m_IV.Adopt(data.release(), length);
        if (length != static_cast<uint32_t>(EVP_CIPHER_iv_length(loaded.m_pCipher)))
            ThrowLengthOutOfBound();
        ReadCountedBytes(in, data, length);
        loaded.m_Salt.Adopt(data.release(), length);
        ReadCountedBytes(in, data, length);
        loaded.m_PasswordHash.Adopt(data.release(), length);
        if (length != static_cast<uint32_t>(EVP_MD_size(loaded.m_pPasswordDigest)))
            ThrowLengthOutOfBound();
    }
    *this = std::move(loaded);
}

void TagFileContent::SkipFileContent(CBinaryInput& in)
{
    ReadEnvelopeVersion(in);
    unsigned char flags;
    in >> flags;
    in.Read7BitEncodedInt();
    SkipCountedBytes(in);
    if (flags & FlagEncrypted)
        for (int i = 0; i < 4; ++i)
            SkipCountedBytes(in);
}

void TagFileContent::SaveFileContentLegacyMode(CBinaryOutput& out) const
{
    std::unique_ptr<CBinaryInput> input(GetBinaryInput(BinaryStringLengthNotAllowed));
    if (!input)
        throw std::runtime_error("Tag file content cannot be decrypted");
    unsigned const length = input->GetLength();
    out << length;
    out.ReadDataFromBinaryInput(length, *input);
}

void TagFileContent::LoadFileContentLegacyMode(CBinaryInput& in)
{
    ClearTagFileContent();
    unsigned int size;
    in >> size;
    RequireInputBytes(in, size);
    SetNewContent(size, &in);
}

void TagFileContent::ExportFileContent(CTextOutput& out) const
{
    out.Print("[");
    BinaryOutputToTextOutput text(BinaryStringLength7Bit, out, TextToBinaryBase64, true);
    SaveFileContent(text);
    text.FlushFinalOutput();
    out.Print("]");
}

void TagFileContent::ExportFileContentLegacyBinaryMode(BinaryStringLength mode, CTextOutput& out) const
{
    std::unique_ptr<CBinaryInput> input(GetBinaryInput(mode));
    if (!input)
        throw std::runtime_error("Tag file content cannot be decrypted");
    unsigned left = input->GetLength();
    if (left == 0) {
        out.Print("''");
        return;
    }
    unsigned char line[64];
    bool first = true;
    while (left > 0) {
        unsigned const n = std::min<unsigned>(left, sizeof line);
        input->Read(line, n);
        if (!first)
            out.PrintLine();
        first = false;
        out.Print("'");
        for (unsigned i = 0; i < n; ++i)
            out.Print("%02X", line[i]);
        out.Print("'");
        left -= n;
    }
}

void TagFileContent::ExportFileContentLegacyTextMode(CTextOutput& out) const
{
    std::unique_ptr<CTextInput> input(GetTextInput());
    if (!input)
        throw std::runtime_error("Tag file content cannot be decrypted");
    // Every code point as stored: CR and CR LF stay what they are.
    input->SetRawLineEnds(true);
    constexpr unsigned LiteralLength = 128;
    UnicodeCharacter literal[LiteralLength];
    unsigned n = 0;
    bool printed = false;
    UnicodeCharacter c;
    while (input->ReadCodePoint(c)) {
        literal[n++] = c;
        if (n == LiteralLength) {
            out.Print61131String(literal, n);
            out.PrintLine();
            n = 0;
            printed = true;
        }
    }
    if (n > 0)
        out.Print61131String(literal, n);
    else if (!printed)
        out.Print("''");
}

// --- protection

bool TagFileContent::IsPasswordProtected() const
{
    return m_pPasswordDigest != nullptr;
}

bool TagFileContent::GetContentCipherAndPasswordHashAlgorithms()
{
    m_pCipher = EVP_get_cipherbyname(CipherName);
    m_pPasswordDigest = EVP_get_digestbyname(DigestName);
    if (m_pCipher == nullptr || m_pPasswordDigest == nullptr) {
        m_pCipher = nullptr;
        m_pPasswordDigest = nullptr;
        return false;
    }
    return true;
}

bool TagFileContent::HasValidKeyAndIV() const
{
    return m_pCipher != nullptr && m_Key.m_Length == static_cast<uint32_t>(EVP_CIPHER_key_length(m_pCipher)) &&
           m_IV.m_Length == static_cast<uint32_t>(EVP_CIPHER_iv_length(m_pCipher));
}

bool TagFileContent::EncryptBytes(ByteArray const& plain, ByteArray& cipherText, ByteArray& iv) const
{
    if (!HasValidKeyAndIV())
        return false;
    int const ivLength = EVP_CIPHER_iv_length(m_pCipher);
    int const blockSize = EVP_CIPHER_block_size(m_pCipher);
    if (plain.m_Length > static_cast<uint32_t>(INT_MAX - blockSize))
        return false;

    // Every encryption uses a fresh IV.
    std::unique_ptr<unsigned char[]> newIV(new unsigned char[ivLength]);
    if (RAND_bytes(newIV.get(), ivLength) != 1)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), m_pCipher, nullptr, m_Key.m_pData, newIV.get()) != 1)
        return false;

    uint32_t const capacity = plain.m_Length + static_cast<uint32_t>(blockSize);
    auto* output = new unsigned char[capacity];
    static unsigned char const nothing = 0;
    int updateLength = 0;
    int finalLength = 0;
    if (EVP_EncryptUpdate(context.get(), output, &updateLength, plain.m_pData ? plain.m_pData : &nothing,
                          static_cast<int>(plain.m_Length)) != 1 ||
        EVP_EncryptFinal_ex(context.get(), output + updateLength, &finalLength) != 1) {
        ZVRandomGenerator::ClearMemory(output, capacity);
        delete[] output;
        return false;
    }
    cipherText.Adopt(output, static_cast<uint32_t>(updateLength + finalLength));
    cipherText.m_Capacity = capacity;
    iv.Adopt(newIV.release(), static_cast<uint32_t>(ivLength));
    return true;
}

bool TagFileContent::ApplyEncryption()
{
    if (m_pCipher == nullptr || (m_Flags & FlagEncrypted))
        return true;
    ByteArray cipherText;
    ByteArray iv;
    if (!EncryptBytes(m_Stored, cipherText, iv))
        return false;
    m_Stored.Swap(cipherText);
    m_IV.Swap(iv);
    m_Flags |= FlagEncrypted;
    return true;
}

bool TagFileContent::DecryptContent(unsigned char** plain, unsigned int* length) const
{
    *plain = nullptr;
    *length = 0;
    if (!HasValidKeyAndIV() || m_Stored.m_Length > static_cast<uint32_t>(INT_MAX - EVP_MAX_BLOCK_LENGTH))
        return false;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), m_pCipher, nullptr, m_Key.m_pData, m_IV.m_pData) != 1)
        return false;
    // Room for one block more than the input, as OpenSSL asks of the output.
    uint32_t const capacity = m_Stored.m_Length + static_cast<uint32_t>(EVP_CIPHER_block_size(m_pCipher));
    auto* output = new unsigned char[capacity];
    static unsigned char const nothing = 0;
    int updateLength = 0;
    int finalLength = 0;
    if (EVP_DecryptUpdate(context.get(), output, &updateLength, m_Stored.m_pData ? m_Stored.m_pData : &nothing,
                          static_cast<int>(m_Stored.m_Length)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), output + updateLength, &finalLength) != 1) {
        ZVRandomGenerator::ClearMemory(output, capacity);
        delete[] output;
        return false;
    }
    *plain = output;
    *length = static_cast<unsigned>(updateLength + finalLength);
    return true;
}

bool TagFileContent::GeneratePasswordHash(CZVSecureWString const& password, unsigned char*& hash,
                                          unsigned int& length) const
{
    hash = nullptr;
    length = 0;
    if (m_pPasswordDigest == nullptr)
        return false;
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), m_pPasswordDigest, nullptr) != 1 ||
        (m_Salt.m_Length > 0 && EVP_DigestUpdate(context.get(), m_Salt.m_pData, m_Salt.m_Length) != 1))
        return false;
    uint8_t* utf8 = nullptr;
    unsigned utf8Length = 0;
    password.GetAsUtf8(utf8, utf8Length);
    bool const added = utf8Length == 0 || EVP_DigestUpdate(context.get(), utf8, utf8Length) == 1;
    if (utf8 != nullptr) {
        ZVRandomGenerator::ClearMemory(utf8, utf8Length);
        delete[] utf8;
    }
    if (!added)
        return false;
    auto* digest = new unsigned char[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
        delete[] digest;
        return false;
    }
    hash = digest;
    length = digestLength;
    return true;
}

bool TagFileContent::AddPasswordProtection(CZVSecureWString const& password)
{
    if (IsPasswordProtected() || (m_Flags & FlagEncrypted))
        return false;
    if (!GetContentCipherAndPasswordHashAlgorithms())
        return false;
    auto fail = [this] {
        DropProtection();
        return false;
    };

    int const keyLength = EVP_CIPHER_key_length(m_pCipher);
    int const ivLength = EVP_CIPHER_iv_length(m_pCipher);
    std::unique_ptr<unsigned char[]> key(new unsigned char[keyLength]);
    std::unique_ptr<unsigned char[]> salt(new unsigned char[SaltLength]);
    if (RAND_bytes(key.get(), keyLength) != 1 || RAND_bytes(salt.get(), SaltLength) != 1)
        return fail();
    m_Key.Adopt(key.release(), static_cast<uint32_t>(keyLength));
    m_Salt.Adopt(salt.release(), SaltLength);
    // The IV array is filled by the encryption.
    m_IV.Adopt(new unsigned char[ivLength](), static_cast<uint32_t>(ivLength));

    unsigned char* hash = nullptr;
    unsigned hashLength = 0;
    if (!GeneratePasswordHash(password, hash, hashLength))
        return fail();
    m_PasswordHash.Adopt(hash, hashLength);
    if (!ApplyEncryption())
        return fail();
    return true;
}

bool TagFileContent::CheckPassword(CZVSecureWString const& password) const
{
    if (m_pPasswordDigest == nullptr)
        return true;
    unsigned char* hash = nullptr;
    unsigned length = 0;
    if (!GeneratePasswordHash(password, hash, length))
        return false;
    bool const match = length == m_PasswordHash.m_Length && length > 0 &&
                       CRYPTO_memcmp(hash, m_PasswordHash.m_pData, length) == 0;
    ZVRandomGenerator::ClearMemory(hash, length);
    delete[] hash;
    return match;
}

void TagFileContent::DropProtection()
{
    m_pCipher = nullptr;
    m_pPasswordDigest = nullptr;
    m_Key.Free();
    m_IV.Free();
    m_Salt.Free();
    m_PasswordHash.Free();
}

bool TagFileContent::RemovePasswordProtection()
{
    if (!IsPasswordProtected())
        return true;
    if (m_Flags & FlagEncrypted) {
        unsigned char* plain = nullptr;
        unsigned length = 0;
        if (!DecryptContent(&plain, &length))
            return false;
        m_Stored.Adopt(plain, length);
        m_Flags &= static_cast<uint8_t>(~FlagEncrypted);
    }
    DropProtection();
    return true;
}

bool TagFileContent::CopyPasswordProtection(TagFileContent const& other)
{
    if (&other == this)
        return true;
    if (!RemovePasswordProtection())
        return false;
    if (!other.IsPasswordProtected() || other.m_pCipher == nullptr)
        return true;

    m_pCipher = other.m_pCipher;
    m_pPasswordDigest = other.m_pPasswordDigest;
    // A key of its own: the other content's key never travels with this one.
    int const keyLength = EVP_CIPHER_key_length(m_pCipher);
    int const ivLength = EVP_CIPHER_iv_length(m_pCipher);
    std::unique_ptr<unsigned char[]> key(new unsigned char[keyLength]);
    if (RAND_bytes(key.get(), keyLength) != 1) {
        DropProtection();
        return false;
    }
    m_Key.Adopt(key.release(), static_cast<uint32_t>(keyLength));
    m_IV.Adopt(new unsigned char[ivLength](), static_cast<uint32_t>(ivLength));
    m_Salt.Assign(other.m_Salt.m_pData, other.m_Salt.m_Length);
    m_PasswordHash.Assign(other.m_PasswordHash.m_pData, other.m_PasswordHash.m_Length);
    if (!ApplyEncryption()) {
        DropProtection();
        return false;
    }
    return true;
}

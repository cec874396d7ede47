/*
 * Checks the container for a file's bytes, which keeps them raw or as a zlib stream, may encrypt
 * that form under a password, and writes itself as a self-describing envelope. Most tests go from
 * SetContent through Envelope to LoadEnvelope and Decoded. Parse reads the envelope without help
 * from the class, and Python and the openssl tool confirm the stored bytes from outside.
 * Compression comes before encryption, so reading undoes them in reverse. Failure tests also pin
 * what the object holds afterwards: some operations keep the old content, others leave it empty.
 */
#include "TagFileContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "TagFileTestSupport.h"
#include "TextInput.h"
#include "TextOutputString.h"
#include "ZVFileUnix.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

// A fixed seed gives the same bytes on every run. A shorter request with the same seed is a prefix
// of a longer one, and the data hardly compresses.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// Repeats one statement line and cuts at exactly n bytes, possibly inside a word. The repetition
// makes longer texts compress well, and the CR LF ends serve the text conversion check.
std::string TextOfLength(size_t n)
{
    std::string text;
    while (text.size() < n)
        text += "PROGRAM Main VAR x : INT; END_VAR x := x + 1; END_PROGRAM\r\n";
    return text.substr(0, n);
}

// The pointer and length are passed explicitly, so zero bytes inside the string are stored like
// any others.
void SetContent(TagFileContent& content, std::string const& bytes)
{
    content.SetNewContent(reinterpret_cast<unsigned char const*>(bytes.data()),
                          static_cast<unsigned>(bytes.size()));
}

std::string Envelope(TagFileContent const& content)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    EXPECT_TRUE(content.SaveFileContent(out));
    return BytesOf(out);
}

// Exceptions from the load pass through to the caller, so a damaged envelope here fails the test
// that uses it.
TagFileContent LoadEnvelope(std::string const& bytes)
{
    auto in = InputOver(bytes);
    TagFileContent content;
    content.LoadFileContent(in);
    return content;
}

// The decoded content, read through GetBinaryInput.
std::string Decoded(TagFileContent const& content)
{
    std::unique_ptr<CBinaryInput> in(content.GetBinaryInput(BinaryStringLengthNotAllowed));
    // The input is null when the content cannot be decrypted. The marker text makes a comparison
    // fail with a readable message instead of a crash.
    if (!in)
        return "<null>";
    std::string bytes(in->GetLength(), '\0');
    if (!bytes.empty())
        in->Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

// The fields of an envelope, parsed here independently of the class.
struct ParsedEnvelope {
    unsigned version = 0;
    // Bit 1 means compressed and bit 2 encrypted; only the latter announces the four protection
    // fields.
    unsigned flags = 0;
    // Length of the decoded bytes. It equals the stored length only for raw, unencrypted content.
    unsigned contentLength = 0;
    std::string stored, key, iv, salt, hash;
};

// Each byte carries 7 bits, lowest group first, and a set top bit means that more follow. The
// bytes 88 27 (hex) give 8 + 39 * 128 = 5000. Running off the end throws from at() instead of
// reading beyond the string.
unsigned ReadVarint(std::string const& bytes, size_t& at)
{
    unsigned value = 0;
    for (unsigned shift = 0;; shift += 7) {
        unsigned char const byte = static_cast<unsigned char>(bytes.at(at++));
        value |= unsigned(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

ParsedEnvelope Parse(std::string const& bytes)
{
    ParsedEnvelope e;
    size_t at = 0;
    // The version is 16 bits, low byte first; with the flags byte the fixed part is 3 bytes long.
    e.version = static_cast<unsigned char>(bytes.at(0)) | static_cast<unsigned char>(bytes.at(1)) << 8;
    e.flags = static_cast<unsigned char>(bytes.at(2));
    at = 3;
    e.contentLength = ReadVarint(bytes, at);
    // Reads a length and that many bytes, moving the shared position along, so the calls below
    // must follow the order of the fields in the envelope.
    auto counted = [&](std::string& field) {
        unsigned const n = ReadVarint(bytes, at);
        field = bytes.substr(at, n);
        at += n;
    };
    counted(e.stored);
    if (e.flags & 2) {
        counted(e.key);
        counted(e.iv);
        counted(e.salt);
        counted(e.hash);
    }
    // Catches bytes left over as well as a last field cut short: substr clips silently at the end,
    // but the position still advances by the full announced length.
    EXPECT_EQ(at, bytes.size());
    return e;
}

// Passes the stream through a file and reads the result from the binary standard output, so no
// line ends are changed on the way. Zlib's own checksum makes damaged data fail the command.
std::string PythonInflate(std::string const& zlibStream, ZVTestTempDir const& dir)
{
    ZVTestWriteFile(dir.File("stream.z"), zlibStream);
    std::string output;
    std::string const script =
        "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))";
    int const status = zvtest::RunCommand("/usr/bin/python3 -c \"" + script + "\" " + dir.File("stream.z"), output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

} // namespace

TEST(TagFileContent, EmptyContentIsFiveBytes)
{
    TagFileContent content;
    EXPECT_TRUE(content.IsEmpty());
    // Two version bytes, flags 0, content length 0 and stored length 0. The explicit 5 is needed
    // because the literal would otherwise end at its first zero byte.
    EXPECT_EQ(Envelope(content), std::string("\x01\x00\x00\x00\x00", 5));
    TagFileContent loaded = LoadEnvelope(Envelope(content));
    EXPECT_TRUE(loaded.IsEmpty());
    EXPECT_EQ(Decoded(loaded), "");
}

// Content below 32 bytes is stored as it is; from 32 bytes on it is a zlib
// stream, even when that is longer than the content. Python's zlib inflates
// what is stored.
TEST(TagFileContent, StoredFormByLength)
{
    ZVTestTempDir dir;
    struct Case {
        std::string content;
        unsigned flags;
    };
    // Lengths 31 and 32 sit on either side of the limit, each with repetitive and with random
    // bytes, to show that the length alone decides and not the gain.
    Case const cases[] = {
        {"", 0},
        {TextOfLength(31), 0},
        {RandomBytes(31, 1), 0},
        {RandomBytes(32, 2), TagFileContent::FlagCompressed},
        {TextOfLength(32), TagFileContent::FlagCompressed},
        {TextOfLength(5000), TagFileContent::FlagCompressed},
        {RandomBytes(3000, 3), TagFileContent::FlagCompressed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content.size());
        TagFileContent content;
        SetContent(content, c.content);
        EXPECT_EQ(content.GetFlags(), c.flags);
        EXPECT_EQ(content.GetFileContentLength(), c.content.size());
        ParsedEnvelope const e = Parse(Envelope(content));
        EXPECT_EQ(e.version, 1u);
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.contentLength, c.content.size());
        if (c.flags & TagFileContent::FlagCompressed) {
            EXPECT_EQ(PythonInflate(e.stored, dir), c.content);
            if (c.content.size() == 32) {
                // At 32 bytes the zlib header and checksum outweigh any saving, yet the stream is
                // kept.
                EXPECT_GT(e.stored.size(), 32u);
            }
        } else {
            EXPECT_EQ(e.stored, c.content);
        }
        EXPECT_EQ(Decoded(LoadEnvelope(Envelope(content))), c.content);
    }
}

TEST(TagFileContent, EveryWayOfSettingContentStoresTheSame)
{
    std::string const text = TextOfLength(2500);
    TagFileContent fromBytes;
    SetContent(fromBytes, text);

    TagFileContent fromText;
    fromText.SetNewContent(text.c_str(), static_cast<unsigned>(text.size()));

    // The extra bytes prove that only the requested length is taken and that the input is left
    // standing right behind it.
    std::string const prefixed = text + "trailing";
    auto in = InputOver(prefixed);
    TagFileContent fromInput;
    fromInput.SetNewContent(static_cast<unsigned>(text.size()), &in);
    EXPECT_EQ(in.Tell(), text.size());

    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.Write(text.data(), static_cast<unsigned>(text.size()));
    TagFileContent fromBuffer;
    // The first argument true asks for raw storage. With false the length rule applies, as for the
    // other setters.
    fromBuffer.SetNewContent(false, &buffer);
    TagFileContent uncompressed;
    uncompressed.SetNewContent(true, &buffer);

    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("source.st"), text);
    ZVFileUnix file;
    ASSERT_TRUE(file.OpenFileForRead(CZVFilePath(dir.File("source.st")), false));
    TagFileContent fromFile;
    EXPECT_TRUE(fromFile.ReadFileContentFromRawFile(file));

    for (TagFileContent const* c : {&fromBytes, &fromText, &fromInput, &fromBuffer, &fromFile}) {
        EXPECT_EQ(c->GetFlags(), TagFileContent::FlagCompressed);
        // Equal envelopes mean that the source of the bytes leaves no trace, neither in the flags
        // nor in the compressed stream.
        EXPECT_EQ(Envelope(*c), Envelope(fromBytes));
    }
    EXPECT_EQ(uncompressed.GetFlags(), 0);
    EXPECT_EQ(Decoded(uncompressed), text);

    // Read as text, line ends arrive as LF.
    std::string asText;
    EXPECT_TRUE(fromFile.GetFileContentAsTextString(asText));
    // The source uses CR LF throughout, so removing each CR gives the text with LF ends that the
    // conversion should return.
    std::string withoutCR = text;
    std::erase(withoutCR, '\r');
    EXPECT_EQ(asText, withoutCR);
}

// A short input keeps the previous content instead of half of the new one.
TEST(TagFileContent, ShortInputKeepsPreviousContent)
{
    TagFileContent content;
    SetContent(content, "previous");
    // Only 100 of the 200 bytes announced below are there. The new content must therefore be read
    // in full before the old one is given up.
    std::string const shortInput = TextOfLength(100);
    auto in = InputOver(shortInput);
    EXPECT_THROW(content.SetNewContent(200u, &in), CBinaryInput::EOFException);
    EXPECT_EQ(Decoded(content), "previous");
}

TEST(TagFileContent, VersionOtherThanOneIsRefused)
{
    std::string envelope("\x02\x00\x00\x00\x00", 5);
    auto in = InputOver(envelope);
    TagFileContent content;
    SetContent(content, "kept?");
    // Caught by hand rather than with EXPECT_THROW because the message is checked too.
    try {
        content.LoadFileContent(in);
        FAIL();
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Invalid version");
    }
    // Unlike SetNewContent with a short input, a failed envelope load does not keep the earlier
    // content. Skipping applies the same version check.
    EXPECT_TRUE(content.IsEmpty());
    auto skip = InputOver(envelope);
    EXPECT_THROW(TagFileContent::SkipFileContent(skip), std::invalid_argument);
}

// Damaged envelopes: every cut of a protected envelope, lengths beyond the
// data, and keys, IVs and hashes of the wrong size.
TEST(TagFileContent, DamagedEnvelopesThrowAndLeaveTheObjectEmpty)
{
    // Protected content gives an envelope with all fields present, so the cuts below reach each of
    // them.
    TagFileContent protectedContent;
    SetContent(protectedContent, TextOfLength(100));
    ASSERT_TRUE(protectedContent.AddPasswordProtection(CZVSecureWString("pw")));
    std::string const good = Envelope(protectedContent);

    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string const part = good.substr(0, cut);
        auto in = InputOver(part);
        TagFileContent content;
        // The object starts with content, so that being empty afterwards is an effect of the
        // failed load and not its initial state.
        SetContent(content, "x");
        EXPECT_THROW(content.LoadFileContent(in), CBinaryInput::EOFException);
        EXPECT_TRUE(content.IsEmpty());
        EXPECT_FALSE(content.IsPasswordProtected());
        auto skip = InputOver(part);
        EXPECT_THROW(TagFileContent::SkipFileContent(skip), CBinaryInput::EOFException);
    }

    ParsedEnvelope const e = Parse(good);
    auto build = [&](std::string const& key, std::string const& iv, std::string const& hash) {
        // Cuts off the protection fields, 97 bytes with their lengths: 33 for the key, 17 for the
        // IV, 14 for the salt and 33 for the hash. Everything up to the stored bytes remains.
        std::string bytes = good.substr(0, good.size() - (1 + e.key.size() + 1 + e.iv.size() + 1 + e.salt.size() +
                                                           1 + e.hash.size()));
        for (std::string const* field : {&key, &iv, &e.salt, &hash}) {
            // A single byte is a valid length only below 128, which holds for these fields of at
            // most 33 bytes.
            bytes += static_cast<char>(field->size());
            bytes += *field;
        }
        return bytes;
    };
    // Rebuilding with the original fields must reproduce the envelope; otherwise the cases below
    // could fail for the wrong reason.
    ASSERT_EQ(build(e.key, e.iv, e.hash), good);
    std::string const lengthCases[] = {
        build(e.key.substr(0, 16), e.iv, e.hash),
        build(e.key + "x", e.iv, e.hash),
        build(e.key, e.iv.substr(0, 8), e.hash),
        build(e.key, e.iv, e.hash.substr(0, 20)),
        // Raw content whose content length differs from its stored length.
        std::string("\x01\x00\x00\x05\x03" "abc", 8),
    };
    // All announced bytes are present in these cases, so it is the sizes themselves that are
    // refused, with length_error and not the end-of-data exception.
    for (std::string const& bytes : lengthCases) {
        auto in = InputOver(bytes);
        TagFileContent content;
        EXPECT_THROW(content.LoadFileContent(in), std::length_error);
    }

    // A stored length of 2^32 - 1 with three bytes behind it fails before
    // anything is allocated for it.
    std::string const huge("\x01\x00\x00\x00\xFF\xFF\xFF\xFF\x0F" "abc", 12);
    // The five bytes FF FF FF FF 0F are the stored length. It also disagrees with the content
    // length of 0, but the expected exception shows that the missing data is noticed first.
    auto in = InputOver(huge);
    TagFileContent content;
    EXPECT_THROW(content.LoadFileContent(in), CBinaryInput::EOFException);
}

TEST(TagFileContent, SkipReadsPastOneEnvelope)
{
    TagFileContent plain;
    SetContent(plain, TextOfLength(300));
    TagFileContent protectedContent;
    SetContent(protectedContent, "secret");
    ASSERT_TRUE(protectedContent.AddPasswordProtection(CZVSecureWString("pw")));
    // Two envelopes of different shape follow each other, one without and one with the protection
    // fields, so a skip that misjudges either ends up in the wrong place.
    std::string const bytes = Envelope(plain) + Envelope(protectedContent) + "end";
    auto in = InputOver(bytes);
    TagFileContent::SkipFileContent(in);
    TagFileContent::SkipFileContent(in);
    EXPECT_EQ(in.Tell(), bytes.size() - 3);
}

TEST(TagFileContent, LegacyFormCarriesDecodedBytes)
{
    std::string const text = TextOfLength(700);
    TagFileContent content;
    SetContent(content, text);
    // The old form has no room for protection: it is a 4-byte length, low byte first, and the
    // plain bytes. BC 02 00 00 is 0x2BC = 700.
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("secret")));
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    content.SaveFileContentLegacyMode(out);
    std::string const legacy = BytesOf(out);
    ASSERT_EQ(legacy.size(), 4 + text.size());
    EXPECT_EQ(legacy.substr(0, 4), std::string("\xBC\x02\x00\x00", 4));
    EXPECT_EQ(legacy.substr(4), text);

    auto in = InputOver(legacy);
    TagFileContent loaded;
    // Loading the old form replaces the content and also drops the target's protection, then
    // compresses the 700 bytes by the usual rule.
    SetContent(loaded, "other");
    ASSERT_TRUE(loaded.AddPasswordProtection(CZVSecureWString("x")));
    loaded.LoadFileContentLegacyMode(in);
    EXPECT_FALSE(loaded.IsPasswordProtected());
    EXPECT_EQ(loaded.GetFlags(), TagFileContent::FlagCompressed);
    EXPECT_EQ(Decoded(loaded), text);
}

// Content whose cipher text is damaged cannot be decoded: no input, no
// legacy form (nothing is written), no removal of the protection.
TEST(TagFileContent, UndecryptableContent)
{
    TagFileContent content;
    // These 17 bytes stay uncompressed and are padded to 32, two cipher blocks, so there is a
    // block before the last one to change.
    SetContent(content, "some program text");
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    std::string envelope = Envelope(content);
    ParsedEnvelope const e = Parse(envelope);
    // The cipher chains blocks: a byte changed in the block before the last
    // changes the same byte of the last plain block, here its padding length,
    // to a value no padding has (damage inside the last block itself leaves
    // a valid padding by chance about once in 256 runs).
    ASSERT_GE(e.stored.size(), 32u);
    // The stored bytes start at offset 5, after the version, the flags and two one-byte lengths,
    // which makes this 20, the last byte of the first block. The last padding byte turns from 0F
    // into 5A, which is 90 and more than a block of 16 can hold.
    size_t const paddingLengthByte = 3 + 1 + 1 + e.stored.size() - 1 - 16;
    envelope[paddingLengthByte] = static_cast<char>(envelope[paddingLengthByte] ^ 0x55);
    // Loading still works, because it checks the field sizes and does not decrypt.
    TagFileContent damaged = LoadEnvelope(envelope);

    EXPECT_EQ(std::unique_ptr<CBinaryInput>(damaged.GetBinaryInput(BinaryStringLength7Bit)), nullptr);
    EXPECT_EQ(std::unique_ptr<CTextInput>(damaged.GetTextInput()), nullptr);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    EXPECT_THROW(damaged.SaveFileContentLegacyMode(out), std::runtime_error);
    // Decoding has to succeed before the length is written, otherwise half a record would be left
    // in the output.
    EXPECT_EQ(out.GetTotalDataSize(), 0u);
    EXPECT_FALSE(damaged.RemovePasswordProtection());
    EXPECT_TRUE(damaged.IsPasswordProtected());
    // A failed removal changes nothing: content, key, IV and password hash are the same bytes as
    // before.
    EXPECT_EQ(Envelope(damaged), envelope);
}

TEST(TagFileContent, ExportAsBase64)
{
    TagFileContent empty;
    CTextOutputString text;
    empty.ExportFileContent(text);
    // The five bytes 01 00 00 00 00 of the empty envelope in Base64, between brackets.
    EXPECT_EQ(text.GetString(), "[AQAAAAA=]");

    // 60 raw bytes make a 65-byte envelope: one full line of 48 bytes, a
    // line end and the remaining 17.
    TagFileContent content;
    std::string const raw(TextOfLength(60));
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer.Write(raw.data(), 60);
    // Raw storage keeps the envelope size predictable: 5 bytes in front and 60 of content.
    // Compressed, the repetitive text could give another length.
    content.SetNewContent(true, &buffer);
    std::string const envelope = Envelope(content);
    ASSERT_EQ(envelope.size(), 65u);
    CTextOutputString lines;
    content.ExportFileContent(lines);
    std::string const& s = lines.GetString();
    ASSERT_EQ(s.front(), '[');
    ASSERT_EQ(s.back(), ']');
    size_t const lineEnd = s.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(lineEnd, 1u + 64u);
    // The remaining 17 bytes need six groups of four characters, the last one padded. The whole
    // text has 92 characters.
    EXPECT_EQ(s.size(), 1u + 64u + 2u + 24u + 1u);
}

TEST(TagFileContent, LegacyBinaryExport)
{
    struct Case {
        std::string content;
        std::string expected;
    };
    std::string const hundred(100, '\xAB');
    // The decoded bytes are written as upper case hexadecimal digits, two for each byte. Empty
    // content still gives one empty literal.
    Case const cases[] = {
        {"", "''"},
        {"\x01\x7F\xFE", "'017FFE'"},
    };
    // A literal holds at most 64 bytes, that is 128 digits, so 100 bytes split into 64 and 36 with
    // a line end between the literals.
    std::string hundredLines = "'";
    for (int i = 0; i < 64; ++i)
        hundredLines += "AB";
    hundredLines += "'\r\n'";
    for (int i = 0; i < 36; ++i)
        hundredLines += "AB";
    hundredLines += "'";

    for (Case const& c : cases) {
        TagFileContent content;
        SetContent(content, c.content);
        CTextOutputString out;
        content.ExportFileContentLegacyBinaryMode(BinaryStringLength7Bit, out);
        EXPECT_EQ(out.GetString(), c.expected);
    }
    TagFileContent content;
    SetContent(content, hundred);
    CTextOutputString out;
    content.ExportFileContentLegacyBinaryMode(BinaryStringLength7Bit, out);
    EXPECT_EQ(out.GetString(), hundredLines);
}

TEST(TagFileContent, LegacyTextExport)
{
    TagFileContent empty;
    CTextOutputString emptyOut;
    empty.ExportFileContentLegacyTextMode(emptyOut);
    EXPECT_EQ(emptyOut.GetString(), "''");

    TagFileContent small;
    // Covers each escape in one text: the quote becomes $', the dollar sign $$, and CR and LF
    // become $r and $n. Without doubling the dollar sign a reader would take "$5" for the start of
    // an escape.
    SetContent(small, "it's $5\r\n");
    CTextOutputString smallOut;
    small.ExportFileContentLegacyTextMode(smallOut);
    EXPECT_EQ(smallOut.GetString(), "'it$'s $$5$r$n'");

    // 300 code points: two full literals of 128, each followed by a line
    // end, then one of 44.
    std::string const text(300, 'x');
    TagFileContent content;
    SetContent(content, text);
    CTextOutputString out;
    content.ExportFileContentLegacyTextMode(out);
    // 128 + 128 + 44 = 300, and no line end follows the last literal.
    std::string const expected = "'" + std::string(128, 'x') + "'\r\n'" + std::string(128, 'x') + "'\r\n'" +
                                 std::string(44, 'x') + "'";
    EXPECT_EQ(out.GetString(), expected);
}

// --- protection

TEST(TagFileContentProtection, EmptyContentIsOneBlock)
{
    TagFileContent content;
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    EXPECT_TRUE(content.IsPasswordProtected());
    EXPECT_EQ(content.GetFlags(), TagFileContent::FlagEncrypted);
    // The padding adds at least one byte, and a full block of 16 when there is nothing to fill up,
    // so even empty content has cipher text.
    EXPECT_EQ(content.GetStoredLength(), 16u);
    EXPECT_EQ(Decoded(content), "");
    ParsedEnvelope const e = Parse(Envelope(content));
    // AES-256 takes a key of 32 bytes and an IV of 16, and a SHA-256 hash has 32. The salt is 13
    // bytes long.
    EXPECT_EQ(e.key.size(), 32u);
    EXPECT_EQ(e.iv.size(), 16u);
    EXPECT_EQ(e.salt.size(), 13u);
    EXPECT_EQ(e.hash.size(), 32u);
}

TEST(TagFileContentProtection, SaveLoadSaveIsIdenticalAndNewContentChangesTheIV)
{
    TagFileContent content;
    SetContent(content, TextOfLength(400));
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    std::string const first = Envelope(content);
    TagFileContent loaded = LoadEnvelope(first);
    EXPECT_TRUE(loaded.IsPasswordProtected());
    // Saving writes the stored cipher text as it is. Encrypting anew on each save would change the
    // IV and with it the envelope.
    EXPECT_EQ(Envelope(loaded), first);
    EXPECT_EQ(Decoded(loaded), TextOfLength(400));

    TagFileContent copy(loaded);
    EXPECT_EQ(Envelope(copy), first);

    loaded.SetNewContent(reinterpret_cast<unsigned char const*>("new"), 3);
    ParsedEnvelope const before = Parse(first);
    ParsedEnvelope const after = Parse(Envelope(loaded));
    EXPECT_TRUE(loaded.IsPasswordProtected());
    // Three bytes are below the compression limit, so the compressed flag of the earlier 400 bytes
    // must disappear while the encryption stays.
    EXPECT_EQ(after.flags, TagFileContent::FlagEncrypted);
    // In CBC mode, reusing key and IV would let two contents with the same beginning start with
    // the same cipher blocks, so each new content gets a fresh IV.
    EXPECT_NE(after.iv, before.iv);
    EXPECT_EQ(after.key, before.key);
    EXPECT_EQ(after.hash, before.hash);
    EXPECT_EQ(Decoded(loaded), "new");
    // Salt and hash belong to the protection and not to the content, so the password outlives the
    // exchange.
    EXPECT_TRUE(loaded.CheckPassword(CZVSecureWString("pw")));
}

TEST(TagFileContentProtection, CheckPassword)
{
    TagFileContent unprotected;
    SetContent(unprotected, "abc");
    TagFileContent protectedContent;
    SetContent(protectedContent, "abc");
    ASSERT_TRUE(protectedContent.AddPasswordProtection(CZVSecureWString("Secret1")));
    struct Case {
        TagFileContent const* content;
        char const* password;
        bool expected;
    };
    // Without protection any password is accepted, even an empty one. With it the match is exact:
    // a prefix, a longer text and a different case all fail.
    Case const cases[] = {
        {&unprotected, "anything", true},
        {&unprotected, "", true},
        {&protectedContent, "Secret1", true},
        {&protectedContent, "Secret", false},
        {&protectedContent, "Secret12", false},
        {&protectedContent, "secret1", false},
        {&protectedContent, "", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.content->CheckPassword(CZVSecureWString(c.password)), c.expected) << c.password;
}

TEST(TagFileContentProtection, RemoveKeepsTheCompression)
{
    std::string const text = TextOfLength(900);
    TagFileContent content;
    SetContent(content, text);
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    EXPECT_EQ(content.GetFlags(), TagFileContent::FlagCompressed | TagFileContent::FlagEncrypted);
    // Removal asks for no password, since the object holds the key itself. Callers that want a
    // check have to call CheckPassword first.
    ASSERT_TRUE(content.RemovePasswordProtection());
    EXPECT_FALSE(content.IsPasswordProtected());
    EXPECT_EQ(content.GetFlags(), TagFileContent::FlagCompressed);
    EXPECT_EQ(Decoded(content), text);
    // Only the encryption is taken off; the zlib stream underneath remains, and the envelope no
    // longer carries the protection fields.
    EXPECT_EQ(Parse(Envelope(content)).flags, TagFileContent::FlagCompressed);
    EXPECT_TRUE(content.CheckPassword(CZVSecureWString("whatever")));
    EXPECT_TRUE(content.AddPasswordProtection(CZVSecureWString("again")));
    // Content that is already protected refuses a second password and keeps the first. Changing it
    // takes a removal followed by a new protection.
    EXPECT_FALSE(content.AddPasswordProtection(CZVSecureWString("twice")));
    EXPECT_TRUE(content.CheckPassword(CZVSecureWString("again")));
}

TEST(TagFileContentProtection, CopyPasswordProtection)
{
    TagFileContent source;
    SetContent(source, "source code");
    ASSERT_TRUE(source.AddPasswordProtection(CZVSecureWString("shared")));

    TagFileContent listing;
    SetContent(listing, TextOfLength(200));
    // Works from the source object alone, without knowing the password: the target then answers to
    // the same password while its own content stays.
    ASSERT_TRUE(listing.CopyPasswordProtection(source));
    EXPECT_TRUE(listing.IsPasswordProtected());
    EXPECT_TRUE(listing.CheckPassword(CZVSecureWString("shared")));
    EXPECT_FALSE(listing.CheckPassword(CZVSecureWString("other")));
    EXPECT_EQ(Decoded(listing), TextOfLength(200));
    // The password check is shared, but the key is made anew for each object.
    EXPECT_NE(Parse(Envelope(listing)).key, Parse(Envelope(source)).key);

    // From unprotected content the target ends unprotected, whatever it was.
    TagFileContent open;
    SetContent(open, "open");
    // The copy works in both directions: an unprotected source makes the target decrypt its
    // content and fall back to the compressed form.
    ASSERT_TRUE(listing.CopyPasswordProtection(open));
    EXPECT_FALSE(listing.IsPasswordProtected());
    EXPECT_EQ(Decoded(listing), TextOfLength(200));
    EXPECT_EQ(Parse(Envelope(listing)).flags, TagFileContent::FlagCompressed);
}

TEST(TagFileContentProtection, MoveLeavesTheSourceEmpty)
{
    TagFileContent content;
    SetContent(content, "abc");
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    TagFileContent target;
    target = std::move(content);
    EXPECT_TRUE(target.IsPasswordProtected());
    EXPECT_EQ(Decoded(target), "abc");
    // The language promises little about a moved-from object, but this class guarantees one that
    // is empty and unprotected. A flag left behind would claim protection for content without a
    // key.
    EXPECT_FALSE(content.IsPasswordProtected()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(content.IsEmpty());
}

// The openssl tool decrypts the stored bytes with the envelope's key and IV
// to the zlib stream, and hashes salt and password to the stored hash.
TEST(TagFileContentProtection, OpenSSLToolAgrees)
{
    if (!zvtest::HaveTool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    ZVTestTempDir dir;
    std::string const text = TextOfLength(1500);
    // The password contains an umlaut as two UTF-8 bytes, so the hash below also fixes the
    // encoding that goes into it.
    std::string const password = "p\xC3\xA4ss word";
    TagFileContent content;
    SetContent(content, text);
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString(password)));
    ParsedEnvelope const e = Parse(Envelope(content));

    ZVTestWriteFile(dir.File("stored.bin"), e.stored);
    std::string output;
    // -K and -iv hand over the raw values in hexadecimal, so the tool derives nothing from a
    // passphrase. It also removes the padding, which leaves the bare zlib stream.
    ASSERT_EQ(zvtest::RunCommand("openssl enc -d -aes-256-cbc -K " + zvtest::Hex(e.key) + " -iv " +
                                     zvtest::Hex(e.iv) + " -in " + dir.File("stored.bin") + " -out " +
                                     dir.File("plain.z"),
                                 output),
              0)
        << output;
    EXPECT_EQ(PythonInflate(ZVTestReadFile(dir.File("plain.z")), dir), text);

    // The order matters: the salt comes first, then the password bytes, with nothing between them.
    ZVTestWriteFile(dir.File("salted.bin"), e.salt + password);
    ASSERT_EQ(zvtest::RunCommand("openssl dgst -sha256 -r " + dir.File("salted.bin"), output), 0) << output;
    // With -r the digest comes first on the line, 64 digits for 32 bytes, followed by the file
    // name.
    EXPECT_EQ(output.substr(0, 64), zvtest::Hex(e.hash));
}

// A file that shrinks after it was opened cannot be read to its size: the
// read fails and leaves the content empty.
TEST(TagFileContent, RawFileShorterThanItsSize)
{
    ZVTestTempDir dir;
    // One size on each side of the compression limit, so both the raw and the compressing way of
    // reading meet the early end.
    for (size_t size : {20u, 3000u}) {
        SCOPED_TRACE(size);
        ZVTestWriteFile(dir.File("data.bin"), RandomBytes(size, 7));
        ZVFileUnix file;
        ASSERT_TRUE(file.OpenFileForRead(CZVFilePath(dir.File("data.bin")), false));
        // Rewritten to half its length while the file is still open for reading. The same seed
        // keeps the remaining bytes unchanged, so only the length differs.
        ZVTestWriteFile(dir.File("data.bin"), RandomBytes(size / 2, 7));
        TagFileContent content;
        SetContent(content, "previous");
        EXPECT_FALSE(content.ReadFileContentFromRawFile(file));
        // The previous content is given up here, unlike with a short binary input, which keeps it.
        EXPECT_TRUE(content.IsEmpty());
    }
}

// Clearing protected content leaves it protected and empty.
TEST(TagFileContentProtection, ClearContentOnlyKeepsTheProtection)
{
    TagFileContent content;
    SetContent(content, TextOfLength(100));
    ASSERT_TRUE(content.AddPasswordProtection(CZVSecureWString("pw")));
    content.ClearContentOnly();
    EXPECT_TRUE(content.IsEmpty());
    EXPECT_TRUE(content.IsPasswordProtected());
    // The compressed flag goes with the content. What remains encrypted is empty data, so the
    // envelope still carries key, salt and hash and the password works after a reload.
    EXPECT_EQ(content.GetFlags(), TagFileContent::FlagEncrypted);
    TagFileContent loaded = LoadEnvelope(Envelope(content));
    EXPECT_TRUE(loaded.CheckPassword(CZVSecureWString("pw")));
    EXPECT_EQ(Decoded(loaded), "");
}

// An envelope made by Python (zlib and the cryptography package) from the
// format alone loads, opens with its password, decodes and saves unchanged.
TEST(TagFileContentProtection, LoadsAnEnvelopeMadeByPython)
{
    ZVTestTempDir dir;
    // Key, IV and salt are plain counting bytes, so the script produces the same input on each
    // run. The flags value 3 means compressed and encrypted. The raw literal passes the
    // backslashes on to Python, which interprets the escapes itself.
    std::string const script = R"(
import hashlib, struct, sys, zlib
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
content = b"PROGRAM Main\r\nVAR x : INT; END_VAR\r\nx := x + 1;\r\nEND_PROGRAM\r\n" * 3
key, iv, salt = bytes(range(32)), bytes(range(16)), bytes(range(13))
padder = padding.PKCS7(128).padder()
plain = padder.update(zlib.compress(content)) + padder.finalize()
encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
stored = encryptor.update(plain) + encryptor.finalize()
def varint(v):
    out = b""
    while v >= 0x80:
        out += bytes([v & 0x7F | 0x80]); v >>= 7
    return out + bytes([v])
def counted(b): return varint(len(b)) + b
envelope = struct.pack("<HB", 1, 3) + varint(len(content)) + counted(stored) + counted(key) + counted(iv)
envelope += counted(salt) + counted(hashlib.sha256(salt + "p\u00e4ss".encode()).digest())
open(sys.argv[1], "wb").write(envelope)
open(sys.argv[2], "wb").write(content)
)";
    ZVTestWriteFile(dir.File("make.py"), script);
    std::string output;
    ASSERT_EQ(zvtest::RunCommand("/usr/bin/python3 " + dir.File("make.py") + " " + dir.File("envelope.bin") + " " +
                                     dir.File("content.txt"),
                                 output),
              0)
        << output;
    std::string const envelope = ZVTestReadFile(dir.File("envelope.bin"));
    TagFileContent content = LoadEnvelope(envelope);
    EXPECT_TRUE(content.IsPasswordProtected());
    EXPECT_TRUE(content.CheckPassword(CZVSecureWString("p\xC3\xA4ss")));
    // Without the umlaut the password must fail, which shows that the bytes are compared as given
    // and not simplified.
    EXPECT_FALSE(content.CheckPassword(CZVSecureWString("pass")));
    EXPECT_EQ(Decoded(content), ZVTestReadFile(dir.File("content.txt")));
    // The envelope comes back unchanged because loading keeps the stored bytes; nothing is
    // compressed or encrypted again with settings of its own.
    EXPECT_EQ(Envelope(content), envelope);
}

// Without random numbers nothing is encrypted: the operations fail and the
// content stays as it was, never in the clear while it claims protection.
TEST(TagFileContentProtection, FailingRandomSourceKeepsTheState)
{
    TagFileContent protectedContent;
    // Protection has to be set up before the failing source is in place, since it needs random
    // numbers itself.
    SetContent(protectedContent, "old secret");
    ASSERT_TRUE(protectedContent.AddPasswordProtection(CZVSecureWString("pw")));
    std::string const protectedEnvelope = Envelope(protectedContent);
    TagFileContent plain;
    SetContent(plain, "plain");
    std::string const plainEnvelope = Envelope(plain);

    // From here to the end of the test the random source fails.
    zvtest::FailingRandomSource failing;
    // New content for a protected object needs a new IV. This call reports the failure by an
    // exception, whereas adding and copying protection return false.
    EXPECT_THROW(SetContent(protectedContent, TextOfLength(300)), std::runtime_error);
    EXPECT_EQ(Envelope(protectedContent), protectedEnvelope);
    EXPECT_EQ(Decoded(protectedContent), "old secret");

    EXPECT_FALSE(plain.AddPasswordProtection(CZVSecureWString("pw")));
    EXPECT_FALSE(plain.IsPasswordProtected());
    EXPECT_EQ(Envelope(plain), plainEnvelope);

    TagFileContent listing;
    SetContent(listing, "listing");
    // The target would need a key of its own, so the copy fails even though the source is already
    // protected. The checks below show that its content stays raw and readable.
    EXPECT_FALSE(listing.CopyPasswordProtection(protectedContent));
    EXPECT_FALSE(listing.IsPasswordProtected());
    EXPECT_EQ(Parse(Envelope(listing)).flags, 0u);
    EXPECT_EQ(Decoded(listing), "listing");

    // Content that needs no encryption is set as usual.
    SetContent(plain, "new plain");
    EXPECT_EQ(Decoded(plain), "new plain");
}

}  // namespace ZV_TEST_FILE_ID

// The BER parser: lengths and tags, the error codes of cut and bad input,
// bounded nesting, and the value readers of a parsed encoding.
#include "ASN1EncoderDER.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "ASN1TestBytes.h"
#include "DEREncodedOID.h"
#include "IORxFrameByteArray.h"
#include "TextOutputString.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace asn1test;

namespace {

// Feeds hand-written BER bytes to ASN1ParseContext and checks the header fields, error codes and
// values that come back. Most tests are tables that go through ReadOne, which parses the first
// encoding of a byte string and returns it with the success flag and error code. Tests of nested
// levels drive a context directly: read a constructed encoding, push it, read inside it, pop it.
// The value readers take the frame as an argument, so those tests build a frame over the same
// bytes next to the parsed encoding.
struct Parsed {
    bool ok;
    int error;
    ASN1ParsedEncoding encoding;
};

// The frame and context end with this function, so a caller that wants a value has to supply its
// own frame over the same bytes. The error code is copied on success too, but it has a meaning
// only when ok is false.
Parsed ReadOne(ASN1Bytes const& bytes)
{
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ASN1ParseContext context(frame);
    Parsed p;
    p.ok = context.ReadASN1Encoding(p.encoding);
    p.error = context.GetErrorCode();
    return p;
}

} // namespace

TEST(ASN1ParseContext, HeadersTable)
{
    struct Case {
        char const* bytes;
        unsigned char cls;
        bool constructed;
        unsigned int tag;
        // Counted from the start of the frame; as each case starts at offset 0, it equals the size
        // of the identifier and length octets.
        unsigned int dataOffset;
        unsigned int dataLength;
    };
    // With an indefinite length the data length includes the end-of-contents octets: 30 80 02 01
    // 05 00 00 gives 3 + 2 = 5, and A2 80 around an empty 30 80 gives 2 + 2 + 2 = 6. The tag 8F FF
    // FF FF 7F carries 4 + 4*7 = 32 bits, the largest number accepted, and leading 80 octets in a
    // tag add nothing to it. The FF after 04 02 41 42 lies beyond the encoding and is no error.
    Case const cases[] = {
        {"02 01 05", 0, false, 2, 2, 1},
        {"30 80 02 01 05 00 00", 0, true, 16, 2, 5},
        {"30 81 02 05 00", 0, true, 16, 3, 2},
        {"04 84 00 00 00 01 41", 0, false, 4, 6, 1},
        {"BF 1F 00", 2, true, 31, 3, 0},
        {"9F 81 48 00", 2, false, 200, 4, 0},
        {"5E 00", 1, false, 30, 2, 0},
        {"A2 80 30 80 00 00 00 00", 2, true, 2, 2, 6},
        {"04 02 41 42 FF", 0, false, 4, 2, 2},
        {"1F 8F FF FF FF 7F 00", 0, false, 0xFFFFFFFF, 7, 0},
        {"DF 80 80 80 80 80 05 00", 3, false, 5, 8, 0},
        {"24 80 04 01 41 00 00", 0, true, 4, 2, 5},
        {"01 01 00", 0, false, 1, 2, 1},
        {"81 00", 2, false, 1, 2, 0},
    };
    for (auto const& c : cases) {
        Parsed const p = ReadOne(HexBytes(c.bytes));
        // Stops at the first case that fails to parse, since the fields of an unread encoding
        // would only add misleading failures.
        ASSERT_TRUE(p.ok) << c.bytes << " error " << p.error;
        EXPECT_EQ(p.encoding.GetClass(), c.cls) << c.bytes;
        EXPECT_EQ(p.encoding.IsConstructed(), c.constructed) << c.bytes;
        EXPECT_EQ(p.encoding.GetTagNumber(), c.tag) << c.bytes;
        EXPECT_EQ(p.encoding.GetDataOffset(), c.dataOffset) << c.bytes;
        EXPECT_EQ(p.encoding.GetDataLength(), c.dataLength) << c.bytes;
        EXPECT_EQ(p.encoding.GetOffset(), 0u) << c.bytes;
    }
}

TEST(ASN1ParseContext, ErrorCodesTable)
{
    struct Case {
        char const* bytes;
        int error;
    };
    // Each input breaks at a different point: in the tag, before or inside the length, or in the
    // contents. In 30 80 30 80 00 00 the inner encoding uses up the only end-of-contents, so the
    // outer one stays open. The length 85 01 00 00 00 01 is 2^32 + 1; kept in 32 bits it would
    // become 1 and match the one byte that follows. A fault inside indefinite contents is reported
    // with the outer encoding's code, as 30 80 04 80 shows.
    Case const cases[] = {
        {"", ASN1ParseContext::ErrorNoIdentifier},
        {"1F", ASN1ParseContext::ErrorTagCut},
        {"1F 81 82", ASN1ParseContext::ErrorTagCut},
        {"02", ASN1ParseContext::ErrorNoLength},
        {"9F 81 48", ASN1ParseContext::ErrorNoLength},
        {"02 82 01", ASN1ParseContext::ErrorLengthCut},
        {"02 81", ASN1ParseContext::ErrorLengthCut},
        {"30 80", ASN1ParseContext::ErrorIndefiniteContents},
        {"30 80 02 01", ASN1ParseContext::ErrorIndefiniteContents},
        {"30 80 02 01 05 00", ASN1ParseContext::ErrorIndefiniteContents},
        {"30 80 30 80 00 00", ASN1ParseContext::ErrorIndefiniteContents},
        {"02 02 05", ASN1ParseContext::ErrorContentsPastEnd},
        {"04 84 7F FF FF FF 41", ASN1ParseContext::ErrorContentsPastEnd},
        {"04 85 01 00 00 00 01 41", ASN1ParseContext::ErrorContentsPastEnd},
        // Tag number 2^32 + 2 would otherwise read as context tag [2].
        {"BF 90 80 80 80 02 00", ASN1ParseContext::ErrorContentsPastEnd},
        {"1F FF FF FF FF FF 7F 00", ASN1ParseContext::ErrorContentsPastEnd},
        // The indefinite form on a primitive encoding.
        {"04 80 04 01 41 00 00", ASN1ParseContext::ErrorContentsPastEnd},
        {"02 80 00 00", ASN1ParseContext::ErrorContentsPastEnd},
        {"30 80 04 80 00 00 00 00", ASN1ParseContext::ErrorIndefiniteContents},
        // A BOOLEAN has one octet.
        {"01 00", ASN1ParseContext::ErrorContentsPastEnd},
    };
    for (auto const& c : cases) {
        Parsed const p = ReadOne(HexBytes(c.bytes));
        EXPECT_FALSE(p.ok) << c.bytes;
        EXPECT_EQ(p.error, c.error) << c.bytes;
    }
}

// The contents are 4 + 203 + 15 = 222 bytes, so the message starts with 30 81 DE and is 225 bytes
// long. Cuts of 0, 1 and 2 bytes end before the identifier, before the length and inside the
// length; from 3 on the header is whole but its contents run past the end.
TEST(ASN1ParseContext, EveryCutOfAMessageFailsWithACodeAndNeverThrows)
{
    ASN1EncoderDER e;
    e.BeginSequence();
    e.AddInteger(-129);
    e.AddOctetString(std::string(200, 'c'));
    e.BeginChoice(40);
    e.AddObjectIdentifier(DEREncodedOID("1.3.6.1.2.1.1.1.0"));
    e.AddNull();
    e.End();
    e.End();
    ASN1Bytes whole(e.GetSize());
    e.GetData(whole.data());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        ASN1Bytes const bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        Parsed const p = ReadOne(bytes);
        EXPECT_FALSE(p.ok) << "cut at " << cut;
        // The code must lie between 1 and 7 wherever the cut falls, so a failure without a code is
        // caught as well.
        EXPECT_GE(p.error, 1) << "cut at " << cut;
        EXPECT_LE(p.error, 7) << "cut at " << cut;
    }
    EXPECT_TRUE(ReadOne(whole).ok);
}

TEST(ASN1ParseContext, IndefiniteNestingIsBounded)
{
    // Writes all the opening headers and then one end-of-contents for each, so the result is well
    // formed at any depth and only the depth can make it fail.
    auto nested = [](unsigned int depth) {
        ASN1Bytes bytes;
        for (unsigned int i = 0; i < depth; ++i) {
            bytes.push_back(0x30);
            bytes.push_back(0x80);
        }
        for (unsigned int i = 0; i < depth; ++i) {
            bytes.push_back(0x00);
            bytes.push_back(0x00);
        }
        return bytes;
    };
    // Both sides of the limit are tried: the deepest nesting that is allowed has to parse, and one
    // level more has to fail.
    EXPECT_TRUE(ReadOne(nested(ASN1ParseContext::MaxIndefiniteNesting)).ok);
    Parsed const tooDeep = ReadOne(nested(ASN1ParseContext::MaxIndefiniteNesting + 1));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.error, ASN1ParseContext::ErrorIndefiniteContents);
    // As deep as a large datagram allows, without its end-of-contents.
    ASN1Bytes deep;
    // 64000 bytes of nothing but openings. A parser that recursed once per level without a limit
    // would go 32000 calls deep here.
    for (int i = 0; i < 32000; ++i) {
        deep.push_back(0x30);
        deep.push_back(0x80);
    }
    Parsed const flood = ReadOne(deep);
    EXPECT_FALSE(flood.ok);
    EXPECT_EQ(flood.error, ASN1ParseContext::ErrorIndefiniteContents);
}

TEST(ASN1ParseContext, LevelsKeepReadsInsideTheirEncoding)
{
    // A SEQUENCE of 3 content bytes whose INTEGER announces 3: the frame has
    // the bytes, the SEQUENCE does not.
    ASN1Bytes const bytes = HexBytes("30 03 02 03 01 05 00");
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding sequence;
    ASSERT_TRUE(context.ReadConstructedEncoding(sequence));
    // From here reads are limited to the SEQUENCE's contents at offsets 2 to 4. The INTEGER's
    // header takes 2 and 3, and its three bytes would need 4 to 6.
    context.PushConstructedEncoding(sequence);
    long value = 0;
    EXPECT_FALSE(context.ReadLong(value));
    EXPECT_EQ(context.GetErrorCode(), ASN1ParseContext::ErrorContentsPastEnd);
    // The failed read inside the SEQUENCE leaves the outer level untouched: that level had already
    // moved past the whole SEQUENCE when it was read.
    context.PopConstructedEncoding();
    context.PopConstructedEncoding(); // the frame's level stays
    ASN1ParsedEncoding next;
    EXPECT_TRUE(context.ReadASN1Encoding(next));
    // The Null 05 00 directly after the SEQUENCE's 2 + 3 bytes; reading it brings the context to
    // the end of the 7-byte frame.
    EXPECT_EQ(next.GetOffset(), 5u);
    EXPECT_TRUE(context.IsEof());
}

TEST(ASN1ParseContext, TypedReadsAndTheirTags)
{
    // A SEQUENCE of 4 + 5 + 3 = 12 bytes holding an INTEGER, an OBJECT IDENTIFIER and an OCTET
    // STRING, with a Null after it.
    ASN1Bytes const bytes = HexBytes("30 0C 02 02 FF 7F 06 03 2B 06 01 04 01 41 05 00");
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding sequence;
    ASSERT_TRUE(context.ReadConstructedEncoding(sequence));
    context.PushConstructedEncoding(sequence);
    long value = 0;
    ASSERT_TRUE(context.ReadLong(value));
    EXPECT_EQ(value, -129);
    DEREncodedOID oid;
    ASSERT_TRUE(context.ReadObjectIdentifier(oid));
    EXPECT_TRUE(oid == DEREncodedOID("1.3.6.1"));
    EXPECT_FALSE(context.ReadLong(value)); // an OCTET STRING
    EXPECT_EQ(context.GetErrorCode(), ASN1ParseContext::ErrorUnexpectedTag);
    // A read that fails on the tag has still consumed the encoding: the OCTET STRING was the last
    // one in the SEQUENCE, and the level is now at its end. A caller can't simply retry it as
    // another type.
    EXPECT_TRUE(context.IsEof());
    context.PopConstructedEncoding();
    ASN1ParsedEncoding null;
    // The Null is a primitive encoding, so asking for a constructed one fails on the tag as well.
    EXPECT_FALSE(context.ReadConstructedEncoding(null));
    EXPECT_EQ(context.GetErrorCode(), ASN1ParseContext::ErrorUnexpectedTag);
}

TEST(ASN1ParsedEncoding, IntegersTable)
{
    struct Case {
        char const* bytes;
        long asLong;
        unsigned long asULong;
        long long asLongLong;
    };
    // GetLong and GetULong keep the low 32 bits, GetLongLong the low 64. So 00 80 00 00 00 is
    // -2147483648 as long, 0x80000000 as unsigned and positive as long long. The unsigned reader
    // does not extend the sign: FF 7F gives 0xFF7F, not a value with the upper bits set. Empty
    // contents read as 0.
    Case const cases[] = {
        {"02 05 FF FF FF FF FF", -1, 0xFFFFFFFFul, -1},
        {"02 02 FF 7F", -129, 0xFF7Ful, -129},
        {"02 05 00 80 00 00 00", -2147483647L - 1, 0x80000000ul, 0x80000000LL},
        {"02 05 00 FF FF FF FF", -1, 0xFFFFFFFFul, 0xFFFFFFFFLL},
        {"02 09 00 FF FF FF FF FF FF FF FF", -1, 0xFFFFFFFFul, -1},
        {"02 01 80", -128, 0x80ul, -128},
        {"02 00", 0, 0, 0},
    };
    for (auto const& c : cases) {
        ASN1Bytes const bytes = HexBytes(c.bytes);
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        Parsed const p = ReadOne(bytes);
        ASSERT_TRUE(p.ok) << c.bytes;
        EXPECT_EQ(p.encoding.GetLong(frame), c.asLong) << c.bytes;
        EXPECT_EQ(p.encoding.GetULong(frame), c.asULong) << c.bytes;
        EXPECT_EQ(p.encoding.GetLongLong(frame), c.asLongLong) << c.bytes;
    }
}

TEST(ASN1ParsedEncoding, RealsAndBooleans)
{
    struct Case {
        ASN1Bytes bytes;
        double value;
    };
    // The last row's first content octet, 80, marks the binary form of a REAL, which is read as
    // 0.0 and not as an error. The text forms are compared for exact equality, so 123.45 must come
    // out as the very double the compiler makes of it.
    Case const cases[] = {
        {Concat({HexBytes("09 0A 03"), AsciiBytes("12345.E-2")}), 123.45},
        {Concat({HexBytes("09 07 03"), AsciiBytes("-15.E2")}), -1500},
        {HexBytes("09 00"), 0.0},
        {HexBytes("09 01 40"), std::numeric_limits<double>::infinity()},
        {HexBytes("09 01 41"), -std::numeric_limits<double>::infinity()},
        {HexBytes("09 03 80 01 01"), 0.0},
    };
    for (auto const& c : cases) {
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        Parsed const p = ReadOne(c.bytes);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.encoding.GetReal(frame), c.value) << HexText(c.bytes);
    }
    // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ could never pass.
    ASN1Bytes const nan = HexBytes("09 01 42");
    IORxFrameByteArray nanFrame(nan.data(), 3);
    EXPECT_TRUE(std::isnan(ReadOne(nan).encoding.GetReal(nanFrame)));

    // BER takes any non-zero octet as true, so 05 counts although the encoder writes FF.
    ASN1Bytes const flags = HexBytes("01 01 00 01 01 05");
    IORxFrameByteArray frame(flags.data(), static_cast<unsigned int>(flags.size()));
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding f, t;
    // The order matters: both reads advance the same context, and && makes sure f gets the first
    // flag and t the second.
    ASSERT_TRUE(context.ReadASN1Encoding(f) && context.ReadASN1Encoding(t));
    EXPECT_FALSE(f.GetBoolean(frame));
    EXPECT_TRUE(t.GetBoolean(frame));
}

TEST(ASN1ParsedEncoding, StringsTable)
{
    struct Case {
        char const* name;
        ASN1Bytes bytes;
        std::string text;
    };
    // The expected texts are UTF-8, so the BMPString unit 00 E9 becomes C3 A9. A character cut off
    // by the end becomes U+FFFD, the bytes EF BF BD. A segment that announces 9 bytes where 3 are
    // left yields those 3. In the indefinite BMPString the segments 00 41 00 and E9 join to 00 41
    // 00 E9 before decoding.
    Case const cases[] = {
        {"octet string", HexBytes("04 03 61 62 63"), "abc"},
        {"BMPString", HexBytes("1E 04 00 41 00 E9"), "A\xC3\xA9"},
        {"UTF8String", HexBytes("0C 03 41 C3 A9"), "A\xC3\xA9"},
        {"UTF8String cut inside a character at the frame end", HexBytes("0C 02 41 E2"), "A\xEF\xBF\xBD"},
        {"constructed octet string", HexBytes("24 08 04 02 41 42 04 02 43 44"), "ABCD"},
        {"constructed, segment longer than the rest", HexBytes("24 05 04 09 41 42 43"), "ABC"},
        {"constructed, long-form segment length", HexBytes("24 05 04 81 02 41 42"), "AB"},
        // A character split between segments is decoded from the joined bytes.
        {"constructed UTF8String, character split", HexBytes("2C 07 0C 01 E2 0C 02 82 AC"), "\xE2\x82\xAC"},
        {"constructed BMPString, unit split", HexBytes("3E 06 1E 01 00 1E 01 41"), "A"},
        {"constructed BMPString, indefinite length", HexBytes("3E 80 1E 03 00 41 00 1E 01 E9 00 00"), "A\xC3\xA9"},
    };
    for (auto const& c : cases) {
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        Parsed const p = ReadOne(c.bytes);
        ASSERT_TRUE(p.ok) << c.name;
        // The marker shows that GetString appends to the text it is given and does not replace it.
        std::string text = ">";
        p.encoding.GetString(frame, text);
        EXPECT_EQ(text, ">" + c.text) << c.name;
    }
}

TEST(ASN1ParsedEncoding, TimesTable)
{
    struct Case {
        unsigned char tag;
        char const* text;
        // 0 is success, 1 a tag that is no time type, 2 text that does not have the shape of a
        // time, and 3 a well-shaped text with a field out of range.
        int result;
        char const* utc; // "YYYY-MM-DD hh:mm:ss.fff" when the result is 0
    };
    // Two-digit years fall on both sides of 2000: 49 is 2049 and 70 is 1970. An offset is removed
    // to get UTC, so 12:00 +0100 is 11:00 and 12:00 -0230 is 14:30. Generalized times without a
    // zone are taken as UTC, and .1234 seconds give 123 milliseconds. Seconds may be left out but
    // minutes may not, and February 30 counts as a bad field value, not as bad syntax.
    Case const cases[] = {
        {23, "991231235959Z", 0, "1999-12-31 23:59:59.000"},
        {23, "491231235959Z", 0, "2049-12-31 23:59:59.000"},
        {23, "700101000000Z", 0, "1970-01-01 00:00:00.000"},
        {23, "200101120000+0100", 0, "2020-01-01 11:00:00.000"},
        {23, "2001011200-0230", 0, "2020-01-01 14:30:00.000"},
        {24, "20200101120000.1234Z", 0, "2020-01-01 12:00:00.123"},
        {24, "20200101120000.5", 0, "2020-01-01 12:00:00.500"},
        {24, "202001011200", 0, "2020-01-01 12:00:00.000"},
        {24, "2020010112", 2, nullptr},
        {23, "99123123595", 2, nullptr},
        {23, "9912312359+01", 2, nullptr},
        {23, "991331235959Z", 3, nullptr},
        {23, "990230000000Z", 3, nullptr},
        {23, "991231250000Z", 3, nullptr},
        {4, "991231235959Z", 1, nullptr},
    };
    for (auto const& c : cases) {
        std::string const text = c.text;
        // One length octet is enough because the texts are all shorter than 128 characters.
        ASN1Bytes const bytes = Concat({ASN1Bytes{c.tag, static_cast<unsigned char>(text.size())}, AsciiBytes(text)});
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        Parsed const p = ReadOne(bytes);
        ASSERT_TRUE(p.ok) << c.text;
        CZVTimestamp time;
        EXPECT_EQ(p.encoding.GetTimestamp(frame, time), c.result) << c.text;
        // The failing rows have a null utc, so the text is compared only after success.
        if (c.result == 0) {
            // "YYYY-MM-DD hh:mm:ss.fff" has 23 characters, which with the terminator fills the
            // buffer exactly.
            char buf[24];
            time.ToText(buf, ' ');
            EXPECT_STREQ(buf, c.utc) << c.text;
        }
    }
}

TEST(ASN1ParsedEncoding, FormatLinesTable)
{
    struct Case {
        ASN1Bytes bytes;
        std::string line;
    };
    // A line shows the offset, up to eight bytes and the meaning. Longer encodings continue on an
    // indented line, and the meaning follows the last byte: 04 07 with seven content bytes is 9 in
    // all, so one byte moves to the second line. Of a constructed encoding only the header is
    // shown, as 30 03 is here. The two bad times show the syntax and the field value messages,
    // results 2 and 3 of the times table.
    Case const cases[] = {
        {HexBytes("02 01 05"), "0000 02 01 05                : Integer (5)\n"},
        {HexBytes("30 03 05 01 00"), "0000 30 03                   : \n"},
        {HexBytes("A2 00"), "0000 A2 00                   : [02]\n"},
        {HexBytes("05 00"), "0000 05 00                   : Null\n"},
        {HexBytes("01 01 FF"), "0000 01 01 FF                : Boolean (True)\n"},
        {HexBytes("06 03 2B 06 01"), "0000 06 03 2B 06 01          : ObjectId (1.3.6.1)\n"},
        {HexBytes("04 02 41 42"), "0000 04 02 41 42             : OctetString\n"},
        {HexBytes("16 02 41 42"), "0000 16 02 41 42             : IA5String (AB)\n"},
        {HexBytes("04 07 01 02 03 04 05 06 07"),
         "0000 04 07 01 02 03 04 05 06\n     07                      : OctetString\n"},
        {HexBytes("41 01 07"), "0000 41 01 07                : [01] (True)\n"},
        {HexBytes("1F 31 00"), "0000 1F 31 00                : \n"},
        {Concat({HexBytes("09 06 03"), AsciiBytes("1.E+0")}), "0000 09 06 03 31 2E 45 2B 30 : Real (1)\n"},
        {Concat({HexBytes("17 0D"), AsciiBytes("991231235959Z")}),
         "0000 17 0D 39 39 31 32 33 31\n     32 33 35 39 35 39 5A    : UniversalTime (1999-12-31 23:59:59.000)\n"},
        {Concat({HexBytes("17 04"), AsciiBytes("9912")}),
         "0000 17 04 39 39 31 32       : UniversalTime (-- Invalid Time Syntax --)\n"},
        {Concat({HexBytes("17 0A"), AsciiBytes("9913010000")}),
         "0000 17 0A 39 39 31 33 30 31\n     30 30 30 30             : UniversalTime (-- Invalid Time Field Value --)\n"},
    };
    for (auto const& c : cases) {
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        Parsed const p = ReadOne(c.bytes);
        ASSERT_TRUE(p.ok) << HexText(c.bytes);
        CTextOutputString out;
        // Set explicitly because the expected lines end in a bare \n.
        out.SetLineTermination(TextLineTerminationLF);
        p.encoding.Format(frame, out);
        EXPECT_EQ(out.GetString(), c.line) << HexText(c.bytes);
    }
}

TEST(ASN1ParsedEncoding, FormatShowsTheOffsetOfAnInnerEncoding)
{
    ASN1Bytes const bytes = HexBytes("30 03 02 01 2A");
    IORxFrameByteArray frame(bytes.data(), 5);
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding sequence, integer;
    ASSERT_TRUE(context.ReadConstructedEncoding(sequence));
    context.PushConstructedEncoding(sequence);
    ASSERT_TRUE(context.ReadASN1Encoding(integer));
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    integer.Format(frame, out);
    // The offset column counts from the start of the frame, not of the SEQUENCE's contents, so the
    // INTEGER after the 2-byte header shows 0002; 2A is 42.
    EXPECT_EQ(out.GetString(), "0002 02 01 2A                : Integer (42)\n");
}

}  // namespace ZV_TEST_FILE_ID

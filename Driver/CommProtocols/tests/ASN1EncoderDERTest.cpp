// The DER encoder: bytes of each kind of value, lengths, identifiers, offsets
// of nested encodings, and openssl's parser as an independent reader.
#include "ASN1EncoderDER.h"
#include "ASN1EncodingConstructed.h"
#include "ASN1EncodingPrimitive.h"
#include "ASN1TestBytes.h"
#include "DEREncodedOID.h"
#include "IOTxFrameBuffer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace asn1test;

namespace {

// Builds values with ASN1EncoderDER and compares the serialised bytes with hand-written DER. A
// table covers single values and small nestings through both output paths, the buffer and the
// frame sink. Further tests check the offsets of encodings inside nested encoders, let openssl
// parse a mixed message, and expect the process to stop on an oversized inline primitive. The
// small helpers here serialise an encoder and make content of a chosen length.
ASN1Bytes Serialise(ASN1EncoderDER const& encoder)
{
    ASN1Bytes bytes(encoder.GetSize());
    EXPECT_EQ(encoder.GetData(bytes.data()), bytes.size());
    return bytes;
}

ASN1Bytes Repeat(unsigned char b, size_t n)
{
    return ASN1Bytes(n, b);
}

// Reaches the length exactly because each step adds one byte: the first two arcs share the byte
// 1*40 + 3 = 0x2B, and arc 5 fits in one base-128 byte. For 100 that is the first byte and 99
// further arcs. contentBytes must be at least 1, as the first arcs are added in any case.
DEREncodedOID OidOfLength(unsigned int contentBytes)
{
    DEREncodedOID oid;
    oid.AddFirstArc(1, 3);
    while (oid.GetLength() < contentBytes)
        oid.AddArc(5);
    return oid;
}

} // namespace

TEST(ASN1EncoderDER, ValuesTable)
{
    struct Case {
        char const* name;
        std::function<void(ASN1EncoderDER&)> build;
        ASN1Bytes expected;
    };
    std::string const text100(100, 'x');
    DEREncodedOID const oid100 = OidOfLength(100);
    ASN1Bytes oid100Bytes(oid100.GetData(), oid100.GetData() + oid100.GetLength());
    // Integers use the shortest two's complement form: 128 is 00 80, since 80 alone means -128,
    // and -129 is FF 7F. Lengths over 127 take the long form: 200 is 81 C8 and 300 is 82 01 2C
    // (256 + 44). Tag numbers from 31 up follow the first octet in base 128, so 200 = 1*128 + 72
    // gives 81 48, while 30 still fits in the first octet. Decimal reals start with 03; zero has
    // no contents, and the infinities and NaN are one octet each.
    Case const cases[] = {
        {"integer -129", [](auto& e) { e.AddInteger(-129); }, HexBytes("02 02 FF 7F")},
        {"integer 127", [](auto& e) { e.AddInteger(127); }, HexBytes("02 01 7F")},
        {"integer 128", [](auto& e) { e.AddInteger(128); }, HexBytes("02 02 00 80")},
        {"integer -128", [](auto& e) { e.AddInteger(-128); }, HexBytes("02 01 80")},
        {"integer 0", [](auto& e) { e.AddInteger(0); }, HexBytes("02 01 00")},
        {"integer min", [](auto& e) { e.AddInteger(std::numeric_limits<int>::min()); }, HexBytes("02 04 80 00 00 00")},
        {"unsigned 0x80000000", [](auto& e) { e.AddUnsignedInteger(0x80000000u); }, HexBytes("02 05 00 80 00 00 00")},
        {"unsigned 255", [](auto& e) { e.AddUnsignedInteger(255); }, HexBytes("02 02 00 FF")},
        {"unsigned 127", [](auto& e) { e.AddUnsignedInteger(127); }, HexBytes("02 01 7F")},
        {"counter64 max",
         [](auto& e) { e.AddNewEncoding(new ASN1EncodingPrimitive(1, 6, 0xFFFFFFFFFFFFFFFFULL)); },
         HexBytes("46 09 00 FF FF FF FF FF FF FF FF")},
        {"counter64 0x7FFF", [](auto& e) { e.AddNewEncoding(new ASN1EncodingPrimitive(1, 6, 0x7FFFULL)); },
         HexBytes("46 02 7F FF")},
        {"null", [](auto& e) { e.AddNull(); }, HexBytes("05 00")},
        {"boolean", [](auto& e) { e.AddBoolean(true); e.AddBoolean(false); }, HexBytes("01 01 FF 01 01 00")},
        {"sequence 200", [](auto& e) { e.BeginSequence(); e.AddRawData(Repeat(0xAA, 200).data(), 200); e.End(); },
         Concat({HexBytes("30 81 C8"), Repeat(0xAA, 200)})},
        {"sequence 300", [](auto& e) { e.BeginSequence(); e.AddRawData(Repeat(0xAA, 300).data(), 300); e.End(); },
         Concat({HexBytes("30 82 01 2C"), Repeat(0xAA, 300)})},
        {"context 31 constructed", [](auto& e) { e.BeginChoice(31); e.End(); }, HexBytes("BF 1F 00")},
        {"context 200 primitive", [](auto& e) { e.Add(2, 200); }, HexBytes("9F 81 48 00")},
        {"application 30 primitive", [](auto& e) { e.Add(1, 30); }, HexBytes("5E 00")},
        {"double 123.45", [](auto& e) { e.AddDouble(123.45); }, Concat({HexBytes("09 0A 03"), AsciiBytes("12345.E-2")})},
        {"double 1", [](auto& e) { e.AddDouble(1); }, Concat({HexBytes("09 06 03"), AsciiBytes("1.E+0")})},
        {"double 0", [](auto& e) { e.AddDouble(0); }, HexBytes("09 00")},
        {"double -1500", [](auto& e) { e.AddDouble(-1500); }, Concat({HexBytes("09 07 03"), AsciiBytes("-15.E2")})},
        {"double 0.001", [](auto& e) { e.AddDouble(0.001); }, Concat({HexBytes("09 06 03"), AsciiBytes("1.E-3")})},
        {"double +inf", [](auto& e) { e.AddDouble(std::numeric_limits<double>::infinity()); }, HexBytes("09 01 40")},
        {"double -inf", [](auto& e) { e.AddDouble(-std::numeric_limits<double>::infinity()); }, HexBytes("09 01 41")},
        {"double NaN", [](auto& e) { e.AddDouble(std::nan("")); }, HexBytes("09 01 42")},
        {"octet string text of 100 bytes kept whole", [&](auto& e) { e.AddOctetString(text100); },
         Concat({HexBytes("04 64"), AsciiBytes(text100)})},
        {"octet string bytes of 65", [](auto& e) { e.AddOctetString(Repeat(1, 65).data(), 65); },
         Concat({HexBytes("04 41"), Repeat(1, 65)})},
        {"OID of 100 content bytes kept whole", [&](auto& e) { e.AddObjectIdentifier(oid100); },
         Concat({HexBytes("06 64"), oid100Bytes})},
        {"OID 1.3.6.1", [](auto& e) { e.AddObjectIdentifier(DEREncodedOID("1.3.6.1")); }, HexBytes("06 03 2B 06 01")},
        {"primitive value", [](auto& e) { e.AddPrimitiveValue(1, 0, HexBytes("7F 00 00 01").data(), 4); },
         HexBytes("40 04 7F 00 00 01")},
        {"nested and two top-level",
         [](auto& e) {
             // The SEQUENCE holds 02 01 01 (3 bytes) and A2 02 05 00 (4 bytes), hence its length
             // 07. The two End calls close the choice and then the SEQUENCE, so the last Null
             // stands beside it at the top level.
             e.BeginSequence();
             e.AddInteger(1);
             e.BeginChoice(2);
             e.AddNull();
             e.End();
             e.End();
             e.AddNull();
         },
         HexBytes("30 07 02 01 01 A2 02 05 00 05 00")},
        {"End with nothing open", [](auto& e) { e.End(); e.AddNull(); }, HexBytes("05 00")},
    };
    for (auto const& c : cases) {
        ASN1EncoderDER encoder;
        // Some builders pass pointers into temporaries that are gone when build returns, so the
        // bytes expected below require the encoder to have taken its own copy.
        c.build(encoder);
        // Compared as hex text so that a failure prints readable bytes instead of a container
        // dump.
        EXPECT_EQ(HexText(Serialise(encoder)), HexText(c.expected)) << c.name;
        // The sink path writes the same bytes.
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        encoder.CopyToDataSink(frame);
        ASN1Bytes fromSink(frame.GetLength());
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            fromSink[i] = frame.GetByte(i);
        EXPECT_EQ(HexText(fromSink), HexText(c.expected)) << c.name << " (sink)";
    }
}

TEST(ASN1EncoderDER, InnerEncoderAsOctetStringAndOffsets)
{
    ASN1EncoderDER inner;
    inner.BeginSequence();
    inner.AddOctetString(HexBytes("80 00 1F").data(), 3);
    inner.AddInteger(5);
    unsigned char const zeros[12] = {};
    inner.AddOctetString(zeros, 12);
    // Fetched straight after the add, while the 12-byte string is still the newest encoding; the
    // pointer is the key for the offset lookup below.
    ASN1Encoding const* field = inner.GetLastEncoding();
    inner.End();
    unsigned int fieldOffset = 0;
    ASSERT_TRUE(inner.GetOffsetOfEncoding(field, fieldOffset));
    // The SEQUENCE header takes 2 bytes, the first string 04 03 80 00 1F takes 5 and the integer
    // 02 01 05 takes 3, so the field starts at 10.
    EXPECT_EQ(fieldOffset, 2u + 5u + 3u);

    ASN1EncoderDER outer;
    outer.BeginSequence();
    outer.AddInteger(3);
    outer.AddOctetString(inner);
    ASN1Encoding const* wrapped = outer.GetLastEncoding();
    outer.End();
    ASN1Bytes const bytes = Serialise(outer);
    unsigned int wrappedOffset = 0;
    ASSERT_TRUE(outer.GetOffsetOfEncoding(wrapped, wrappedOffset));
    // The wrapper follows the outer header (2 bytes) and the integer 02 01 03 (3 bytes).
    EXPECT_EQ(wrappedOffset, 5u);
    EXPECT_EQ(bytes[wrappedOffset], 0x04);
    // The inner field lies at the wrapper's contents plus its own offset.
    unsigned int const fieldInMessage = wrappedOffset + wrapped->GetHeaderSize() + fieldOffset;
    EXPECT_EQ(HexText(ASN1Bytes(bytes.begin() + fieldInMessage, bytes.begin() + fieldInMessage + 2)), "04 0C");

    // Never added to outer, so the lookup has to report failure for it, as it must for a null
    // pointer.
    ASN1EncodingPrimitive stranger(0, 5);
    unsigned int unused = 0;
    EXPECT_FALSE(outer.GetOffsetOfEncoding(&stranger, unused));
    EXPECT_FALSE(outer.GetOffsetOfEncoding(nullptr, unused));
}

// openssl's own DER reader accepts a message holding every kind of value.
TEST(ASN1EncoderDER, OpensslAsn1parseAcceptsOurMessage)
{
    // The shell's exit status tells whether openssl can be found; without it the test is skipped,
    // not failed.
    if (system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not installed";
    ASN1EncoderDER e;
    e.BeginSequence();
    e.AddInteger(-129);
    e.AddUnsignedInteger(0x80000000u);
    e.AddNull();
    e.AddBoolean(true);
    e.AddDouble(123.45);
    e.AddDouble(0);
    // 300 bytes need a two-byte long-form length, and the choice with tag 31 below needs the
    // multi-byte tag form, so openssl reads both.
    e.AddOctetString(std::string(300, 'a'));
    e.AddObjectIdentifier(OidOfLength(100));
    e.BeginChoice(31);
    e.AddObjectIdentifier(DEREncodedOID("1.3.6.1.2.1.1.1.0"));
    e.End();
    e.BeginChoice(2);
    e.End();
    e.End();
    ASN1Bytes const bytes = Serialise(e);
    ZVTestTempDir dir;
    std::string const path = dir.File("message.der");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl opens it. Binary mode keeps bytes that look like newlines unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Error output goes into the same file, so the checks below see it and a failure can print it.
    std::string const command = "openssl asn1parse -inform DER -in " + path + " > " + dir.File("out.txt") + " 2>&1";
    int const status = system(command.c_str());
    std::ifstream in(dir.File("out.txt"));
    std::string const output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
    // Leaves out the first letter to match both "Error" and "error".
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    // openssl prints integers in hex, so -129 appears as -81.
    EXPECT_NE(output.find("INTEGER           :-81"), std::string::npos) << output;
    EXPECT_NE(output.find(":1.3.6.1.2.1.1.1.0"), std::string::npos) << output;
}

// The constructor runs in a child process that must die with this text on its error output. 65
// bytes is one more than the primitive holds inline; the encoder's AddOctetString takes the same
// length in the values table.
TEST(ASN1EncodingPrimitiveDeathTest, MoreThanTheInlineLengthStopsTheProcess)
{
    unsigned char bytes[65] = {};
    EXPECT_DEATH(ASN1EncodingPrimitive(0, 4, bytes, 65), "Length <= MaxLength");
}

}  // namespace ZV_TEST_FILE_ID

// The binary value encoding: exact bytes by format version, round trips of
// every type, and refusal of counts that claim more data than there is.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CompositeValue.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Returns the bytes that SaveValue writes for one value at the given format version. The tests
// compare these bytes directly or feed them back through LoadValue. ToByteArray hands over a new
// array, so the bytes are copied into a vector first and the array is then released with delete[].
Bytes Save(CValue const& v, unsigned short version)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    v.SaveValue(version, buffer);
    unsigned char* data = buffer.ToByteArray();
    Bytes bytes(data, data + buffer.GetTotalDataSize());
    delete[] data;
    return bytes;
}

std::string Declaration(CValue const& v)
{
    CTextOutputString out;
    v.GetDeclaration(out);
    return out.GetString();
}

// Turns bytes into text so that a failed comparison shows readable hex. Each byte gives two digits
// and a space, and the last one keeps its space too, so expected literals must end with one, as in
// "14 C8 01 ".
std::string Hex(Bytes const& bytes)
{
    std::string text;
    // Room for two digits, the space and the terminating zero.
    char part[4];
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text;
}

// The count is in elements, not bytes: two ET_INT elements are passed as 2 although they fill four
// bytes. A count of 0 goes with a null data pointer.
CValue Composite(ElementaryType type, unsigned count, void const* data)
{
    CValue v;
    v.SetCompositeValue(new CCompositeValue(type, count, data));
    return v;
}

// Builds a TYPE value from raw bytes, low length byte first. ET_STRING with length 80 becomes 14
// 50 00, and length 65535 becomes FF FF in the last two bytes.
CValue TypeValue(ElementaryType type, uint16_t length)
{
    // The TYPE payload in its logic-memory form: u8 code, u16 length.
    unsigned char const raw[3] = {static_cast<unsigned char>(type), static_cast<unsigned char>(length),
                                  static_cast<unsigned char>(length >> 8)};
    CValue v;
    EXPECT_TRUE(v.SetFromDataBytes(ET_TYPE, raw, sizeof raw));
    return v;
}

CValue Pointer(unsigned short area, unsigned short frame, unsigned offset)
{
    CValue v;
    v.SetAddress(area, frame, offset);
    return v;
}

} // namespace

// Pins the exact bytes, so a change that alters reading and writing in the same way still fails
// here, which a round trip would miss. Each row starts with the type code, and multi-byte numbers
// follow low byte first.
TEST(ValueEncodingTest, BytesByVersion)
{
    CValue compositeString;
    compositeString.SetCompositeString("xyz");
    unsigned char const elements[] = {1, 2, 3};
    Bytes long200(200, 'a');

    struct Case {
        char const* name;
        CValue value;
        unsigned short version;
        Bytes bytes;
    };
    // Versions 13 and 14 sit on either side of a change in the string form. For the same
    // five-character STRING, version 14 counts the six UTF-8 bytes and version 13 counts the five
    // characters. A WSTRING goes from UTF-8 with a character count to UTF-16 units with a unit
    // count, so the surrogate pair D83D DE00 counts as 2 in the new form and 1 in the old.
    std::vector<Case> const cases = {
        {"STRING new form", CValue("h\xC3\xA9llo", ET_STRING), 14, {0x14, 0x06, 0x68, 0xC3, 0xA9, 0x6C, 0x6C, 0x6F}},
        {"STRING old form", CValue("h\xC3\xA9llo", ET_STRING), 13, {0x14, 0x05, 0x68, 0xC3, 0xA9, 0x6C, 0x6C, 0x6F}},
        {"STRING empty", CValue("", ET_STRING), 69, {0x14, 0x00}},
        {"WSTRING new form", CValue("h\xC3\xA9", ET_WSTRING), 14, {0x15, 0x02, 0x68, 0x00, 0xE9, 0x00}},
        {"WSTRING old form", CValue("h\xC3\xA9", ET_WSTRING), 13, {0x15, 0x02, 0x68, 0xC3, 0xA9}},
        {"WSTRING pair new form", CValue("\xF0\x9F\x98\x80", ET_WSTRING), 14, {0x15, 0x02, 0x3D, 0xD8, 0x00, 0xDE}},
        {"WSTRING pair old form", CValue("\xF0\x9F\x98\x80", ET_WSTRING), 13, {0x15, 0x01, 0xF0, 0x9F, 0x98, 0x80}},
        {"DINT", CValue(-2), 14, {0x08, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"INT", CValue(static_cast<short>(0x1234)), 14, {0x05, 0x34, 0x12}},
        {"BOOL", CValue(true), 14, {0x01, 0x01}},
        {"LREAL", CValue(1.0), 14, {0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {"TIME", CValue(-1LL, ET_TIME), 14, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"CHAR", CValue(0x61LL, ET_CHAR), 14, {0x19, 0x61}},
        {"WCHAR", CValue(0x20ACLL, ET_WCHAR), 14, {0x1A, 0xAC, 0x20}},
        {"POINTER", Pointer(PointerValue::Tag, 2, 5), 14, {0x16, 0x04, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {"TYPE", TypeValue(ET_STRING, 80), 14, {0x1B, 0x14, 0x50, 0x00}},
        {"Undefined", CValue(), 14, {0x00}},
        {"COMPOSITE_STRING", compositeString, 14, {0x18}},
        {"COMPOSITE", Composite(ET_BYTE, 3, elements), 13, {0x17, 0x04, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Save(c.value, c.version)), Hex(c.bytes));
    }

    // A count above 127 takes two bytes of the 7-bit form.
    Bytes const saved = Save(CValue(std::string(long200.begin(), long200.end()).c_str(), ET_STRING), 14);
    // ASSERT rather than EXPECT, because the next line takes the first three bytes and needs them
    // to exist.
    ASSERT_EQ(saved.size(), 203u);
    EXPECT_EQ(Hex(Bytes(saved.begin(), saved.begin() + 3)), "14 C8 01 ");
}

TEST(ValueEncodingTest, EveryTypeRoundTrips)
{
    unsigned char const bytes[] = {1, 2, 3};
    short const ints[] = {-1, 300};
    double const reals[] = {1.5, -0.25};
    CValue compositeString;
    compositeString.SetCompositeString("xyz");

    // Favours values at the edges: the smallest LINT, the largest ULINT, empty strings, an empty
    // composite, a lone surrogate 0xD800 as WCHAR, and text with quotes, a dollar sign and a
    // newline.
    std::vector<CValue> values = {
        CValue(),
        CValue(true),
        CValue(-5LL, ET_SINT),
        CValue(250LL, ET_USINT),
        CValue(0xA5LL, ET_BYTE),
        CValue(static_cast<short>(-300)),
        CValue(static_cast<unsigned short>(60000)),
        CValue(0xBEEFLL, ET_WORD),
        CValue(-70000),
        CValue(4000000000u),
        CValue(0xDEADBEEFLL, ET_DWORD),
        CValue(-9223372036854775807LL - 1, ET_LINT),
        CValue(18446744073709551615ULL, ET_ULINT),
        CValue(0x0123456789ABCDEFULL, ET_LWORD),
        CValue(-2.5f),
        CValue(1e-300),
        CValue(-90061001LL, ET_TIME),
        CValue(86399999LL, ET_TIME_OF_DAY),
        CValue(154000LL, ET_DATE),
        CValue(13000000000123LL, ET_DATE_AND_TIME),
        CValue("", ET_STRING),
        CValue("a'$\n\xC3\xA9\xF0\x9F\x98\x80", ET_STRING),
        CValue("", ET_WSTRING),
        CValue("w\"\xE2\x82\xAC\xF0\x9F\x98\x80", ET_WSTRING),
        Pointer(PointerValue::MemBlockPtr, 7, 0xFFFFFFFF),
        Composite(ET_BYTE, 3, bytes),
        Composite(ET_INT, 2, ints),
        Composite(ET_LREAL, 2, reals),
        Composite(ET_DINT, 0, nullptr),
        CValue(0xE9LL, ET_CHAR),
        CValue(0xD800LL, ET_WCHAR),
        TypeValue(ET_WSTRING, 65535),
    };
    for (unsigned short version : {13, 14, 69}) {
        for (CValue const& value : values) {
            std::string const declaration = Declaration(value);
            SCOPED_TRACE(declaration + " version " + std::to_string(version));
            Bytes const saved = Save(value, version);
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, saved.data(), static_cast<unsigned>(saved.size()));
            // Starts out holding a string, so the checks also prove that loading replaces the
            // earlier type and content.
            CValue back("previous", ET_STRING);
            EXPECT_TRUE(back.LoadValue(version, in));
            // The load must use up exactly the saved bytes. Reading too few or too many would
            // shift every value that follows in a stream.
            EXPECT_EQ(in.Tell(), saved.size());
            EXPECT_EQ(back.GetType(), value.GetType());
            EXPECT_EQ(Declaration(back), declaration);
            // Saving the loaded value again catches differences that the declaration text might
            // not show.
            EXPECT_EQ(Hex(Save(back, version)), Hex(saved));
        }
    }

    // A COMPOSITE_STRING has no body and reads back as Undefined.
    Bytes const saved = Save(compositeString, 14);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, saved.data(), static_cast<unsigned>(saved.size()));
    // Begins as a DINT, so ending as Undefined proves that the load reset it.
    CValue back(1);
    EXPECT_TRUE(back.LoadValue(14, in));
    EXPECT_TRUE(back.IsUndefined());
}

TEST(ValueEncodingTest, CodesWithoutBodyLoadAsUndefined)
{
    // Each code is followed by a DINT 7, which must still read correctly.
    for (unsigned char code : {0x00, 0x18, 0x1C, 0x28, 0x36, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(code));
        Bytes const data = {code, 0x08, 0x07, 0x00, 0x00, 0x00};
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data.data(), static_cast<unsigned>(data.size()));
        CValue v(ET_STRING);
        EXPECT_TRUE(v.LoadValue(14, in));
        EXPECT_TRUE(v.IsUndefined());
        EXPECT_TRUE(v.LoadValue(14, in));
        EXPECT_EQ(Declaration(v), "DINT#7");
    }
}

TEST(ValueEncodingTest, CountsBeyondTheDataAreRefused)
{
    struct Case {
        char const* name;
        unsigned short version;
        Bytes bytes;
    };
    // Every row claims more than remains. For example, 80 80 80 80 08 decodes as 8 shifted left by
    // 28, which is 2^31 and would be negative in a signed int. FD followed by five BF bytes is the
    // six-byte UTF-8 pattern for 2^31-1. The new WSTRING row counts 3 units, which need six bytes,
    // but only four are there.
    std::vector<Case> const cases = {
        {"COMPOSITE of 2^32-1 LINT", 14, {0x17, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"COMPOSITE one byte short", 14, {0x17, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}},
        {"COMPOSITE of DINT one byte short", 13, {0x17, 0x08, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}},
        {"STRING new form", 14, {0x14, 0x64, 'a', 'b'}},
        {"STRING new form of 2^31 bytes", 14, {0x14, 0x80, 0x80, 0x80, 0x80, 0x08}},
        {"STRING old form", 13, {0x14, 0x03, 'a', 'b'}},
        {"STRING old form of 2^31-1 characters", 13, {0x14, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {"WSTRING new form", 14, {0x15, 0x03, 'a', 0, 'b', 0}},
        {"WSTRING old form", 13, {0x15, 0x7F, 'a'}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        CValue v;
        EXPECT_THROW(v.LoadValue(c.version, in), std::length_error);
        // After the exception the value is still Undefined, with no partly read content.
        EXPECT_TRUE(v.IsUndefined());
    }

    // A fixed-size body cut short is the stream's end-of-data.
    Bytes const cut = {0x08, 0x01, 0x02};
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, cut.data(), static_cast<unsigned>(cut.size()));
    CValue v;
    EXPECT_THROW(v.LoadValue(14, in), CBinaryInput::EOFException);
}

TEST(ValueEncodingTest, OverlongStringsAreCutAndReadPast)
{
    // A counted string longer than a value holds keeps its first 65535
    // units; the rest is consumed so that the next value still reads.
    unsigned const n = 70000;
    for (unsigned short version : {13, 14}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (wide ? " WSTRING" : " STRING"));
            BinaryOutputBuffer buffer(BinaryStringLength7Bit);
            // The string is written by hand because a CValue cannot hold 70000 units to save. Only
            // the count's encoding differs by version: 70000 is F0 A2 04 in 7-bit form and F0 91
            // 85 B0 as a UTF-8 character.
            buffer << static_cast<unsigned char>(wide ? ET_WSTRING : ET_STRING);
            if (version >= 14)
                buffer.Write7BitEncodedInt(static_cast<int>(n));
            else
                buffer.WriteUTFCharacter(static_cast<int>(n));
            for (unsigned i = 0; i < n; ++i) {
                // Only the new WSTRING form stores two bytes per unit. The other three
                // combinations need one byte for each x.
                if (wide && version >= 14)
                    buffer << static_cast<unsigned short>('x');
                else
                    buffer << static_cast<unsigned char>('x');
            }
            // Acts as a marker behind the string. It reads back as DINT#5 only if the 4465 units
            // beyond the limit were skipped as well.
            CValue(5).SaveValue(version, buffer);
            unsigned char* data = buffer.ToByteArray();
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, buffer.GetTotalDataSize());

            CValue v;
            EXPECT_TRUE(v.LoadValue(version, in));
            std::string text;
            v.GetStringValue(text);
            EXPECT_EQ(text, std::string(ZV_IEC_STRING_MAX_LENGTH, 'x'));
            EXPECT_TRUE(v.LoadValue(version, in));
            EXPECT_EQ(Declaration(v), "DINT#5");
            EXPECT_TRUE(in.IsEOF());
            // Freed only after the last read through the input that was built on this array.
            delete[] data;
        }
    }
}

// The old form stores a character count before UTF-8 text, so the count must match the characters
// actually written. Here the three raw bytes give a count of 3 but a five-byte body, since U+FFFD
// takes three bytes.
TEST(ValueEncodingTest, OldFormKeepsCountAndCharactersInStep)
{
    // Bytes that are not UTF-8 travel as U+FFFD, one character each, so the
    // following value is read from the right place.
    CValue raw;
    unsigned char const invalid[] = {'a', 0xFF, 'b'};
    raw.SetFromVMString(invalid, sizeof invalid);
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    raw.SaveValue(13, buffer);
    CValue(9).SaveValue(13, buffer);
    unsigned char* data = buffer.ToByteArray();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, buffer.GetTotalDataSize());

    CValue v;
    EXPECT_TRUE(v.LoadValue(13, in));
    std::string text;
    v.GetStringValue(text);
    // The literal is split because b is a hex digit and would otherwise be taken as part of the
    // \xBD escape.
    EXPECT_EQ(text, "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(v.LoadValue(13, in));
    EXPECT_EQ(Declaration(v), "DINT#9");
    delete[] data;
}

}  // namespace ZV_TEST_FILE_ID

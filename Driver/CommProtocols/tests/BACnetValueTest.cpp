/*
 * Drives BACnetValue and the date, time, bit string and character string classes beside it through
 * decoding, printing, conversion to and from logic values, and encoding. Cases are tables of hex
 * text: ValueFromBytes turns a row into a frame, reads one tag from it and hands that tag to the
 * value, Printed gives the text, and Encoded writes the value into a transmit frame for comparison
 * with the input. Tests of refused input first give the value some other content, so that a Null
 * type afterwards shows it was cleared. No state is shared between the tests.
 */
#include "BACnetBitString.h"
#include "BACnetCharacterString.h"
#include "BACnetDate.h"
#include "BACnetDecoder.h"
#include "BACnetEncoder.h"
#include "BACnetOctetString.h"
#include "BACnetTestBytes.h"
#include "BACnetTime.h"
#include "BACnetValue.h"
#include "ElementaryType.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "Value.h"
#include "ZVTimestamp.h"
#include "ZVTimeInterval.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace BACnetTestBytes;

namespace {

// The day number of a calendar date as the logic side counts it: the timestamp's value divided by
// the length of one day. A date SetDate refuses fails the calling test but does not stop it.
unsigned VMDate(unsigned year, unsigned month, unsigned day)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDate(year, month, day));
    return static_cast<unsigned>(t.GetValue() / CZVTimeInterval::Day);
}

// Decodes the one application-tagged item in hex into value.
bool ValueFromBytes(char const* hex, BACnetValue& value)
{
    // The bytes sit in a local because the frame is built from a bare pointer and a length; the
    // local outlives the decoding and the conversion below.
    Bytes bytes = Hex(hex);
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    BACnetDecoder decoder(frame, 0, frame.GetLength());
    BACnetTag tag;
    // With no readable tag the value keeps what the caller put in it. A case that expects Null
    // after a refusal therefore has to get past this point and be refused by SetFromBACnetTag.
    if (!decoder.ReadNextItem(tag))
        return false;
    return value.SetFromBACnetTag(tag, frame);
}

std::string Printed(BACnetValue const& value)
{
    CTextOutputString text;
    value.PrintTypeAndValue(text);
    return text.GetString();
}

// Encodes into a freshly reset frame, so the result holds this value's tag and content and nothing
// before them.
Bytes Encoded(BACnetValue const& value)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    BACnetEncoder encoder(frame);
    value.EncodeValue(encoder);
    return TxBytes(frame);
}

} // namespace

// The four fields are the year less 1900, the month, the day and the weekday counted from Monday
// as 1. 2024-02-29, a Thursday, gives 124, 2, 29, 4. Dates outside the range are clamped to its
// ends instead of wrapping. The last year is 254, that is 2154, because 255 in a field means
// unspecified.
TEST(BACnetValue, DateFromLogicDate)
{
    struct Case {
        unsigned days;
        unsigned char fields[4];
    } const cases[] = {
        {VMDate(2024, 2, 29), {124, 2, 29, 4}},
        {VMDate(2024, 3, 3), {124, 3, 3, 7}},  // a Sunday is 7
        {VMDate(1900, 1, 1), {0, 1, 1, 1}},
        {VMDate(1899, 12, 31), {0, 1, 1, 1}},  // before 1900: 1900-01-01
        {0, {0, 1, 1, 1}},
        {VMDate(2154, 12, 31), {254, 12, 31, 2}},
        {0xFFFFFFFFu, {254, 12, 31, 2}},        // past the last year the field holds
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.days);
        BACnetDate date;
        date.SetFromVMDate(c.days);
        // Compared as hex text so that a failure shows all four fields at once.
        EXPECT_EQ(ToHex(Bytes(date.GetDateFields(), date.GetDateFields() + 4)), ToHex(Bytes(c.fields, c.fields + 4)));
    }
    // The way back must give the same day number for a date inside the range; a clamped date could
    // not.
    BACnetDate date;
    date.SetFromVMDate(VMDate(2024, 2, 29));
    EXPECT_EQ(date.GetAsVMDate(), VMDate(2024, 2, 29));
}

TEST(BACnetValue, TimeFromLogicTimeOfDay)
{
    BACnetTime time;
    // 45296789 ms is 12 h, 34 min, 56 s and 789 ms. The last field counts hundredths, so 789 ms
    // becomes 78, which is 4E in hex, and reading back gives 45296780: the last 9 ms are cut off,
    // not rounded.
    time.SetFromVMTimeOfDay(45296789);
    EXPECT_EQ(ToHex(Bytes(time.GetTimeFields(), time.GetTimeFields() + 4)), "0C 22 38 4E");
    EXPECT_EQ(time.GetAsVMTimeOfDay(), 45296780u);
    CTextOutputString text;
    time.PrintTime(text);
    EXPECT_EQ(text.GetString(), "12:34:56.78");
}

// The first content byte tells how many bits of the last byte are unused, so the bit count is 8
// times the remaining bytes less that number. In "85 05 04 FF FF FF F0" the second 05 is the
// content length, 04 the unused bits, and 4 * 8 - 4 leaves 28 bits. The printed text of that case
// is cut short with dots, while its logic value still holds all 28 bits.
TEST(BACnetValue, BitStrings)
{
    struct Case {
        char const* content;  // application tag 8 item
        bool ok;
        unsigned bits;
        unsigned long long lword;
        char const* printed;
    } const cases[] = {
        {"82 07 80", true, 1, 1, "Bit String B'1'"},
        {"83 00 80 01", true, 16, 0x8001, "Bit String B'1000000000000001'"},
        {"81 00", true, 0, 0, "Bit String B''"},
        {"85 05 04 FF FF FF F0", true, 28, 0x0FFFFFFF, "Bit String B'111111111111111111111111...'"},
        {"80", false, 0, 0, nullptr},            // no content
        {"82 08 80", false, 0, 0, nullptr},      // more unused bits than a byte has
        {"81 03", false, 0, 0, nullptr},         // unused bits but no byte
        {"82 FF 80", false, 0, 0, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content);
        BACnetValue value;
        // An earlier content that is not Null, so that the check for Null below can tell a cleared
        // value from an untouched one.
        value.SetUnsignedIntegerValue(7);
        EXPECT_EQ(ValueFromBytes(c.content, value), c.ok);
        // A refused row has no printed text, only a null pointer, so it must leave the loop before
        // the comparison with c.printed.
        if (!c.ok) {
            EXPECT_EQ(value.GetType(), BACnetValue::Null);
            continue;
        }
        CValue vm;
        value.GetVMValue(vm);
        // The logic type does not depend on the length: the empty bit string and the 28-bit one
        // both become an ET_LWORD.
        EXPECT_EQ(vm.GetType(), ET_LWORD);
        EXPECT_EQ(vm.GetULINT(), c.lword);
        EXPECT_EQ(Printed(value), c.printed);
        EXPECT_EQ(ToHex(Encoded(value)), ToHex(Hex(c.content)));
    }
    BACnetBitString bits(3);
    bits.SetBit(5);  // beyond the bit count: ignored
    EXPECT_FALSE(bits.IsBitSet(5));
    EXPECT_EQ(bits.GetAsLWORD(), 0u);
}

// Every application type decodes, prints, converts to a logic value and
// encodes back to the same bytes.
TEST(BACnetValue, ApplicationTypes)
{
    // The high half of the first byte is the application type and its low three bits the content
    // length, where 5 means that the length follows in the next byte. "22 01 00" is type 2 with
    // two bytes, 0x0100 or 256. A Boolean has no content: the length bits hold its value, 11 for
    // true and 10 for false.
    struct Case {
        char const* bytes;
        char const* printed;
        ElementaryType vmType;
        char const* vmText;  // the logic value's plain text
    } const cases[] = {
        {"00", "Null", ET_UNDEFINED, "Undefined"},
        {"11", "Boolean True", ET_BOOL, "TRUE"},
        {"10", "Boolean False", ET_BOOL, "FALSE"},
        {"22 01 00", "Unsigned Integer 256", ET_UDINT, "256"},
        {"32 FF 7F", "Signed Integer -129", ET_DINT, "-129"},
        {"44 3F C0 00 00", "Real 1.5", ET_REAL, "1.5"},
        {"55 08 40 09 00 00 00 00 00 00", "Double 3.125", ET_LREAL, "3.125"},
        {"63 01 AB FF", "Octet String X'01ABFF'", ET_WSTRING, "\"X'01ABFF'\""},
        {"65 11 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
         "Octet String X'000102030405060708090A0B0C0D0E0F...'", ET_WSTRING,
         "\"X'000102030405060708090A0B0C0D0E0F...'\""},
        {"74 00 61 C3 A4", "Character String 'a\xC3\xA4'", ET_WSTRING, "\"a\xC3\xA4\""},
        {"91 03", "Enumerated 3", ET_UDINT, "3"},
        {"A4 7C 02 1D 04", "Date 2024-02-29 (4)", ET_DATE, "2024-02-29"},
        {"A4 FF FF 1D FF", "Date ****-**-29", ET_DATE, "1601-01-01"},
        {"B4 0C 22 38 4E", "Time 12:34:56.78", ET_TIME_OF_DAY, "12:34:56.780"},
        {"B4 FF 05 FF FF", "Time **:05:**", ET_TIME_OF_DAY, "00:05:00.000"},
        {"C4 00 00 00 03", "ObjectId 3/3h", ET_UDINT, "3"},
        {"C4 02 00 00 01", "ObjectId 33554433/2000001h", ET_UDINT, "33554433"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        BACnetValue value;
        // ASSERT ends the whole test here, since the checks below say nothing about a value that
        // was not decoded.
        ASSERT_TRUE(ValueFromBytes(c.bytes, value));
        EXPECT_EQ(Printed(value), c.printed);
        CValue vm;
        value.GetVMValue(vm);
        EXPECT_EQ(vm.GetType(), c.vmType);
        CTextOutputString vmText;
        vm.GetAsText(nullptr, vmText);
        EXPECT_EQ(vmText.GetString(), c.vmText);
        // Encoding must give back the input exactly, so the value has to keep the FF fields of a
        // partial date and the seventeenth octet, which the printed text leaves out.
        EXPECT_EQ(ToHex(Encoded(value)), ToHex(Hex(c.bytes)));
    }
}

TEST(BACnetValue, RefusedContent)
{
    // Except for the first row the type itself is known and the content is at fault. In "43 00 00
    // 00" the tag announces type 4 with three bytes, and the three bytes are there, so the refusal
    // comes from the length a real must have and not from the end of the frame.
    char const* const cases[] = {
        "D0",                    // application tag 13 has no type
        "43 00 00 00",           // a real of 3 bytes
        "54 00 00 00 00",        // a double of 4 bytes
        "A3 7C 02 1D",           // a date of 3 bytes
        "73 01 61 62",           // character set 1
        "70",                    // character string without its character set
    };
    for (char const* bytes : cases) {
        SCOPED_TRACE(bytes);
        BACnetValue value;
        value.SetBooleanValue(true);
        EXPECT_FALSE(ValueFromBytes(bytes, value));
        EXPECT_EQ(value.GetType(), BACnetValue::Null);
    }
}

TEST(BACnetValue, FromLogicValue)
{
    Utf8String* utf8 = Utf8StringCopy("h\xC3\xA9", 3);
    CValue stringValue;
    stringValue.SetString(utf8);
    // Signed logic types become Signed Integer, while unsigned ones and the bit types BYTE, WORD
    // and DWORD become Unsigned Integer: 0xAB as ET_BYTE prints 171. REAL and LREAL keep their
    // precision as Real and Double.
    struct Case {
        CValue vm;
        char const* printed;
    } const cases[] = {
        {CValue(), "Null"},
        {CValue(true), "Boolean True"},
        {CValue(static_cast<long long>(-5), ET_SINT), "Signed Integer -5"},
        {CValue(static_cast<short>(-300)), "Signed Integer -300"},
        {CValue(-70000), "Signed Integer -70000"},
        {CValue(static_cast<unsigned char>(200)), "Unsigned Integer 200"},
        {CValue(0xABu, ET_BYTE), "Unsigned Integer 171"},
        {CValue(static_cast<unsigned short>(65535)), "Unsigned Integer 65535"},
        {CValue(0x1234u, ET_WORD), "Unsigned Integer 4660"},
        {CValue(4000000000u), "Unsigned Integer 4000000000"},
        {CValue(0xDEADBEEFu, ET_DWORD), "Unsigned Integer 3735928559"},
        {CValue(2.5f), "Real 2.5"},
        {CValue(0.1), "Double 0.1"},
        {CValue(45296789u, ET_TIME_OF_DAY), "Time 12:34:56.78"},
        {CValue(VMDate(2024, 2, 29), ET_DATE), "Date 2024-02-29 (4)"},
        {stringValue, "Character String 'h\xC3\xA9'"},
        {CValue(std::string("w\xC3\xA9")), "Character String 'w\xC3\xA9'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.printed);
        BACnetValue value;
        // No row expects an Enumerated, so a value left over from here cannot pass for a converted
        // one.
        value.SetEnumeratedValue(1);
        EXPECT_TRUE(value.SetFromVMValue(c.vm));
        EXPECT_EQ(Printed(value), c.printed);
    }
    // The number used below is 5, which would fit any integer width, so it is the logic type that
    // gets refused and not the size of the number.
    ElementaryType const refused[] = {ET_LINT, ET_ULINT, ET_LWORD, ET_TIME, ET_DATE_AND_TIME, ET_CHAR};
    for (ElementaryType t : refused) {
        SCOPED_TRACE(t);
        BACnetValue value;
        value.SetCharacterStringValue("previous");
        EXPECT_FALSE(value.SetFromVMValue(CValue(static_cast<long long>(5), t)));
        EXPECT_EQ(value.GetType(), BACnetValue::Null);
    }
}

TEST(BACnetValue, CopyMoveAndClear)
{
    BACnetValue text;
    text.SetCharacterStringValue("abc");
    // The copy is taken before the move, and both must hold the text afterwards, while the
    // moved-from value becomes Null.
    BACnetValue copy(text);
    BACnetValue moved(std::move(text));
    EXPECT_EQ(text.GetType(), BACnetValue::Null);
    std::string s;
    copy.GetStringValue(s);
    EXPECT_EQ(s, "abc");
    // The argument expression empties s before the call, so the text left by the previous check
    // cannot satisfy the next one.
    moved.GetStringValue(s = "");
    EXPECT_EQ(s, "abc");
    copy = moved;
    // Assigning through a reference makes this a self-assignment without writing copy = copy,
    // which some compilers warn about. The text must survive it.
    BACnetValue& self = copy;
    copy = self;
    copy.GetStringValue(s = "");
    EXPECT_EQ(s, "abc");
    moved.ClearValue();
    EXPECT_EQ(moved.GetType(), BACnetValue::Null);
    // Reading a string from a Null value leaves the caller's string as it was.
    s = "kept";
    moved.GetStringValue(s);
    EXPECT_EQ(s, "kept");
    EXPECT_STREQ(BACnetValue::GetTypeName(13), "** Unknown **");
    EXPECT_STREQ(BACnetValue::GetTypeName(12), "ObjectId");
}

TEST(BACnetValue, PrintedDates)
{
    // FF marks an unspecified field. Year, month, day, hour, minute and second then print as
    // stars, but an unspecified weekday or hundredths field drops out together with its brackets
    // or its dot.
    struct Case {
        char const* bytes;
        char const* printed;
    } const cases[] = {
        {"A4 FF 0C FF FF", "Date ****-12-**"},
        {"A4 7C FF 01 03", "Date 2024-**-01 (3)"},
        {"B4 01 02 03 FF", "Time 01:02:03"},
        {"B4 FF FF FF 05", "Time **:**:**.05"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        BACnetValue value;
        ASSERT_TRUE(ValueFromBytes(c.bytes, value));
        EXPECT_EQ(Printed(value), c.printed);
    }
}

TEST(BACnetValue, CharacterStringForms)
{
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, \xAC1 would be a single escape. The 4 counts the UTF-8 bytes, three for the euro
    // sign and one for the digit.
    Utf16String* wide = Utf16StringCopy("\xE2\x82\xAC" "1", 4);
    BACnetCharacterString fromWide(wide);
    // Freed before the text is read, so the character string has to hold its own converted text.
    Utf16StringFree(wide);
    EXPECT_EQ(std::string(fromWide.GetText(), fromWide.GetTextLength()), "\xE2\x82\xAC" "1");
    // FF cannot occur in UTF-8. On conversion it is replaced by EF BF BD, the replacement
    // character U+FFFD, and the valid letter before it stays.
    BACnetCharacterString malformed(std::string("a\xFF"));
    std::string decoded;
    malformed.GetAsZVString(decoded);
    EXPECT_EQ(decoded, "a\xEF\xBF\xBD");
    // A null source counts as an empty string, and GetText still returns a readable pointer.
    BACnetCharacterString empty(static_cast<Utf8String const*>(nullptr));
    EXPECT_EQ(empty.GetTextLength(), 0u);
    EXPECT_STREQ(empty.GetText(), "");
}

// A tag whose content runs past the frame is refused before a string is
// allocated for it.
TEST(BACnetValue, ContentPastTheFrameIsRefusedBeforeAllocating)
{
    // 65 says that the length follows, the first FF that it takes four bytes, and those give
    // 0xFFFFFFF0. The header is six bytes long, hence the content offset of 6 below, and only four
    // content bytes really follow.
    Bytes bytes = Hex("65 FF FF FF FF F0 01 02 03 04");
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    // The tag is filled by hand, so the length check under test is the one in SetFromBACnetTag.
    // The three types are octet string, character string and bit string, whose length is not fixed
    // by the type.
    for (unsigned type : {6u, 7u, 8u}) {
        SCOPED_TRACE(type);
        BACnetTag tag;
        tag.m_TagOctet = static_cast<unsigned char>(type << 4 | 5);
        tag.m_TagNumber = type;
        tag.m_ContentOffset = 6;
        tag.m_ContentLength = 0xFFFFFFF0u;
        BACnetValue value;
        // Content past the frame is an exception and not a false return, unlike the malformed
        // contents in RefusedContent.
        EXPECT_THROW(value.SetFromBACnetTag(tag, frame), std::out_of_range);
        EXPECT_EQ(value.GetType(), BACnetValue::Null);
    }
}

}  // namespace ZV_TEST_FILE_ID

// The binary encoding: exact bytes written by CBinaryOutput and read back by
// CBinaryInput, the limits on counts from outside, and the memory sources.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryInputBuffer.h"
#include "BinaryInputData.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryInputFromResource.h"
#include "BinaryOutputBuffer.h"
#include "BinaryStreamTestSupport.h"
#include "Crc16.h"
#include "OutputLog.h"
#include "ZVModule.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

// One length and its exact encoding in the given mode, checked for writing and for reading.
struct LengthCase {
    BinaryStringLength mode;
    int length;
    Bytes bytes;
};

TEST(BinaryInput, StringLengthFormsAreExact)
{
    // The 7-bit form stores the lowest seven bits first and sets the top bit while more follow:
    // 128 becomes 0x80 (low bits 0, more follow) and 0x01. The UTF-8 form stores the length like a
    // character: 128 becomes 0xC0 + 2 and 0x80 + 0.
    LengthCase const cases[] = {
        {BinaryStringLength7Bit, 0, {0x00}},
        {BinaryStringLength7Bit, 127, {0x7F}},
        {BinaryStringLength7Bit, 128, {0x80, 0x01}},
        {BinaryStringLength7Bit, 16383, {0xFF, 0x7F}},
        {BinaryStringLength7Bit, 16384, {0x80, 0x80, 0x01}},
        {BinaryStringLength7Bit, 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {BinaryStringLengthUTF8, 0, {0x00}},
        {BinaryStringLengthUTF8, 127, {0x7F}},
        {BinaryStringLengthUTF8, 128, {0xC2, 0x80}},
        {BinaryStringLengthUTF8, 2047, {0xDF, 0xBF}},
        {BinaryStringLengthUTF8, 2048, {0xE0, 0xA0, 0x80}},
        {BinaryStringLengthUTF8, 65536, {0xF0, 0x90, 0x80, 0x80}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " length " << c.length);
        BinaryOutputBuffer out(c.mode);
        EXPECT_TRUE(out.WriteStringLength(c.length));
        EXPECT_EQ(BytesOf(out), c.bytes);
        // The reader gets the expected bytes, not the writer's output, so equal mistakes on both
        // sides cannot cancel out.
        auto in = ReaderOf(c.bytes, c.mode);
        EXPECT_EQ(in.ReadStringLength(), static_cast<unsigned>(c.length));
        EXPECT_TRUE(in.IsEOF());
    }
}

struct CharacterCase {
    int value;
    Bytes bytes;
};

TEST(BinaryInput, Utf8CharacterFormCoversSixBytes)
{
    // The values sit on both sides of the points where the form grows by a byte. With six bytes
    // the lead holds bit 30 and each further byte six bits, so 0x4000000 (bit 26) sets bit 2 of
    // the second byte: 0x84.
    CharacterCase const cases[] = {
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xD800, {0xED, 0xA0, 0x80}}, // surrogates travel like any value
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.value);
        // A single character has no length prefix, so it can be written even where strings are not
        // allowed.
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        out.WriteUTFCharacter(c.value);
        EXPECT_EQ(BytesOf(out), c.bytes);
        auto in = ReaderOf(c.bytes);
        EXPECT_EQ(in.ReadUTF8Character(), c.value);
        EXPECT_TRUE(in.IsEOF());
    }
}

TEST(BinaryInput, LenientLeadBytesReadSixBytes)
{
    // In the last case 0xC3 gives 3, shifted by six bits 0xC0, and 0x29 adds its low six bits,
    // 0x29: together 0xE9.
    struct Case {
        Bytes bytes;
        int value;
    } const cases[] = {
        // 0xFE, 0xFF and a stray continuation byte all announce six bytes;
        // the lead gives only its lowest bit (bit 30).
        {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x81}, 0x40000001},
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, 0},
        {{0x81, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0x7FFFFFFF},
        // Continuation bytes are taken without checking their top bits.
        {{0xC3, 0x29}, 0xE9},
    };
    for (auto const& c : cases) {
        auto in = ReaderOf(c.bytes);
        EXPECT_EQ(in.ReadUTF8Character(), c.value);
        EXPECT_TRUE(in.IsEOF());
    }
}

TEST(BinaryInput, SevenBitReaderDropsGroupsAbove32Bits)
{
    // Five groups already make 35 bits, so the fifth loses its top three and the sixth byte lies
    // wholly above bit 31. It must still be consumed, or the next value would start in the middle
    // of this one.
    Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    auto in = ReaderOf(bytes);
    EXPECT_EQ(in.Read7BitEncodedInt(), 0xFFFFFFFFu);
    EXPECT_TRUE(in.IsEOF());

    // A negative value is written as its low 7 bits.
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    // The single byte 0x7F reads back as 127, so negative values do not survive this form.
    out.Write7BitEncodedInt(-1);
    EXPECT_EQ(BytesOf(out), Bytes{0x7F});
}

// The field readBack differs from text where the writer had to replace malformed input.
struct StringCase {
    BinaryStringLength mode;
    std::string text;
    Bytes bytes;
    std::string readBack;
};

TEST(BinaryInput, StringsCountCodePointsNotBytes)
{
    // The prefix counts code points: "ab" and U+00E9 are four bytes but are stored with 3. The
    // text with an embedded zero is built with an explicit length, since the plain constructor
    // would stop at the zero.
    StringCase const cases[] = {
        {BinaryStringLength7Bit, "", {0x00}, ""},
        {BinaryStringLengthUTF8, "", {0x00}, ""},
        {BinaryStringLength7Bit, "\xC3\xA9", {0x01, 0xC3, 0xA9}, "\xC3\xA9"},
        {BinaryStringLengthUTF8, "\xC3\xA9", {0x01, 0xC3, 0xA9}, "\xC3\xA9"},
        {BinaryStringLength7Bit, "ab\xC3\xA9", {0x03, 'a', 'b', 0xC3, 0xA9}, "ab\xC3\xA9"},
        {BinaryStringLength7Bit,
         "\xE2\x82\xAC\xF0\x9F\x98\x80",
         {0x02, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
         "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // Malformed UTF-8 is written as U+FFFD, one per bad byte.
        {BinaryStringLength7Bit, "a\xFF", {0x02, 'a', 0xEF, 0xBF, 0xBD}, "a\xEF\xBF\xBD"},
        {BinaryStringLength7Bit, std::string("a\0b", 3), {0x03, 'a', 0x00, 'b'}, std::string("a\0b", 3)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        BinaryOutputBuffer out(c.mode);
        out << c.text;
        EXPECT_EQ(BytesOf(out), c.bytes);
        auto in = ReaderOf(c.bytes, c.mode);
        // Starting from "stale" shows that reading replaces the old text, also when the new one is
        // empty.
        std::string back = "stale";
        in >> back;
        EXPECT_EQ(back, c.readBack);
        EXPECT_TRUE(in.IsEOF());
    }
}

TEST(BinaryInput, LongStringLengthPrefixesMatchTheForm)
{
    struct Case {
        BinaryStringLength mode;
        size_t characters;
        Bytes prefix;
    } const cases[] = {
        {BinaryStringLength7Bit, 128, {0x80, 0x01}},
        {BinaryStringLength7Bit, 16384, {0x80, 0x80, 0x01}},
        {BinaryStringLengthUTF8, 128, {0xC2, 0x80}},
        {BinaryStringLengthUTF8, 2048, {0xE0, 0xA0, 0x80}},
    };
    for (auto const& c : cases) {
        // Two-byte and one-byte characters alternate, so 128 characters take 64 * 2 + 64 = 192
        // bytes. A prefix that counted bytes would differ from the expected one.
        std::string text;
        for (size_t i = 0; i < c.characters; ++i)
            text += (i % 2) ? "x" : "\xC3\xA9";
        BinaryOutputBuffer out(c.mode);
        out << text;
        Bytes bytes = BytesOf(out);
        // This has to stop the test on a wrong size, because the next check cuts the prefix out of
        // these bytes.
        ASSERT_EQ(bytes.size(), c.prefix.size() + text.size());
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix);
        auto in = ReaderOf(bytes, c.mode);
        std::string back;
        in >> back;
        EXPECT_EQ(back, text);
    }
}

TEST(BinaryInput, NumbersAreLittleEndian)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    // The type of each operand decides how many bytes are written, hence the casts: -2 is one byte
    // as signed char, two as short and four as int.
    out << true << static_cast<signed char>(-2) << static_cast<unsigned char>(0xAB) << static_cast<short>(-2)
        << static_cast<unsigned short>(0x1234) << -2 << 0x12345678u << 1.5f << -2.0
        << CZVTimestamp(0x0102030405060708LL) << CZVTimeInterval(-1);
    out.WriteInt64(0x1122334455667788LL);
    // The lowest byte comes first, in floating-point values too: 1.5f has the bits 0x3FC00000 and
    // is stored as 00 00 C0 3F.
    Bytes expected = {0x01, 0xFE, 0xAB, 0xFE, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12,
                      0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                      0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x88, 0x77, 0x66, 0x55, 0x44,
                      0x33, 0x22, 0x11};
    EXPECT_EQ(BytesOf(out), expected);

    // The stream holds no type marks, so the values must be read with the same types in the same
    // order; one wrong width would shift all that follow.
    auto in = ReaderOf(expected);
    bool b = false;
    signed char sc = 0;
    unsigned char uc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    float f = 0;
    double d = 0;
    CZVTimestamp ts;
    CZVTimeInterval ti;
    in >> b >> sc >> uc >> s >> us >> i >> u >> f >> d >> ts >> ti;
    EXPECT_TRUE(b);
    EXPECT_EQ(sc, -2);
    EXPECT_EQ(uc, 0xAB);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(us, 0x1234);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x12345678u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.0);
    EXPECT_EQ(ts.GetValue(), 0x0102030405060708LL);
    EXPECT_EQ(ti.GetValue(), -1);
    EXPECT_EQ(in.ReadInt64(), 0x1122334455667788LL);
    EXPECT_TRUE(in.IsEOF());

    // Any non-zero byte reads as true.
    Bytes seven = {7};
    auto in2 = ReaderOf(seven);
    in2 >> b;
    EXPECT_TRUE(b);
}

TEST(BinaryInput, EOFExceptionCarriesOffsetAndCountAndMovesNothing)
{
    Bytes bytes = {1, 2, 3};
    // After the first byte two are left, but an int needs four. The exception must name offset 1
    // and the count 4, and the two bytes must stay readable.
    auto in = ReaderOf(bytes);
    unsigned char first;
    in >> first;
    int value;
    try {
        in >> value;
        FAIL() << "no exception";
    } catch (CBinaryInput::EOFException const& e) {
        EXPECT_STREQ(e.what(), "EOF Exception");
        EXPECT_EQ(e.m_Offset, 1u);
        EXPECT_EQ(e.m_ByteCount, 4u);
    }
    EXPECT_EQ(in.Tell(), 1u);
    unsigned char rest[2];
    // TryRead reports the shortage by its result instead of throwing. That the next call still
    // delivers 2 and 3 shows that the refusal consumed nothing.
    EXPECT_FALSE(in.TryRead(rest, 3));
    EXPECT_TRUE(in.TryRead(rest, 2));
    EXPECT_EQ(rest[1], 3);
}

TEST(BinaryInput, TruncatedStringsRunOutOfData)
{
    // No count here is above the string limit, so each case must end in EOFException and not in
    // the length_error of oversized counts.
    Bytes const cases[] = {
        {0x80},                   // the length itself is cut
        {0x02, 'a'},              // a code point missing
        {0x01, 0xC3},             // continuation byte missing
        {0x02, 0xE2, 0x82},       // cut inside the first of two code points
        {0x01, 0xFC, 0x80, 0x80}, // a six-byte value cut short
    };
    for (auto const& bytes : cases) {
        auto in = ReaderOf(bytes);
        std::string s;
        EXPECT_THROW(in >> s, CBinaryInput::EOFException);
    }
}

TEST(BinaryInput, OversizedCountsThrowBeforeReadingOn)
{
    // The first prefix decodes to 1 + 0x40 * 16384 = 0x100001, one above the limit, and 0x81 0x02
    // to 1 + 2 * 128 = 257. In ReadWStringArray(2, 10, l) the 2 limits the strings and the 10 the
    // characters of each, so a count of 3 and a length of 11 are refused. The list count takes
    // four bytes, the string length inside it uses the stream's own form.
    struct Case {
        char const* name;
        Bytes bytes;
        std::function<void(CBinaryInput&)> read;
        char const* message;
        unsigned tellAfter;
    } const cases[] = {
        {"string above 0x100000", {0x81, 0x80, 0x40, 'a', 'b'},
         [](CBinaryInput& in) { std::string s; in >> s; }, "string too long", 3},
        {"secure string of 257", {0x81, 0x02, 'a'},
         [](CBinaryInput& in) { CZVSecureWString s; in >> s; }, "string too long", 2},
        {"caller's limit", {0x05, 'a'},
         [](CBinaryInput& in) { std::string s; in.ReadWString(4, s); }, "string too long", 1},
        {"huge count in a short message", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         [](CBinaryInput& in) { std::string s; in >> s; }, "string too long", 5},
        {"too many strings", {0x03, 0, 0, 0, 0x00},
         [](CBinaryInput& in) { std::list<std::string> l; in.ReadWStringArray(2, 10, l); }, "too many strings", 4},
        {"string in a list", {0x01, 0, 0, 0, 0x0B},
         [](CBinaryInput& in) { std::list<std::string> l; in.ReadWStringArray(2, 10, l); }, "string too long", 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = ReaderOf(c.bytes);
        try {
            c.read(in);
            ADD_FAILURE() << "no exception";
        } catch (std::length_error const& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The position must be right behind the refused count, which proves that no text was read.
        EXPECT_EQ(in.Tell(), c.tellAfter);
    }
}

TEST(BinaryInput, CountsAtTheLimitAreAccepted)
{
    // 256 is the largest length a secure string accepts; the oversized cases refuse 257.
    std::string text(256, 'p');
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << text;
    Bytes bytes = BytesOf(out);
    auto in = ReaderOf(bytes);
    CZVSecureWString secure("old");
    in >> secure;
    EXPECT_EQ(secure.Length(), 256u);
    EXPECT_EQ(secure.Compare(text.c_str()), 0);

    // A count at the limit over a short message runs out of data instead of
    // reserving or building a huge string.
    Bytes claim = {0x80, 0x80, 0x40, 'a'};
    auto in2 = ReaderOf(claim);
    std::string s;
    EXPECT_THROW(in2 >> s, CBinaryInput::EOFException);
}

TEST(BinaryInput, ListsAndMessageListsRoundTrip)
{
    std::list<std::string> strings = {"one", "", "dr\xC3\xA9i"};
    std::list<unsigned> numbers = {1, 0xFFFFFFFF, 7};
    COutputLogToRawList log;
    log.AppendMessage(COutputLog::LogTypeWarning, 12, "careful", 7);
    log.AppendMessage(COutputLog::LogTypeError, -3, "bad \xC3\xA9", 6);

    BinaryOutputBuffer out(BinaryStringLengthUTF8);
    out << strings << numbers << log;
    Bytes bytes = BytesOf(out);
    // The number of strings is a four-byte integer, 3 0 0 0. The fifth byte is already the length
    // of "one".
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{3, 0, 0, 0, 3}));

    auto in = ReaderOf(bytes, BinaryStringLengthUTF8);
    // The lists start with old entries to show that reading replaces them instead of appending.
    std::list<std::string> strings2 = {"stale"};
    std::list<unsigned> numbers2 = {99};
    COutputLogToRawList log2;
    in >> strings2 >> numbers2 >> log2;
    EXPECT_EQ(strings2, strings);
    EXPECT_EQ(numbers2, numbers);
    EXPECT_TRUE(log2 == log);
    EXPECT_TRUE(in.IsEOF());
}

TEST(BinaryInput, UnknownMessageTypeArrivesAsError)
{
    // The layout is four bytes for the number of messages (1), four for the type (7), four for the
    // code (5), then the text with its length prefix. The unknown type must not cost the code or
    // the text.
    Bytes bytes = {1, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 1, 'x'};
    auto in = ReaderOf(bytes);
    COutputLogToRawList log;
    in >> log;
    ASSERT_EQ(log.GetLogEntries().size(), 1u);
    EXPECT_EQ(log.GetFirstEntry()->m_Type, COutputLog::LogTypeError);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 5);
    EXPECT_EQ(log.GetFirstEntry()->m_Text, "x");
}

TEST(BinaryInput, ReadVMStringKeepsWhatFitsAndSkipsTheRest)
{
    // The first byte is the length in the stream. With 10 announced and room for 4, four bytes are
    // kept, six are skipped, and length reports the 4 kept.
    struct Case {
        Bytes bytes;
        int bufferSize;
        unsigned short length;
        Bytes buffer;
    } const cases[] = {
        {{10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE}, 4, 4, {1, 2, 3, 4}},
        {{2, 1, 2, 0xEE}, 4, 2, {1, 2, 0, 0}},
        {{0, 0xEE}, 3, 0, {0, 0, 0}},
        {{3, 1, 2, 3, 0xEE}, 0, 0, {}},
    };
    for (auto const& c : cases) {
        auto in = ReaderOf(c.bytes);
        // The filling 0x55 reveals bytes left untouched: the unused end of the buffer is expected
        // to be zero.
        Bytes buffer(static_cast<size_t>(c.bufferSize), 0x55);
        unsigned short length = 999;
        in.ReadVMString(length, buffer.data(), c.bufferSize);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(buffer, c.buffer);
        unsigned char next;
        in >> next;
        // The marker 0xEE directly follows the string, so reading it shows that the whole string
        // was skipped, even with a buffer of size 0.
        EXPECT_EQ(next, 0xEE);
    }

    BinaryOutputBuffer out(BinaryStringLength7Bit);
    // With length 0 a null pointer is accepted and a single zero byte is written.
    EXPECT_TRUE(out.WriteVMString(0, nullptr));
    unsigned char const two[] = {9, 8};
    EXPECT_TRUE(out.WriteVMString(2, two));
    EXPECT_EQ(BytesOf(out), (Bytes{0, 2, 9, 8}));
}

TEST(BinaryInput, JavaModifiedStringJoinsSurrogates)
{
    // "A", U+00E9, U+1F600 as the pair D83D DE00, then a lone low surrogate.
    Bytes bytes = {0x00, 0x0C, 'A', 0xC3, 0xA9, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xED, 0xB0, 0x81, 'z'};
    // The two length bytes come high byte first and count bytes, not characters: 0x000C = 1 + 2 +
    // 3 + 3 + 3. The pair joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and becomes four
    // bytes, while the lone surrogate keeps its three. The 'z' behind them must stay unread.
    auto in = ReaderOf(bytes);
    std::string out = "stale";
    in.ReadJavaModifiedString(out);
    EXPECT_EQ(out, "A\xC3\xA9\xF0\x9F\x98\x80\xED\xB0\x81");
    unsigned char next;
    in >> next;
    EXPECT_EQ(next, 'z');
}

TEST(BinaryInput, SkipBytesNeverWrapsBackwards)
{
    Bytes bytes = {1, 2, 3, 4};
    auto in = ReaderOf(bytes);
    EXPECT_TRUE(in.SkipBytes(2));
    EXPECT_EQ(in.Tell(), 2u);
    // In 32 bits, 2 + 0xFFFFFFFF would wrap to 1 and move the stream back; it must stop at the end
    // and report false.
    EXPECT_FALSE(in.SkipBytes(0xFFFFFFFF));
    EXPECT_EQ(in.Tell(), 4u);
    EXPECT_TRUE(in.IsEOF());
}

TEST(BinaryInput, ReadInputToDataSinkFeedsAllBytes)
{
    Bytes bytes = PatternBytes(1000);
    auto in = ReaderOf(bytes);
    // Both checksums start from the same value, and expected is fed directly from the array, so
    // they agree if the sink gets the same bytes in the same order.
    CCrc16 crc(0xFFFF), expected(0xFFFF);
    expected.AddBytes(bytes.data(), 1000);
    in.ReadInputToDataSink(1000, &crc);
    EXPECT_EQ(crc.Get(), expected.Get());
    EXPECT_TRUE(in.IsEOF());
}

// A source that only knows Read/IsEOF/Tell/Seek, to exercise the counting
// GetLength of the base class.
class MinimalSource : public CBinaryInput {
public:
    explicit MinimalSource(Bytes bytes) : CBinaryInput(BinaryStringLength7Bit), m_Bytes(std::move(bytes)) {}
    void Read(void* buf, unsigned n) override
    {
        // The difference cannot wrap, because Read and Seek keep m_Position at or below the size;
        // m_Position + n could overflow for a large n.
        if (n > m_Bytes.size() - m_Position)
            RaiseEOFException(n);
        std::memcpy(buf, m_Bytes.data() + m_Position, n);
        m_Position += n;
    }
    bool IsEOF() const override { return m_Position >= m_Bytes.size(); }
    unsigned Tell() const override { return m_Position; }
    bool Seek(unsigned p) override
    {
        // A target behind the end moves to the end and still returns false, as the memory sources
        // do.
        m_Position = std::min<size_t>(p, m_Bytes.size());
        return p <= m_Bytes.size();
    }

private:
    Bytes m_Bytes;
    unsigned m_Position = 0;
};

TEST(BinaryInput, DefaultLengthCountsAndRestoresPosition)
{
    // Starting at 17 separates the whole length from what is left: counting from the current
    // position alone would give 283.
    MinimalSource in(PatternBytes(300));
    in.SkipBytes(17);
    EXPECT_EQ(in.GetLength(), 300u);
    EXPECT_EQ(in.Tell(), 17u);
}

TEST(BinaryInputDeathTest, StringsOnAStreamWithoutStringsAreFatal)
{
    Bytes bytes = {1, 'a'};
    // The statement runs in a child process, and its error output must match the pattern. The
    // pattern is the text of the checked condition, so renaming m_StringLengthMode means changing
    // it here too.
    EXPECT_DEATH(
        {
            auto in = ReaderOf(bytes, BinaryStringLengthNotAllowed);
            std::string s;
            in >> s;
        },
        "m_StringLengthMode != BinaryStringLengthNotAllowed");
    EXPECT_DEATH(
        {
            BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
            out << "a";
        },
        "m_StringLengthMode != BinaryStringLengthNotAllowed");
}

TEST(BinaryInputBuffer, SeekClampsAndCapacityGrows)
{
    CBinaryInputBuffer in(BinaryStringLength7Bit);
    EXPECT_TRUE(in.IsEOF());
    in.SetCapacity(8);
    // The buffer is filled directly, and SetDataLength then says how much of it is valid: "fgh" is
    // in the array but cannot be read.
    std::memcpy(in.GetBuffer(0), "abcdefgh", 8);
    in.SetDataLength(5);
    EXPECT_EQ(in.GetLength(), 5u);
    EXPECT_TRUE(in.Seek(5));
    EXPECT_TRUE(in.IsEOF());
    EXPECT_FALSE(in.Seek(6));
    // The refused seek still moves, to the end of the valid data.
    EXPECT_EQ(in.Tell(), 5u);

    in.Seek(3);
    char two[2];
    in.Read(two, 2);
    EXPECT_EQ(std::string(two, 2), "de");
    EXPECT_THROW(in.Read(two, 1), CBinaryInput::EOFException);

    // A smaller capacity keeps the array; any call rewinds.
    unsigned char* array = in.GetBuffer(0);
    in.SetCapacity(4);
    EXPECT_EQ(in.GetBuffer(0), array);
    EXPECT_EQ(in.Tell(), 0u);
    // A data length beyond the array is cut to it.
    in.SetDataLength(100);
    // The cut is made at the 8 bytes of the array, not at the 4 asked for last.
    EXPECT_EQ(in.GetDataLength(), 8u);
    // An offset beyond the array gives null instead of a pointer outside it.
    EXPECT_EQ(in.GetBuffer(9), nullptr);

    CBinaryInputBuffer sized(BinaryStringLengthUTF8, 3);
    EXPECT_EQ(sized.GetDataLength(), 3u);
    EXPECT_EQ(sized.GetStringLengthMode(), BinaryStringLengthUTF8);
}

TEST(BinaryInputFromReadOnlyData, SeekClampsToTheEnd)
{
    Bytes bytes = {1, 2, 3};
    auto in = ReaderOf(bytes);
    EXPECT_EQ(in.GetLength(), 3u);
    EXPECT_TRUE(in.Seek(3));
    EXPECT_TRUE(in.IsEOF());
    // The refusal leaves the stream at the end, not where it stood, so a caller that wants the old
    // position must seek back to it.
    EXPECT_FALSE(in.Seek(4));
    EXPECT_EQ(in.Tell(), 3u);
    EXPECT_TRUE(in.Seek(1));
    unsigned char b;
    in >> b;
    EXPECT_EQ(b, 2);
}

TEST(BinaryInputData, OwnsItsArray)
{
    // The array passes to the reader, which is why the test has no delete for it; it has to come
    // from new[].
    unsigned char* array = new unsigned char[3]{7, 8, 9};
    BinaryInputData in(BinaryStringLength7Bit, array, 3);
    unsigned char b[3];
    in.Read(b, 3);
    EXPECT_EQ(b[2], 9);
}

TEST(BinaryInputFromResource, ReadsTheModulesDataFile)
{
    // The tables refer to one another by pointer, so they must exist as long as the module uses
    // them; being static ensures that.
    static uint8_t const data[] = {2, 'h', 'i'};
    static CZVModule::ResourceDataFile const files[] = {{7, sizeof data, data}};
    static CZVModule::ResourceLanguage const languages[] = {{1033, 0, nullptr, 0, nullptr, 1, files}};
    static CZVModule::ResourceData const resources = {1, languages};
    CZVModule module(&resources);

    CBinaryInputFromResource in(BinaryStringLength7Bit);
    // Before a data file is opened, the reader counts as being at its end.
    EXPECT_TRUE(in.IsEOF());
    // The table lists a file 7 but no 8. The failed attempt must not keep the same reader from
    // opening 7 afterwards.
    EXPECT_FALSE(in.OpenResourceDataFile(module, 8));
    ASSERT_TRUE(in.OpenResourceDataFile(module, 7));
    std::string text;
    in >> text;
    // The first data byte, 2, is the length prefix of the string, so the text is "hi" and nothing
    // is left over.
    EXPECT_EQ(text, "hi");
    EXPECT_TRUE(in.IsEOF());
}

} // namespace

}  // namespace ZV_TEST_FILE_ID

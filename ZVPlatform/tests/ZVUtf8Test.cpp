/*
 * Checks decoding, encoding, measuring and converting of UTF-8, UTF-16 and UTF-32 text against
 * tables of expected values. The decoders take a pointer by reference and move it past what they
 * consumed, so tests call them in a loop until the pointer meets the end. Converters take a source
 * with its length and a destination with its capacity, and return the number of units written. The
 * paired length functions must give that same number, which is how callers can size a buffer
 * before converting. Each test builds its own data, so they share no state and can run in any
 * order.
 */
#include "ZVUtf8.h"

#include "UnicodeCharacter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<uint8_t>;
using Units16 = std::vector<uint16_t>;
using Units32 = std::vector<uint32_t>;

// Decodes the whole input, recording each code point and the bytes it used.
std::vector<std::pair<int, int>> DecodeAll(Bytes const& in)
{
    // The loop ends only because each decode call moves p forward by at least one unit, on
    // malformed input too. Empty input skips the loop and gives an empty list, which matters
    // because decoding at the end is fatal.
    std::vector<std::pair<int, int>> out;
    uint8_t const* p = in.data();
    uint8_t const* const end = p + in.size();
    while (p < end) {
        // The byte count is the distance p moved, so the start must be saved before the call
        // changes p.
        uint8_t const* const before = p;
        int const cp = zv_decode_utf8(p, end);
        out.emplace_back(cp, static_cast<int>(p - before));
    }
    return out;
}

Bytes Utf8(std::string const& s) { return Bytes(s.begin(), s.end()); }

} // namespace

// Both the value and the bytes consumed are compared, because the count decides where decoding
// resumes after an error. {0xE2, 0x41} must use one byte for the replacement, so that 0x41 is
// still read as 'A'.
TEST(ZVUtf8, StrictDecodingGivesReplacementPerMalformedSequence)
{
    constexpr int R = ZV_REPLACEMENT_CHARACTER;
    struct Case {
        char const* what;
        Bytes in;
        std::vector<std::pair<int, int>> expected; // {code point, bytes consumed}
    };
    // Two kinds of failure consume different amounts. A byte that cannot start a sequence, such as
    // 0xC0 or 0xF5, costs one byte, and its continuation bytes then fail one by one. A sequence
    // with a valid lead and the right number of continuation bytes but a forbidden value is
    // consumed whole: 0xF4 0x90 0x80 0x80 would be 0x110000, so it gives one replacement for four
    // bytes. A sequence cut short consumes just the part that was good so far.
    Case const cases[] = {
        {"ASCII", {0x41}, {{0x41, 1}}},
        {"two bytes, lowest", {0xC2, 0x80}, {{0x80, 2}}},
        {"two bytes, highest", {0xDF, 0xBF}, {{0x7FF, 2}}},
        {"three bytes, lowest", {0xE0, 0xA0, 0x80}, {{0x800, 3}}},
        {"euro sign", {0xE2, 0x82, 0xAC}, {{0x20AC, 3}}},
        {"just below surrogates", {0xED, 0x9F, 0xBF}, {{0xD7FF, 3}}},
        {"just above surrogates", {0xEE, 0x80, 0x80}, {{0xE000, 3}}},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, {{0x1F600, 4}}},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, {{0x10FFFF, 4}}},
        {"overlong two-byte lead C0", {0xC0, 0x80}, {{R, 1}, {R, 1}}},
        {"overlong lead C1", {0xC1, 0xBF}, {{R, 1}, {R, 1}}},
        {"lone continuation byte", {0x80}, {{R, 1}}},
        {"lead byte F5", {0xF5, 0x80, 0x80, 0x80}, {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"lead byte FF", {0xFF}, {{R, 1}}},
        {"truncated at end of input", {0xE2, 0x82}, {{R, 2}}},
        {"lead at end of input", {0xF0}, {{R, 1}}},
        {"bad continuation is left for the next call", {0xE2, 0x41}, {{R, 1}, {0x41, 1}}},
        {"bad continuation after a good one", {0xF0, 0x9F, 0xC3, 0xA9}, {{R, 2}, {0xE9, 2}}},
        {"encoded surrogate", {0xED, 0xA0, 0x80}, {{R, 3}}},
        {"overlong three-byte form", {0xE0, 0x80, 0x80}, {{R, 3}}},
        {"overlong four-byte form", {0xF0, 0x8F, 0xBF, 0xBF}, {{R, 4}}},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {{R, 4}}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(DecodeAll(c.in), c.expected) << c.what;
}

TEST(ZVUtf8, CharBufferDecoderMatchesByteDecoder)
{
    // One ASCII byte, one two-byte sequence and one invalid lead byte. The end is set at text + 4
    // to leave out the literal's terminating zero. The calls below depend on their order, as each
    // one continues where the last stopped.
    char const text[] = "a\xC3\xA9\xC0";
    char const* p = text;
    char const* const end = text + 4;
    EXPECT_EQ(zv_codepoint_from_zvchar(p, end), 'a');
    EXPECT_EQ(zv_codepoint_from_zvchar(p, end), 0xE9);
    EXPECT_EQ(zv_codepoint_from_zvchar(p, end), ZV_REPLACEMENT_CHARACTER);
    EXPECT_EQ(p, end);
}

// Passing the array start as the end makes the range empty. EXPECT_DEATH runs the call in a child
// process and matches the pattern against its error output, so renaming the decoder's pointers or
// rewording that condition means updating these strings.
TEST(ZVUtf8DeathTest, DecodingAtEndOfInputIsFatal)
{
    uint8_t const bytes[1] = {0x41};
    uint8_t const* p = bytes;
    EXPECT_DEATH(zv_decode_utf8(p, bytes), "pStr < pUtf8End");
    uint16_t const units[1] = {0x41};
    uint16_t const* q = units;
    EXPECT_DEATH(zv_decode_utf16(q, units), "pStr < pUtf16End");
}

// Unlike the UTF-8 decoder, this one yields no replacement character: a surrogate without a
// partner comes back as its own value. A valid pair combines as 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600 for 0xD83D 0xDE00.
TEST(ZVUtf8, Utf16DecodingPassesUnpairedSurrogatesThrough)
{
    struct Case {
        char const* what;
        Units16 in;
        std::vector<int> expected;
    };
    // In the case with two high surrogates, the first is returned alone and must not swallow the
    // second, which still pairs with 0xDFFF to give 0x10FFFF.
    Case const cases[] = {
        {"pair", {0xD83D, 0xDE00}, {0x1F600}},
        {"lone low surrogate", {0xDC00}, {0xDC00}},
        {"high surrogate at end", {0x41, 0xD800}, {0x41, 0xD800}},
        {"high surrogate before a non-surrogate", {0xD800, 0x41}, {0xD800, 0x41}},
        {"two high surrogates then a low one", {0xD800, 0xDBFF, 0xDFFF}, {0xD800, 0x10FFFF}},
        {"low then high", {0xDC00, 0xD800}, {0xDC00, 0xD800}},
    };
    for (auto const& c : cases) {
        std::vector<int> got;
        uint16_t const* p = c.in.data();
        uint16_t const* const end = p + c.in.size();
        while (p < end)
            got.push_back(zv_decode_utf16(p, end));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ZVUtf8, EncodersAndLengthsOfSingleCodePoints)
{
    struct Case {
        int cp;
        Bytes utf8;
        Units16 utf16;
    };
    // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. The last step is also where UTF-16 goes from one unit to two.
    Case const cases[] = {
        {0x00, {0x00}, {0x0000}},
        {0x7F, {0x7F}, {0x007F}},
        {0x80, {0xC2, 0x80}, {0x0080}},
        {0x7FF, {0xDF, 0xBF}, {0x07FF}},
        {0x800, {0xE0, 0xA0, 0x80}, {0x0800}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}, {0xFFFF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
    };
    for (auto const& c : cases) {
        uint8_t b[4] = {};
        // ASSERT stops the test here on a wrong length, before the comparison below relies on that
        // many bytes having been written.
        ASSERT_EQ(zv_encode_utf8(c.cp, b), c.utf8.size()) << std::hex << c.cp;
        EXPECT_EQ(Bytes(b, b + c.utf8.size()), c.utf8) << std::hex << c.cp;
        EXPECT_EQ(zv_utf8len_of_codepoint(c.cp), c.utf8.size()) << std::hex << c.cp;
        // No end pointer is passed, so the length has to come from the sequence itself; the table
        // supplies complete, valid ones.
        EXPECT_EQ(zv_utf8charlen(c.utf8.data()), c.utf8.size()) << std::hex << c.cp;
        uint16_t u[2] = {};
        ASSERT_EQ(zv_encode_utf16(c.cp, u), c.utf16.size()) << std::hex << c.cp;
        EXPECT_EQ(Units16(u, u + c.utf16.size()), c.utf16) << std::hex << c.cp;
        EXPECT_EQ(zv_utf16charlen(c.utf16.data()), c.utf16.size()) << std::hex << c.cp;
    }
    // A negative value is measured as one byte.
    EXPECT_EQ(zv_utf8len_of_codepoint(-5), 1u);
}

TEST(ZVUtf8, SingleCodePointIntoBoundedBufferIsAllOrNothing)
{
    char buf[4] = {'x', 'x', 'x', 'x'};
    // 0x20AC needs three bytes. With room for two, the call returns 0 and leaves the buffer alone
    // instead of writing a partial sequence.
    EXPECT_EQ(zv_zvchar_from_utf32(0x20AC, buf, 2), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(zv_zvchar_from_utf32(0x20AC, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "\xE2\x82\xAC");
    // The fourth byte keeps its filler, which shows that no terminating zero is added after the
    // three bytes.
    EXPECT_EQ(buf[3], 'x');
}

TEST(ZVUtf8, AppendsCodePointsAndLineTerminators)
{
    std::string s;
    zv_append_codepoint_to_zvstring(0x41, s);
    zv_append_codepoint_to_zvstring(UnicodeCharacter(0x1F600), s);
    EXPECT_EQ(s, "A\xF0\x9F\x98\x80");

    struct Case {
        int termination;
        char const* expected;
    };
    // The field is an int so that 6 and -1 can be cast to the enum; for these values nothing is
    // appended.
    Case const cases[] = {
        {TextLineTerminationCR, "\r"},          {TextLineTerminationLF, "\n"},
        {TextLineTerminationCRLF, "\r\n"},      {TextLineTerminationNEL, "\xC2\x85"},
        {TextLineTerminationLS, "\xE2\x80\xA8"}, {TextLineTerminationPS, "\xE2\x80\xA9"},
        {6, ""},                                {-1, ""},
    };
    for (auto const& c : cases) {
        // Starting from "x" shows that the terminator is added after existing text, and that the
        // cases expecting "" leave the string as it was.
        std::string t = "x";
        zv_append_line_terminator_to_zvstring(static_cast<TextLineTermination>(c.termination), t);
        EXPECT_EQ(t, std::string("x") + c.expected) << c.termination;
    }
}

TEST(ZVUtf8, ConversionsRoundTripAndAgreeWithTheirLengthFunctions)
{
    // ASCII, two-, three- and four-byte forms, and malformed input that turns
    // into U+FFFD.
    struct Case {
        std::string utf8;
        Units32 codePoints;
    };
    Case const cases[] = {
        {"", {}},
        {"abc", {'a', 'b', 'c'}},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
        {"\xC0\x80z", {0xFFFD, 0xFFFD, 'z'}},
    };
    // The largest unsigned value serves as a limit that these short inputs cannot reach, so the
    // length functions count the whole text.
    constexpr unsigned kAll = 0xFFFFFFFFu;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.utf8);
        Bytes const in = Utf8(c.utf8);
        unsigned const n8 = static_cast<unsigned>(in.size());

        // UTF-8 -> UTF-32
        ASSERT_EQ(zv_utf32len_of_utf8(in.data(), n8, kAll), c.codePoints.size());
        EXPECT_EQ(zv_utf32len_of_wchar(c.utf8.data(), n8, kAll), c.codePoints.size());
        // Buffers are sized exactly from the expected count, with no spare room, so a converter
        // has to fit its full result into precisely the length reported.
        Units32 u32(c.codePoints.size());
        EXPECT_EQ(zv_utf32_from_utf8(in.data(), n8, u32.data(), static_cast<unsigned>(u32.size())),
                  u32.size());
        EXPECT_EQ(u32, c.codePoints);
        Units32 z32(c.codePoints.size());
        EXPECT_EQ(zv_utf32_from_zvchar(c.utf8.data(), n8, z32.data(), static_cast<unsigned>(z32.size())),
                  z32.size());
        EXPECT_EQ(z32, c.codePoints);

        // UTF-8 -> UTF-16 -> UTF-32 / UTF-8
        unsigned const n16 = zv_utf16len_of_utf8(in.data(), n8, kAll);
        EXPECT_EQ(zv_utf16len_of_zvchar(c.utf8.data(), n8, kAll), n16);
        EXPECT_EQ(zv_utf16len_of_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()), kAll),
                  n16);
        // For the mixed case, 10 UTF-8 bytes become 5 units, since the last of its 4 code points
        // needs a surrogate pair.
        Units16 u16(n16);
        EXPECT_EQ(zv_utf16_from_utf8(in.data(), n8, u16.data(), n16), n16);
        Units16 z16(n16);
        EXPECT_EQ(zv_utf16_from_zvchar(c.utf8.data(), n8, z16.data(), n16), n16);
        EXPECT_EQ(z16, u16);
        Units16 f16(n16);
        EXPECT_EQ(zv_utf16_from_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()),
                                      f16.data(), n16),
                  n16);
        EXPECT_EQ(f16, u16);
        EXPECT_EQ(zv_utf32len_of_utf16(u16.data(), n16, kAll), c.codePoints.size());
        Units32 back32(c.codePoints.size());
        EXPECT_EQ(zv_utf32_from_utf16(u16.data(), n16, back32.data(), static_cast<unsigned>(back32.size())),
                  back32.size());
        EXPECT_EQ(back32, c.codePoints);

        // back to UTF-8; the malformed bytes come back as the encoded U+FFFD
        unsigned const back8len = zv_utf8len_of_utf16(u16.data(), n16, kAll);
        EXPECT_EQ(zv_strlen_of_utf16(u16.data(), n16, kAll), back8len);
        EXPECT_EQ(zv_utf8len_of_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()), kAll),
                  back8len);
        EXPECT_EQ(zv_strlen_of_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()), kAll),
                  back8len);
        // The length can differ from the input's. "\xC0\x80z" is 3 bytes, but its two replacements
        // take 3 bytes each, so the result has 3 + 3 + 1 = 7.
        Bytes back8(back8len);
        EXPECT_EQ(zv_utf8_from_utf16(u16.data(), n16, back8.data(), back8len), back8len);
        std::string expected8;
        // The expected text is built from the code points instead of the original bytes, because
        // malformed input does not come back unchanged.
        for (uint32_t cp : c.codePoints)
            zv_append_codepoint_to_zvstring(static_cast<int>(cp), expected8);
        EXPECT_EQ(back8, Utf8(expected8));
        std::string z8(back8len, '\0');
        EXPECT_EQ(zv_zvchar_from_utf16(u16.data(), n16, z8.data(), back8len), back8len);
        EXPECT_EQ(z8, expected8);
        Bytes from32(back8len);
        EXPECT_EQ(zv_utf8_from_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()),
                                     from32.data(), back8len),
                  back8len);
        EXPECT_EQ(from32, back8);
        std::string zfrom32(back8len, '\0');
        EXPECT_EQ(zv_zvchar_from_utf32(c.codePoints.data(), static_cast<unsigned>(c.codePoints.size()),
                                       zfrom32.data(), back8len),
                  back8len);
        EXPECT_EQ(zfrom32, expected8);
    }
}

TEST(ZVUtf8, ConvertersNeverSplitACodePoint)
{
    // "a" (1 byte) "é" (2) "€" (3) "😀" (4 bytes, a surrogate pair in UTF-16)
    Bytes const utf8 = Utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    Units16 const utf16 = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00};
    unsigned const n8 = static_cast<unsigned>(utf8.size());
    unsigned const n16 = static_cast<unsigned>(utf16.size());

    // UTF-16 units that whole code points take within a capacity of 0..5 units.
    unsigned const units16[] = {0, 1, 2, 3, 3, 5};
    for (unsigned cap = 0; cap < 6; ++cap) {
        // One element more than the largest capacity, so that out[units16[cap]] is still a valid
        // index at capacity 5. The filler value reveals a write past the reported count.
        Units16 out(6, 0x5555);
        EXPECT_EQ(zv_utf16_from_utf8(utf8.data(), n8, out.data(), cap), units16[cap]) << cap;
        EXPECT_EQ(zv_utf16len_of_utf8(utf8.data(), n8, cap), units16[cap]) << cap;
        EXPECT_EQ(out[units16[cap]], 0x5555) << "wrote past the code points it reported, cap " << cap;
    }
    // UTF-8 bytes that whole code points take within a capacity of 0..10 bytes.
    unsigned const bytes8[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
    // At capacity 5, "a" and "é" fill 3 bytes and the 2 left cannot hold the three-byte "€", so
    // the result stays 3. The length function has to stop at the same place.
    for (unsigned cap = 0; cap < 11; ++cap) {
        Bytes out(11, 0x55);
        EXPECT_EQ(zv_utf8_from_utf16(utf16.data(), n16, out.data(), cap), bytes8[cap]) << cap;
        EXPECT_EQ(zv_utf8len_of_utf16(utf16.data(), n16, cap), bytes8[cap]) << cap;
        EXPECT_EQ(out[bytes8[cap]], 0x55) << "wrote past the code points it reported, cap " << cap;
    }
    // Code points within a maximum.
    EXPECT_EQ(zv_utf32len_of_utf8(utf8.data(), n8, 2), 2u);
    EXPECT_EQ(zv_utf32len_of_utf16(utf16.data(), n16, 3), 3u);
}

// With room for a single unit, neither half of the pair may be written: the count is 0 and the
// filler stays.
TEST(ZVUtf8, FourByteCodePointDoesNotFitOneUtf16Unit)
{
    Bytes const grin = Utf8("\xF0\x9F\x98\x80");
    uint16_t out[1] = {0x5555};
    EXPECT_EQ(zv_utf16_from_utf8(grin.data(), 4, out, 1), 0u);
    EXPECT_EQ(out[0], 0x5555);
}

// 0xDC00 is encoded like any other three-byte value, giving 0xED 0xB0 0x80. The strict UTF-8
// decoder replaces encoded surrogates, so such text does not survive a trip back.
TEST(ZVUtf8, LoneSurrogateCountsAsThreeUtf8Bytes)
{
    uint16_t const lone[] = {0xDC00};
    EXPECT_EQ(zv_utf8len_of_utf16(lone, 1, 0xFFFFFFFFu), 3u);
    uint8_t out[3];
    EXPECT_EQ(zv_utf8_from_utf16(lone, 1, out, 3), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xED, 0xB0, 0x80}));
}

// When source and destination share an encoding, the result is simply the smaller of length and
// capacity, with no regard for code point boundaries. Callers who need whole characters must pick
// the cut themselves.
TEST(ZVUtf8, CopiesWithinOneEncodingTakeTheSmallerCount)
{
    std::string const text = "\xC3\xA9xyz"; // "é" then three letters
    Bytes const bytes = Utf8(text);
    Bytes out8(8, 0);
    // A copy may cut a code point: one byte of "é".
    EXPECT_EQ(zv_utf8_from_zvchar(text.data(), 5, out8.data(), 1), 1u);
    EXPECT_EQ(out8[0], 0xC3);
    // The second byte of "é" must not have been written, so the zero from the initial fill
    // remains.
    EXPECT_EQ(out8[1], 0);
    char outc[8] = {};
    EXPECT_EQ(zv_zvchar_from_utf8(bytes.data(), 5, outc, 8), 5u);
    // Reading outc as a C string works because the array starts zeroed and 5 of its 8 bytes are
    // filled; the copy itself is not relied on to terminate it.
    EXPECT_EQ(std::string(outc), text);
    EXPECT_EQ(zv_utf8_from_utf8(bytes.data(), 5, out8.data(), 3), 3u);
    EXPECT_EQ(zv_utf8len_of_zvchar(text.data(), 5, 3), 3u);
    EXPECT_EQ(zv_strlen_of_utf8(bytes.data(), 5, 9), 5u);

    uint16_t const u16[] = {0xD83D, 0xDE00, 'a'};
    uint16_t o16[3] = {};
    // Capacity 1 keeps the high surrogate and drops its partner, where a conversion from UTF-8
    // would have written nothing.
    EXPECT_EQ(zv_utf16_from_utf16(u16, 3, o16, 1), 1u);
    EXPECT_EQ(o16[0], 0xD83D);
    uint32_t const u32[] = {1, 2, 3};
    uint32_t o32[3] = {};
    EXPECT_EQ(zv_utf32_from_utf32(u32, 3, o32, 3), 3u);
    EXPECT_EQ(o32[2], 3u);
}

}  // namespace ZV_TEST_FILE_ID

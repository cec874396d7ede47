/*
 * Checks how DEREncodedOID turns dotted text or arcs into DER content bytes and back. Text goes in
 * through Parse or the constructor, arcs through AddFirstArc and AddArc, and raw content through
 * SetData; two helpers then expose the stored bytes and the printed text. Expected bytes are
 * literal values, so an encoder and a decoder with the same error cannot hide each other. Further
 * tests fix the 128-byte limit, the order used for map keys and the independence of copies.
 */
#include "DEREncodedOID.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::vector<unsigned char> Content(DEREncodedOID const& oid)
{
    return std::vector<unsigned char>(oid.GetData(), oid.GetData() + oid.GetLength());
}

std::string Printed(DEREncodedOID const& oid)
{
    CTextOutputString out;
    oid.Print(out);
    return out.GetString();
}

} // namespace

TEST(DEREncodedOID, ParseEncodesAndPrintsBack)
{
    struct Case {
        char const* text;
        std::vector<unsigned char> content;
    };
    // The first two arcs share one number, 40 * first + second: 1.3 gives 43 = 0x2B, and 2.100
    // gives 180 = 1 * 128 + 52, which needs two bytes, 81 34. Numbers are in base 128 with the
    // high bit set on all bytes but the last, so 200000 = 12 * 16384 + 26 * 128 + 64 becomes 8C 9A
    // 40.
    Case const cases[] = {
        {"1.3.6.1.4.1", {0x2B, 0x06, 0x01, 0x04, 0x01}},
        {"1.3.6.1.4.1.200000", {0x2B, 0x06, 0x01, 0x04, 0x01, 0x8C, 0x9A, 0x40}},
        {"2.100.3", {0x81, 0x34, 0x03}},
        {"2.999", {0x88, 0x37}},
        {"0.0", {0x00}},
        {"0.39", {0x27}},
        {"1.39.127.128", {0x4F, 0x7F, 0x81, 0x00}},
        {"2.5.4.3", {0x55, 0x04, 0x03}},
        {"1.2.4294967295", {0x2A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        DEREncodedOID oid;
        ASSERT_TRUE(oid.Parse(c.text));
        EXPECT_EQ(Content(oid), c.content);
        EXPECT_EQ(Printed(oid), c.text);
    }
}

TEST(DEREncodedOID, ParseRejectsBadText)
{
    // A lone arc is refused because the first number needs two. Under 0 and 1 the second arc must
    // stay below 40: 0.40 would encode as 40, which reads back as 1.0, and 3.1 as 121, which reads
    // back as 2.41.
    char const* const texts[] = {
        "", "1", "1.", "1.3.", "1..3", ".1.3", "a.b", "1.3.x", "1.3 ", "1.3.-1",
        // First arcs that would not read back the same.
        "3.1", "0.40", "1.40",
        // Numbers beyond 32 bits.
        "1.2.4294967296", "99999999999.1",
    };
    for (char const* text : texts) {
        SCOPED_TRACE(text);
        DEREncodedOID oid;
        EXPECT_FALSE(oid.Parse(text));
    }
}

TEST(DEREncodedOID, ArcsTakeOneToFiveBytes)
{
    struct Case {
        uint32_t value;
        std::vector<unsigned char> bytes;
    };
    // Pairs on both sides of the points where another 7-bit group is needed, such as 16383 and
    // 16384. The largest 32-bit value leaves 4 bits for its leading byte, hence 8F.
    Case const cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0xFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0x81, 0x80, 0x80, 0x80, 0x00}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        DEREncodedOID oid;
        ASSERT_TRUE(oid.AddFirstArc(1, 3));
        ASSERT_TRUE(oid.AddArc(c.value));
        std::vector<unsigned char> expected{0x2B};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Content(oid), expected);
        // Two arcs come from the single byte 2B, so the added one has index 2.
        EXPECT_EQ(oid.GetArcCount(), 3u);
        EXPECT_EQ(oid.GetArcValue(2), c.value);
    }
}

TEST(DEREncodedOID, ArcCountAndValues)
{
    DEREncodedOID oid("2.100.3.16384");
    EXPECT_EQ(oid.GetArcCount(), 4u);
    EXPECT_EQ(oid.GetArcValue(0), 2u);
    EXPECT_EQ(oid.GetArcValue(1), 100u);
    EXPECT_EQ(oid.GetArcValue(2), 3u);
    EXPECT_EQ(oid.GetArcValue(3), 16384u);
    // Past the last arc the value is 0, the same as for a real zero arc; GetArcCount tells them
    // apart.
    EXPECT_EQ(oid.GetArcValue(4), 0u);

    DEREncodedOID empty;
    EXPECT_EQ(empty.GetArcCount(), 0u);
    EXPECT_EQ(empty.GetArcValue(0), 0u);
    EXPECT_EQ(Printed(empty), "");
}

TEST(DEREncodedOID, ContentIsLimitedTo128Bytes)
{
    // 1 byte for "1.3", then 127 one-byte arcs fill the content exactly.
    std::string text = "1.3";
    for (int i = 0; i < 127; ++i)
        text += ".1";
    DEREncodedOID oid;
    ASSERT_TRUE(oid.Parse(text.c_str()));
    EXPECT_EQ(oid.GetLength(), 128u);
    EXPECT_FALSE(oid.AddArc(1));
    EXPECT_EQ(oid.GetLength(), 128u);
    EXPECT_FALSE(oid.Parse((text + ".1").c_str()));

    // A multi-byte arc that does not fit leaves the content as it was.
    DEREncodedOID nearlyFull(text.substr(0, text.size() - 2).c_str());
    ASSERT_EQ(nearlyFull.GetLength(), 127u);
    // One byte is free but 128 needs two, 81 00. Keeping the 81 alone would leave an arc without
    // its end.
    EXPECT_FALSE(nearlyFull.AddArc(128));
    EXPECT_EQ(nearlyFull.GetLength(), 127u);

    unsigned char big[129] = {};
    EXPECT_FALSE(oid.SetData(big, sizeof big));
    EXPECT_EQ(oid.GetLength(), 128u);
}

TEST(DEREncodedOID, ContentEndingInsideAnArcIsReadUpToTheEnd)
{
    unsigned char const content[] = {0x2B, 0x06, 0x81};
    DEREncodedOID oid;
    ASSERT_TRUE(oid.SetData(content, sizeof content));
    // 81 announces a following byte that does not exist; its low 7 bits still count as an arc of
    // value 1.
    EXPECT_EQ(oid.GetArcCount(), 4u);
    EXPECT_EQ(oid.GetArcValue(2), 6u);
    EXPECT_EQ(oid.GetArcValue(3), 1u);
    EXPECT_EQ(Printed(oid), "1.3.6.1");
}

// Arcs beyond 32 bits come from the wire as content bytes; each prints
// exactly up to 64 bits, and an identifier with a longer arc prints as
// invalid instead of as another identifier.
TEST(DEREncodedOID, PrintsArcsUpTo64BitsExactly)
{
    struct Case {
        std::vector<unsigned char> content;
        std::string printed;
    };
    // The limit is on the value, not the byte count: 81, eight FF and 7F make 1 + 63 bits and fit,
    // and ten 80 bytes ahead of 01 add only zeros, while a ten-byte arc starting with 82 means 2 *
    // 2^63 = 2^64 and is too much. For 2.x the 80 is taken off first: 2^32 + 80 prints as
    // 4294967296.
    Case const cases[] = {
        {{0x2B, 0x06, 0x01, 0x90, 0x80, 0x80, 0x80, 0x05}, "1.3.6.1.4294967301"},
        {{0x2B, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "1.3.18446744073709551615"},
        {{0x2B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "1.3.1"},
        {{0x90, 0x80, 0x80, 0x80, 0x50, 0x01}, "2.4294967296.1"},
        {{0x2B, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, DEREncodedOID::InvalidText},
        {{0x2B, 0x06, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01}, DEREncodedOID::InvalidText},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, DEREncodedOID::InvalidText},
    };
    for (Case const& c : cases) {
        DEREncodedOID oid;
        ASSERT_TRUE(oid.SetData(c.content.data(), static_cast<uint32_t>(c.content.size())));
        EXPECT_EQ(Printed(oid), c.printed);
    }
}

TEST(DEREncodedOID, OrdersByLengthThenUnsignedBytes)
{
    DEREncodedOID three;
    DEREncodedOID four;
    unsigned char const high[] = {0xFF, 0xFF, 0x7F};
    unsigned char const low[] = {0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(three.SetData(high, sizeof high));
    ASSERT_TRUE(four.SetData(low, sizeof low));
    // Length decides before content, so three bytes starting with FF still come before four zeros.
    EXPECT_TRUE(three < four);
    EXPECT_FALSE(four < three);

    // Both 3 bytes: 2B 7F 01 and 2B 81 00; 0x7F orders first only when the
    // bytes compare unsigned.
    DEREncodedOID a("1.3.127.1");
    DEREncodedOID b("1.3.128");
    ASSERT_EQ(a.GetLength(), b.GetLength());
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);

    std::map<DEREncodedOID, int, DEREncodedOID::Compare> map;
    map[DEREncodedOID("1.3.6.1")] = 1;
    map[DEREncodedOID("1.3.6.1")] = 2;
    map[DEREncodedOID("1.3.6.2")] = 3;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[DEREncodedOID("1.3.6.1")], 2);
}

TEST(DEREncodedOID, CopyTakesTheContent)
{
    DEREncodedOID original("1.3.6.1.4.1.200000");
    DEREncodedOID copy(original);
    EXPECT_TRUE(copy == original);
    DEREncodedOID assigned;
    assigned = original;
    EXPECT_EQ(Printed(assigned), "1.3.6.1.4.1.200000");
    // Changing the source shows that copy holds its own bytes.
    original.Parse("2.5");
    EXPECT_EQ(Printed(copy), "1.3.6.1.4.1.200000");
}

}  // namespace ZV_TEST_FILE_ID

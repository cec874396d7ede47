/*
 * Checks how code points become bytes of a chosen encoding and when a byte order mark is written.
 * CTextOutputWithEncoding does the encoding and passes the result to WriteBytes, which
 * ByteRecorder overrides to keep each call apart, so the tests see the bytes as well as the number
 * of calls. The mark comes from WriteEncoding alone: a first character adds none, even in an
 * encoding that has one.
 */
#include "TextOutputWithEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Keeps the bytes of every WriteBytes call separately.
class ByteRecorder : public CTextOutputWithEncoding {
public:
    // Copies the bytes, so the record doesn't depend on the caller's buffer, and does so even when
    // m_Result makes the call fail.
    bool WriteBytes(uint8_t const* bytes, unsigned n) override
    {
        m_Calls.emplace_back(bytes, bytes + n);
        return m_Result;
    }

    std::vector<std::vector<uint8_t>> m_Calls;
    bool m_Result = true;
};

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(CTextOutputWithEncodingTest, EncodesEachCodePointInOneCall)
{
    struct Case {
        TextEncoding encoding;
        int cp;
        Bytes expected;
    };
    // U+1F600 needs a surrogate pair in UTF-16: less 10000 it is F600, whose upper ten bits 3D
    // give D83D and whose lower ten bits 200 give DE00. Little endian swaps the bytes within each
    // unit, not the two units.
    Case const cases[] = {
        {TextEncodingUtf8, 'A', {0x41}},
        {TextEncodingUtf8WithBOM, 0xE9, {0xC3, 0xA9}},
        {TextEncodingUtf8, 0x20AC, {0xE2, 0x82, 0xAC}},
        {TextEncodingUtf8, 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {TextEncodingUtf16LEWithBOM, 'A', {0x41, 0x00}},
        {TextEncodingUtf16LE, 0x20AC, {0xAC, 0x20}},
        {TextEncodingUtf16BEWithBOM, 0x20AC, {0x20, 0xAC}},
        {TextEncodingUtf16BE, 'A', {0x00, 0x41}},
        {TextEncodingUtf16BEWithBOM, 0x1F600, {0xD8, 0x3D, 0xDE, 0x00}},
        {TextEncodingUtf16LE, 0x1F600, {0x3D, 0xD8, 0x00, 0xDE}},
        {TextEncodingUtf16LEWithBOM, 0x10FFFF, {0xFF, 0xDB, 0xFF, 0xDF}},
    };
    for (Case const& c : cases) {
        ByteRecorder out;
        out.SetEncoding(c.encoding);
        EXPECT_TRUE(out.WriteCodePoint(c.cp));
        // Must stop the test on a mismatch, since the next line reads the first call.
        ASSERT_EQ(out.m_Calls.size(), 1u) << "encoding " << c.encoding << " cp " << c.cp;
        EXPECT_EQ(out.m_Calls[0], c.expected) << "encoding " << c.encoding << " cp " << c.cp;
    }
}

TEST(CTextOutputWithEncodingTest, WritesTheMarkOfTheEncoding)
{
    struct Case {
        TextEncoding encoding;
        Bytes mark; // empty: no WriteBytes call at all
    };
    Case const cases[] = {
        {TextEncodingUtf8, {}},
        {TextEncodingUtf8WithBOM, {0xEF, 0xBB, 0xBF}},
        {TextEncodingUtf16LEWithBOM, {0xFF, 0xFE}},
        {TextEncodingUtf16BEWithBOM, {0xFE, 0xFF}},
        {TextEncodingUtf16LE, {}},
        {TextEncodingUtf16BE, {}},
    };
    for (Case const& c : cases) {
        ByteRecorder out;
        out.SetEncoding(c.encoding);
        EXPECT_TRUE(out.WriteEncoding());
        if (c.mark.empty()) {
            EXPECT_TRUE(out.m_Calls.empty()) << "encoding " << c.encoding;
        } else {
            ASSERT_EQ(out.m_Calls.size(), 1u) << "encoding " << c.encoding;
            EXPECT_EQ(out.m_Calls[0], c.mark) << "encoding " << c.encoding;
        }
    }
}

TEST(CTextOutputWithEncodingTest, DefaultsToUtf16LEWithMarkAndPassesFailuresOn)
{
    ByteRecorder out;
    EXPECT_EQ(out.GetEncoding(), TextEncodingUtf16LEWithBOM);
    // The default encoding has a mark, so both functions reach WriteBytes and must return its
    // failure.
    out.m_Result = false;
    EXPECT_FALSE(out.WriteCodePoint('x'));
    EXPECT_FALSE(out.WriteEncoding());

    // An encoding value the output does not know stores nothing.
    ByteRecorder unknown;
    unknown.SetEncoding(static_cast<TextEncoding>(9));
    // Both calls report success without reaching WriteBytes, so the result doesn't tell a caller
    // that nothing was stored.
    EXPECT_TRUE(unknown.WriteCodePoint('x'));
    EXPECT_TRUE(unknown.WriteEncoding());
    EXPECT_TRUE(unknown.m_Calls.empty());
}

}  // namespace ZV_TEST_FILE_ID

/*
 * Feeds hand-written BACnet frames to BACnetDecoder and checks the tags, values and printed text
 * that come out. Each test turns hex text into an IORxFrameByteArray, sets a decoder on a window
 * of it and reads items in frame order, so every read starts where the previous one ended. A tag
 * holds only offsets and lengths, which is why its value getters and FormatTag are handed the
 * frame again. Refusals take two forms: false at a clean end of the window, and an exception from
 * ReadNextItem when an item is cut.
 */
#include "BACnetBitString.h"
#include "BACnetDecoder.h"
#include "BACnetTag.h"
#include "BACnetTestBytes.h"
#include "IORxFrameByteArray.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace BACnetTestBytes;

namespace {

// bytes has to stay declared before frame: members are initialised in declaration order, and frame
// is built from bytes.data() and bytes.size().
struct Frame {
    explicit Frame(char const* hex) : bytes(Hex(hex)), frame(bytes.data(), static_cast<unsigned>(bytes.size())) {}
    Bytes bytes;
    IORxFrameByteArray frame;
};

} // namespace

TEST(BACnetDecoder, DecodesTagHeaders)
{
    // The high four bits of the first byte are the tag number, the next bit the context class, the
    // low three bits the length. 19 is therefore tag 1, context, one content byte. A number nibble
    // of F moves the number to the next byte (F9 0F), and length bits of 5 move the length there
    // (55 08), so content starts at 2. In an application boolean the low bits are the value
    // itself, so 11 has length 0.
    struct Case {
        char const* name;
        char const* bytes;
        unsigned tagNumber;
        bool context;
        unsigned contentOffset;
        unsigned contentLength;
    } const cases[] = {
        {"unsigned", "21 FF", 2, false, 1, 1},
        {"boolean true has no content", "11", 1, false, 1, 0},
        {"context 1", "19 55", 1, true, 1, 1},
        {"extended tag number", "F9 0F 55", 15, true, 2, 1},
        {"extended length", "55 08 00 00 00 00 00 00 00 00", 5, false, 2, 8},
        {"closing tag", "3F", 3, true, 1, 0},
    };
    // Each case is exactly one item, so the decoder must stand at the end after it. Reading on
    // from there gives false and does not throw.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.bytes);
        BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
        BACnetTag tag;
        ASSERT_TRUE(decoder.ReadNextItem(tag));
        EXPECT_EQ(tag.m_TagNumber, c.tagNumber);
        EXPECT_EQ(tag.IsContextClass(), c.context);
        EXPECT_EQ(tag.m_ContentOffset, c.contentOffset);
        EXPECT_EQ(tag.m_ContentLength, c.contentLength);
        EXPECT_TRUE(decoder.IsEof());
        EXPECT_FALSE(decoder.ReadNextItem(tag));
    }
}

TEST(BACnetDecoder, ExtendedLengthFormsDecode)
{
    // FE announces a 16-bit length: 0x012D is 301, the character set byte plus 300 characters. The
    // string read back is therefore one shorter than the content.
    Bytes bytes = Concat(Hex("75 FE 01 2D 00"), Bytes(300, 'x'));
    // FF announces a 32-bit length, here 0x00011170 = 70000.
    bytes = Concat(bytes, Hex("65 FF 00 01 11 70"));
    bytes = Concat(bytes, Bytes(70000, 0xAB));
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    BACnetDecoder decoder(frame, 0, frame.GetLength());
    std::string text;
    ASSERT_TRUE(decoder.ReadStringValue(text));
    EXPECT_EQ(text, std::string(300, 'x'));
    BACnetTag tag;
    ASSERT_TRUE(decoder.ReadNextItem(tag));
    EXPECT_EQ(tag.m_TagNumber, 6u);
    // Offsets count from the start of the frame, not of the item: the first item takes 5 + 300
    // bytes, and the second has a 6-byte header.
    EXPECT_EQ(tag.m_ContentOffset, 305u + 6u);
    EXPECT_EQ(tag.m_ContentLength, 70000u);
    EXPECT_TRUE(decoder.IsEof());
}

// An opening tag's content spans the inner items and its closing tag;
// entering it reads them one by one.
TEST(BACnetDecoder, ConstructedTags)
{
    // By offset: 3E at 0, 21 05 at 1, 4E at 3, 19 01 at 4, 4F at 6, 3F at 7, 22 01 00 at 8. The
    // outer content is offsets 1 to 7, hence length 7, and reading the outer tag moves the decoder
    // past all of it to 8.
    Frame f("3E 21 05 4E 19 01 4F 3F 22 01 00");
    BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
    BACnetTag outer;
    ASSERT_TRUE(decoder.ReadNextItem(outer));
    EXPECT_TRUE(outer.IsOpeningTag());
    EXPECT_TRUE(outer.IsContextTag(3));
    EXPECT_EQ(outer.m_ContentOffset, 1u);
    EXPECT_EQ(outer.m_ContentLength, 7u);
    EXPECT_EQ(decoder.GetCurrentOffset(), 8u);

    // Pushing moves the decoder back to the start of the tag's content and narrows the window to
    // it, so IsEof turns true after the closing 3F although the frame goes on. Popping restores
    // the outer window, and reading resumes with the item at 8.
    decoder.PushConstructedTag(outer);
    unsigned value = 0;
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(value));
    EXPECT_EQ(value, 5u);
    BACnetTag inner;
    ASSERT_TRUE(decoder.ReadNextItem(inner));
    EXPECT_TRUE(inner.IsOpeningTag());
    // 19 01 4F. Reading the inner opening tag skips these three bytes too, so the next item is the
    // outer closing tag.
    EXPECT_EQ(inner.m_ContentLength, 3u);
    BACnetTag closing;
    ASSERT_TRUE(decoder.ReadNextItem(closing));
    EXPECT_TRUE(closing.IsClosingTag());
    EXPECT_TRUE(closing.IsContextTag(3));
    EXPECT_TRUE(decoder.IsEof());
    EXPECT_FALSE(decoder.ReadNextItem(closing));
    decoder.PopConstructedTag();

    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(value));
    EXPECT_EQ(value, 256u);
    EXPECT_TRUE(decoder.IsEof());
}

// Items cut by the end of the frame or announcing more than the window
// holds end TryReadNextItem with false and make ReadNextItem throw.
TEST(BACnetDecoder, RefusesItemsPastTheData)
{
    // In the last case the content starts at 6, and 6 + 0xFFFFFFFF wraps to 5 in 32 bits, which
    // would look like an end inside the 10-byte frame. The length must therefore be compared with
    // the bytes left, not added to the offset first.
    struct Case {
        char const* name;
        char const* bytes;
    } const cases[] = {
        {"content cut", "22 01"},
        {"extended tag number cut", "F9"},
        {"extended length cut", "65"},
        {"16-bit length cut", "65 FE 01"},
        {"32-bit length cut", "65 FF 00 00"},
        {"opening tag without closing", "3E 21 05"},
        {"nested opening tag without closing", "3E 4E 21 05 3F"},
        {"0xFFFFFFF0 bytes announced in 10", "65 FF FF FF FF F0 01 02 03 04"},
        {"length wraps the offset", "65 FF FF FF FF FF 01 02 03 04"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.bytes);
        BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
        BACnetTag tag;
        EXPECT_FALSE(decoder.TryReadNextItem(tag));
        // A second decoder starts at offset 0 again, so the throw doesn't depend on where the
        // failed try left the first one.
        BACnetDecoder again(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
        EXPECT_THROW(again.ReadNextItem(tag), std::out_of_range);
    }
}

// A window ending inside an item refuses the item even though the frame
// holds its bytes; a window is never wider than the frame.
TEST(BACnetDecoder, ContentMayNotLeaveTheWindow)
{
    // The last argument is an end offset, not a length: the window 1 to 3 holds only 22 01, while
    // 22 announces two content bytes. Taken as a length, 3 would let the whole item in.
    Frame f("3E 22 01 00 3F");
    BACnetDecoder decoder(f.frame, 1, 3);
    BACnetTag tag;
    EXPECT_FALSE(decoder.TryReadNextItem(tag));

    // 254 bytes are announced and one is there. The content would end at 258, well inside the
    // requested window, so only clamping the window to the frame refuses it.
    Frame announced("65 FE 00 FE 01");
    BACnetDecoder wide(announced.frame, 0, 0xFFFFFFFFu);
    EXPECT_FALSE(wide.TryReadNextItem(tag));
}

TEST(BACnetDecoder, ReadersConvertContent)
{
    // 84 05 A0 00 00 is a bit string whose first content byte counts the unused bits: 3 * 8 - 5 =
    // 19. Bit 0 is the highest bit of the first data byte, so A0 (1010 0000) sets bits 0 and 2.
    // The object identifier 0x020004D2 packs type 8 above a 22-bit instance, 1234.
    Frame f("C4 02 00 04 D2 84 05 A0 00 00 75 04 00 61 62 63 75 02 04 61 32 FF 7F");
    BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
    unsigned id = 0;
    ASSERT_TRUE(decoder.ReadBACnetObjectIdentifierValue(id));
    EXPECT_EQ(id, (8u << 22) | 1234u);
    BACnetBitString bits;
    ASSERT_TRUE(decoder.ReadBitStringValue(bits));
    EXPECT_EQ(bits.GetBitCount(), 19u);
    EXPECT_TRUE(bits.IsBitSet(0));
    EXPECT_TRUE(bits.IsBitSet(2));
    EXPECT_FALSE(bits.IsBitSet(1));
    std::string text = "old";
    ASSERT_TRUE(decoder.ReadStringValue(text));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(decoder.ReadStringValue(text)) << "character set 4 is refused";
    BACnetTag tag;
    // The refused string has still been consumed: this read gets the signed item behind it, FF 7F
    // = -129.
    ASSERT_TRUE(decoder.ReadNextItem(tag));
    EXPECT_EQ(tag.GetSignedIntegerValue(f.frame), -129);
    EXPECT_FALSE(decoder.ReadUnsignedIntegerValue(id));
}

TEST(BACnetDecoder, ContentGetters)
{
    // The same content is read both ways, whatever type the tag names. The signed getter extends
    // the top bit of the first content byte: 80 00 00 gives -8388608, while 01 00 stays 256. Empty
    // content reads as 0.
    struct Case {
        char const* bytes;
        unsigned unsignedValue;
        int signedValue;
    } const cases[] = {
        {"21 FF", 255, -1},
        {"22 01 00", 256, 256},
        {"23 80 00 00", 0x800000, -8388608},
        {"24 FF FF FF FE", 0xFFFFFFFE, -2},
        {"20", 0, 0},
        // Five content bytes keep the low 32 bits.
        {"25 05 01 00 00 00 02", 2, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        Frame f(c.bytes);
        BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
        BACnetTag tag;
        ASSERT_TRUE(decoder.ReadNextItem(tag));
        EXPECT_EQ(tag.GetUnsignedIntegerValue(f.frame), c.unsignedValue);
        EXPECT_EQ(tag.GetSignedIntegerValue(f.frame), c.signedValue);
    }
    // Big-endian IEEE 754 values. 1.5 and -2.5 have exact binary forms, so comparing with
    // EXPECT_EQ is sound.
    Frame real("44 3F C0 00 00 55 08 C0 04 00 00 00 00 00 00");
    BACnetDecoder decoder(real.frame, 0, static_cast<unsigned>(real.bytes.size()));
    BACnetTag tag;
    ASSERT_TRUE(decoder.ReadNextItem(tag));
    EXPECT_EQ(tag.GetRealValue(real.frame), 1.5f);
    ASSERT_TRUE(decoder.ReadNextItem(tag));
    EXPECT_EQ(tag.GetDoubleValue(real.frame), -2.5);
}

TEST(BACnetDecoder, FormatTagLines)
{
    // Eight bytes fit a row; longer items go on in a second row, and the text follows the last
    // one. A context tag shows only its number, since the frame doesn't say which type its content
    // has. An opening tag prints its own byte, not the content it spans.
    struct Case {
        char const* bytes;
        char const* line;
    } const cases[] = {
        {"21 FF", "0000 21 FF                   : Unsigned Integer 255"},
        {"11", "0000 11                      : Boolean True"},
        {"00", "0000 00                      : Null"},
        {"19 55", "0000 19 55                   : [1]"},
        {"C4 00 00 00 03", "0000 C4 00 00 00 03          : ObjectId 3/3h"},
        {"75 0B 00 41 42 43 44 45 46 47 48 49 4A",
         "0000 75 0B 00 41 42 43 44 45\n     46 47 48 49 4A          : Character String 'ABCDEFGHIJ'"},
        {"3E 3F", "0000 3E                      : [3]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        Frame f(c.bytes);
        BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
        BACnetTag tag;
        ASSERT_TRUE(decoder.ReadNextItem(tag));
        CTextOutputString text;
        text.SetLineTermination(TextLineTerminationLF);
        tag.FormatTag(f.frame, text);
        EXPECT_EQ(text.GetString(), c.line);
    }
}

TEST(BACnetDecoder, PrintBACnetDataIndentsConstructedItems)
{
    // Only the item between 3E and 3F is indented; the closing tag is printed at the level of its
    // opening tag. Unlike FormatTag, each line here ends with a line feed.
    Frame f("09 0C 3E 21 05 3F 91 02");
    BACnetDecoder decoder(f.frame, 0, static_cast<unsigned>(f.bytes.size()));
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    text.SetIndentCharacters(' ', 2);
    EXPECT_TRUE(decoder.PrintBACnetData(text));
    EXPECT_EQ(text.GetString(),
              "0000 09 0C                   : [0]\n"
              "0002 3E                      : [3]\n"
              "  0003 21 05                   : Unsigned Integer 5\n"
              "0005 3F                      : [3]\n"
              "0006 91 02                   : Enumerated 2\n");
    EXPECT_TRUE(decoder.IsEof());

    // 22 announces two bytes and one follows. Printing returns false, but the lines of the items
    // before the cut stay in the output.
    Frame cut("21 05 22 01");
    BACnetDecoder cutDecoder(cut.frame, 0, static_cast<unsigned>(cut.bytes.size()));
    CTextOutputString partial;
    partial.SetLineTermination(TextLineTerminationLF);
    EXPECT_FALSE(cutDecoder.PrintBACnetData(partial));
    EXPECT_EQ(partial.GetString(), "0000 21 05                   : Unsigned Integer 5\n");
}

}  // namespace ZV_TEST_FILE_ID

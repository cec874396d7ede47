// The 3964R block decoder and the DF1 frame decoder over byte vectors.
#include "Crc16.h"
#include "MessageDecoder3964R.h"
#include "MessageDecoderDF1.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Wraps data in a DF1 frame: DLE STX (or the given head), the data with DLE
// doubled, DLE ETX and the check. badCheck flips the check's first byte;
// dropLast cuts the frame's last byte.
Bytes DF1Frame(Bytes const& head, Bytes const& data, bool crc, bool badCheck = false, bool dropLast = false)
{
    Bytes frame = head;
    // Collects the bytes the check is computed over, which differ from those on the wire because
    // DLEs count once.
    Bytes unstuffed;
    // Skips the leading DLE and control byte, then drops a DLE that has a byte after it. SohHead
    // adds 07 02 to the check and StxHead adds nothing.
    for (size_t i = 2; i < head.size(); ++i)
        if (!(head[i] == 0x10 && i + 1 < head.size()))
            unstuffed.push_back(head[i]);
    for (unsigned char b : data) {
        frame.push_back(b);
        if (b == 0x10)
            frame.push_back(0x10);
        unstuffed.push_back(b);
    }
    frame.push_back(0x10);
    frame.push_back(0x03);
    // The CRC also covers the ETX, though not the DLE before it, and goes out low byte first. The
    // BCC leaves the ETX out.
    if (crc) {
        CCrc16 check(0);
        check.AddBytes(unstuffed.data(), static_cast<unsigned>(unstuffed.size()));
        check.AddByte(0x03);
        frame.push_back(check.GetLo());
        frame.push_back(check.GetHi());
    } else {
        frame.push_back(CMessageDecoderDF1::CalcBCC(0, unstuffed.data(), static_cast<unsigned>(unstuffed.size())));
    }
    // The CRC takes the last two bytes and the BCC one, hence the two indexes. This has to run
    // before the last byte is dropped, as it counts from the end of the whole frame.
    if (badCheck)
        frame[frame.size() - (crc ? 2 : 1)] ^= 0xFF;
    if (dropLast)
        frame.pop_back();
    return frame;
}

Bytes const StxHead = {0x10, 0x02};
Bytes const SohHead = {0x10, 0x01, 0x07, 0x10, 0x02};
// The 0x10 in the middle makes each frame built from this data carry a doubled DLE.
Bytes const Data = {0x01, 0x02, 0x10, 0x0F, 0x00, 0x34, 0x12, 0xAA};

} // namespace

TEST(CMessageDecoder3964R, BlocksTable)
{
    // 0x13 is DLE ^ ETX, the end of the block. The doubled DLE in the data cancels itself out in
    // the XOR, which leaves 01 and 02.
    unsigned char const goodCheck = 0x13 ^ 0x01 ^ 0x02;
    struct Case {
        char const* name;
        Bytes bytes;
        int result;
        Bytes output;
    };
    // Result 0 is a complete block, 1 means more bytes are needed, 2 a block that can't be
    // accepted and 3 a wrong check. A doubled DLE at the very end is data, so that block is still
    // waiting for its end.
    Case const cases[] = {
        {"complete", {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, goodCheck}, 0, {0x01, 0x10, 0x02}},
        {"wrong check", {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, goodCheck ^ 1}, 3, {}},
        {"no ETX after DLE", {0x01, 0x10, 0x05, 0x00, 0x00}, 2, {}},
        {"two bytes", {0x01, 0x02}, 1, {}},
        {"no end yet", {0x01, 0x02, 0x03, 0x04}, 1, {}},
        {"DLE pair at the end", {0x01, 0x10, 0x10}, 1, {}},
        {"empty block", {0x10, 0x03, 0x13}, 0, {}},
    };
    for (auto const& c : cases) {
        CMessageDecoder3964R decoder;
        EXPECT_EQ(decoder.Decode3964RMessage(static_cast<unsigned>(c.bytes.size()), c.bytes.data()), c.result)
            << c.name;
        // The output is compared just for complete blocks.
        if (c.result == 0) {
            EXPECT_EQ(Bytes(decoder.GetOutputBuffer(), decoder.GetOutputBuffer() + decoder.GetOutputLength()),
                      c.output)
                << c.name;
        }
    }
}

TEST(CMessageDecoder3964R, DataLongerThanTheBufferIsRefused)
{
    // No byte here is a DLE, so each one needs its own place in the output and the data is one
    // byte too long.
    Bytes block(CMessageDecoder3964R::OutputBufferSize + 1, 0x41);
    block.push_back(0x10);
    block.push_back(0x03);
    block.push_back(0x00);
    CMessageDecoder3964R decoder;
    // The result is 2, not the 3 of a wrong check, so the refusal comes from the size.
    EXPECT_EQ(decoder.Decode3964RMessage(static_cast<unsigned>(block.size()), block.data()), 2);
    EXPECT_LE(decoder.GetOutputLength(), CMessageDecoder3964R::OutputBufferSize);
}

TEST(CMessageDecoderDF1, ClassificationTable)
{
    struct Case {
        char const* name;
        DF1Type type;
        bool crc;
        Bytes bytes;
        int result;
        unsigned consumed; // 0 where nothing is consumed
    };
    Bytes const goodStxBcc = DF1Frame(StxHead, Data, false);
    Bytes const goodStxCrc = DF1Frame(StxHead, Data, true);
    Bytes const goodSohBcc = DF1Frame(SohHead, Data, false);
    Bytes const goodSohCrc = DF1Frame(SohHead, Data, true);
    // An ACK follows the frame. The decoder must report the frame alone and leave these two bytes
    // for the next call.
    Bytes withTail = goodStxCrc;
    withTail.insert(withTail.end(), {0x10, 0x06});
    // Result 0 asks for more bytes and consumes nothing. 7 is a good frame, 1 a frame with a bad
    // check, which is still consumed whole, and 2 an unexpected byte after DLE, where one byte is
    // consumed. A polled ENQ carries a station and its BCC: 07 + F9 = 0x100. Station 0x10 is
    // doubled on the wire, so that poll takes five bytes instead of four. In the last row the
    // doubled DLE is taken as a pair first, which leaves the 03 as plain data.
    Case const cases[] = {
        {"one byte", DF1FullDuplex, false, {0x10}, 0, 0},
        {"ACK", DF1FullDuplex, false, {0x10, 0x06}, 4, 2},
        {"NAK", DF1FullDuplex, false, {0x10, 0x15}, 3, 2},
        {"EOT", DF1HalfDuplex, false, {0x10, 0x04}, 6, 2},
        {"unexpected", DF1FullDuplex, false, {0x10, 0x41}, 2, 1},
        {"ENQ full duplex", DF1FullDuplex, false, {0x10, 0x05}, 5, 2},
        {"ENQ half duplex", DF1HalfDuplex, true, {0x10, 0x05}, 5, 2},
        {"ENQ polled, short", DF1HalfDuplexStationPoll, false, {0x10, 0x05, 0x07}, 0, 0},
        {"ENQ polled", DF1HalfDuplexStationPoll, false, {0x10, 0x05, 0x07, 0xF9}, 5, 4},
        {"ENQ polled DLE station, short", DF1HalfDuplexStationPoll, false, {0x10, 0x05, 0x10, 0x10}, 0, 0},
        {"ENQ polled DLE station", DF1HalfDuplexStationPoll, false, {0x10, 0x05, 0x10, 0x10, 0xF0}, 5, 5},
        {"STX BCC", DF1FullDuplex, false, goodStxBcc, 7, static_cast<unsigned>(goodStxBcc.size())},
        {"STX CRC", DF1FullDuplex, true, goodStxCrc, 7, static_cast<unsigned>(goodStxCrc.size())},
        {"SOH BCC", DF1HalfDuplex, false, goodSohBcc, 7, static_cast<unsigned>(goodSohBcc.size())},
        {"SOH CRC", DF1HalfDuplexStationPoll, true, goodSohCrc, 7, static_cast<unsigned>(goodSohCrc.size())},
        {"frame then more", DF1FullDuplex, true, withTail, 7, static_cast<unsigned>(goodStxCrc.size())},
        {"bad BCC", DF1FullDuplex, false, DF1Frame(StxHead, Data, false, true), 1,
         static_cast<unsigned>(goodStxBcc.size())},
        {"bad CRC", DF1FullDuplex, true, DF1Frame(StxHead, Data, true, true), 1,
         static_cast<unsigned>(goodStxCrc.size())},
        {"CRC frame missing its last byte", DF1FullDuplex, true, DF1Frame(StxHead, Data, true, false, true), 0, 0},
        {"BCC frame missing its check", DF1FullDuplex, false, DF1Frame(StxHead, Data, false, false, true), 0, 0},
        {"STX below the minimum", DF1FullDuplex, false, {0x10, 0x02, 0x01, 0x10, 0x03, 0xFF}, 0, 0},
        {"no end", DF1FullDuplex, false, Bytes{0x10, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0},
        {"DLE ETX inside doubled DLE is data", DF1FullDuplex, false,
         Bytes{0x10, 0x02, 1, 2, 3, 4, 5, 6, 0x10, 0x10, 0x03, 7}, 0, 0},
    };
    for (auto const& c : cases) {
        // A new decoder for each row keeps one result from affecting the next.
        CMessageDecoderDF1 decoder(c.crc, c.type, 1024);
        unsigned consumed = 0;
        EXPECT_EQ(decoder.DecodeMessage(static_cast<unsigned>(c.bytes.size()), c.bytes.data(), consumed), c.result)
            << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
}

TEST(CMessageDecoderDF1, GoodFramesUnstuff)
{
    for (bool crc : {false, true}) {
        CMessageDecoderDF1 decoder(crc, DF1FullDuplex, 1024);
        Bytes const frame = DF1Frame(StxHead, Data, crc);
        unsigned consumed = 0;
        // The output means something only after a good frame, so the test stops here on any other
        // result.
        ASSERT_EQ(decoder.DecodeMessage(static_cast<unsigned>(frame.size()), frame.data(), consumed), 7);
        EXPECT_EQ(Bytes(decoder.GetOutputBuffer(), decoder.GetOutputBuffer() + decoder.GetOutputLength()), Data);

        // Runs on the same decoder, so the output must hold this frame alone and nothing of the
        // previous one.
        Bytes const soh = DF1Frame(SohHead, Data, crc);
        ASSERT_EQ(decoder.DecodeMessage(static_cast<unsigned>(soh.size()), soh.data(), consumed), 7);
        // With an SOH head the output starts with the byte after SOH and the STX, both DLEs
        // removed, and the data follows.
        Bytes expected = {0x07, 0x02};
        expected.insert(expected.end(), Data.begin(), Data.end());
        EXPECT_EQ(Bytes(decoder.GetOutputBuffer(), decoder.GetOutputBuffer() + decoder.GetOutputLength()), expected);
    }
}

TEST(CMessageDecoderDF1, DataBeyondTheOutputBufferIsRefused)
{
    // A frame whose data fits a 4096-byte receive buffer but not the 16-byte
    // output of this decoder: refused, consumed whole, nothing written past.
    Bytes data(17, 0x10); // every byte doubled on the wire
    // 17 data bytes become 34 on the wire. With head, DLE ETX and CRC the frame has 40 bytes.
    Bytes const frame = DF1Frame(StxHead, data, true);
    CMessageDecoderDF1 decoder(true, DF1FullDuplex, 16);
    unsigned consumed = 0;
    EXPECT_EQ(decoder.DecodeMessage(static_cast<unsigned>(frame.size()), frame.data(), consumed), 1);
    // Consuming the whole frame lets the caller go on with the next one instead of meeting the
    // same frame again.
    EXPECT_EQ(consumed, frame.size());
    EXPECT_EQ(decoder.GetOutputLength(), 0u);

    // 16 bytes fill the output exactly and are accepted, by the same decoder that has just refused
    // a frame.
    Bytes const fits = DF1Frame(StxHead, Bytes(16, 0x10), true);
    EXPECT_EQ(decoder.DecodeMessage(static_cast<unsigned>(fits.size()), fits.data(), consumed), 7);
    EXPECT_EQ(decoder.GetOutputLength(), 16u);
}

TEST(CMessageDecoderDF1, CalcBCC)
{
    // The BCC is the two's complement of the byte sum, with the first argument as the starting
    // sum. 1 + 2 = 3 gives FD, adding FF gives 0x102, whose low byte 02 gives FE, and starting
    // from 1 gives FC.
    unsigned char const bytes[] = {0x01, 0x02, 0xFF};
    EXPECT_EQ(CMessageDecoderDF1::CalcBCC(0, bytes, 0), 0);
    EXPECT_EQ(CMessageDecoderDF1::CalcBCC(0, bytes, 2), 0xFD);
    EXPECT_EQ(CMessageDecoderDF1::CalcBCC(0, bytes, 3), 0xFE);
    EXPECT_EQ(CMessageDecoderDF1::CalcBCC(1, bytes, 2), 0xFC);
}

}  // namespace ZV_TEST_FILE_ID

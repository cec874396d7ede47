// The redacted zone: hidden when printed, wiped before its blocks are freed.
#include "IOTxFrameBuffer.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Records the printer calls as text: "[b0 b1 ...]" for visible runs (byte
// values in decimal) and "<n hidden>" for a notice.
class RecordingPrinter : public IOTxFrameBuffer::DataPrinter {
public:
    void PrintTxData(unsigned char const* bytes, unsigned int count) override
    {
        text += "[";
        for (unsigned int i = 0; i < count; ++i)
            text += (i ? " " : "") + std::to_string(bytes[i]);
        text += "]";
    }
    void PrintRedactedData(unsigned int count) override { text += "<" + std::to_string(count) + " hidden>"; }
    std::string text;
};

std::string Range(unsigned from, unsigned to)
{
    std::string s = "[";
    for (unsigned i = from; i < to; ++i)
        s += (i > from ? " " : "") + std::to_string(i % 256);
    return s + "]";
}

IOTxFrameBuffer Frame(unsigned int length)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    for (unsigned int i = 0; i < length; ++i)
        frame.PutUint8(static_cast<unsigned char>(i));
    return frame;
}

// Blocks seen by the release hook, and whether the secret was still in one.
struct ReleaseLog {
    int released = 0;
    int withSecret = 0;
};
ReleaseLog g_Log;

void CheckReleasedBlock(unsigned char const* block)
{
    ++g_Log.released;
    for (unsigned int i = 0; i + 3 < IOTxFrameBuffer::BlockSize; ++i) {
        if (block[i] == 'S' && block[i + 1] == 'E' && block[i + 2] == 'C' && block[i + 3] == 'R') {
            ++g_Log.withSecret;
            return;
        }
    }
}

class IOTxFrameRedactionAtRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Log = {};
        IOTxFrameBuffer::SetBlockReleaseHook(&CheckReleasedBlock);
    }
    void TearDown() override { IOTxFrameBuffer::SetBlockReleaseHook(nullptr); }

    // A frame of 3 blocks with a secret written across the first boundary
    // and into the third block, and the zone set over it.
    static IOTxFrameBuffer FrameWithSecret()
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        std::string secret = "SECRSECRSECR";
        for (unsigned int i = 0; i < 4090; ++i)
            frame.PutUint8('.');
        unsigned int const zoneStart = frame.GetLength();
        // The zone runs from block 0 through block 2.
        while (frame.GetLength() < 8200)
            frame.PutChars(secret.data(), 4);
        frame.SetRedactedZone(zoneStart, frame.GetLength() - zoneStart);
        frame.PutChars("tail", 4);
        return frame;
    }
};

} // namespace

TEST(IOTxFrameRedaction, PrintingTable)
{
    struct Case {
        unsigned int zoneOffset, zoneLength, offset, count;
        std::string expected;
    };
    Case const cases[] = {
        {5, 8, 0, 20, Range(0, 5) + "<8 hidden>" + Range(13, 20)},
        {5, 8, 13, 7, Range(13, 20)},
        {5, 8, 0, 5, Range(0, 5)},
        {5, 8, 6, 2, "<2 hidden>"},
        {5, 8, 10, 10, "<3 hidden>" + Range(13, 20)},
        {5, 8, 0, 7, Range(0, 5) + "<2 hidden>"},
        {0, 0, 2, 3, Range(2, 5)},
        {5, 8, 3, 0, ""},
        // Runs crossing a block boundary come whole.
        {0, 0, 4094, 4, Range(4094, 4098)},
        {4095, 2, 4090, 10, Range(4090, 4095) + "<2 hidden>" + Range(4097, 4100)},
    };
    for (auto const& c : cases) {
        IOTxFrameBuffer frame = Frame(4200);
        frame.SetRedactedZone(c.zoneOffset, c.zoneLength);
        RecordingPrinter printer;
        frame.PrintTxDataWithRedaction(c.offset, c.count, &printer);
        EXPECT_EQ(printer.text, c.expected) << c.zoneOffset << "/" << c.zoneLength << " " << c.offset << "+" << c.count;
    }
}

TEST(IOTxFrameRedaction, PrintingAMissingBlockThrows)
{
    IOTxFrameBuffer frame = Frame(10);
    RecordingPrinter printer;
    EXPECT_THROW(frame.PrintTxDataWithRedaction(4090, 10, &printer), std::out_of_range);
}

TEST(IOTxFrameRedaction, StateShowsTheZone)
{
    IOTxFrameBuffer frame = Frame(20);
    frame.SetRedactedZone(5, 8);
    CTextOutputString text;
    frame.PrintBufferState(text);
    EXPECT_EQ(text.GetString(), "CurrentOffset 20, BufferCount 1, ppBuffers [*], RedactedOffset 5, Length 8");
}

TEST(IOTxFrameRedaction, ResetZeroesTheFirstBlockAndRemovesTheZone)
{
    IOTxFrameBuffer frame = Frame(20);
    frame.SetRedactedZone(5, 8);
    frame.ResetTxFrame();
    for (unsigned int i = 0; i < IOTxFrameBuffer::BlockSize; ++i)
        ASSERT_EQ(frame.GetFirstBuffer()[i], 0) << i;
    RecordingPrinter printer;
    frame.PrintTxDataWithRedaction(0, 20, &printer);
    EXPECT_EQ(printer.text.find("hidden"), std::string::npos);

    // Without a zone a reset leaves the bytes.
    IOTxFrameBuffer plain = Frame(20);
    plain.ResetTxFrame();
    EXPECT_EQ(plain.GetByte(19), 19);
}

TEST_F(IOTxFrameRedactionAtRelease, ResetWipesEveryBlockOfTheZone)
{
    IOTxFrameBuffer frame = FrameWithSecret();
    frame.ResetTxFrame();
    EXPECT_EQ(g_Log.released, 2);
    EXPECT_EQ(g_Log.withSecret, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(frame.GetFirstBuffer()) + 4090, 4), std::string(4, '\0'));
}

TEST_F(IOTxFrameRedactionAtRelease, DestructionWipesTheZone)
{
    {
        IOTxFrameBuffer frame = FrameWithSecret();
    }
    EXPECT_EQ(g_Log.released, 3);
    EXPECT_EQ(g_Log.withSecret, 0);
}

TEST_F(IOTxFrameRedactionAtRelease, AssignmentsWipeTheTargetsZone)
{
    IOTxFrameBuffer other = Frame(10);
    IOTxFrameBuffer frame = FrameWithSecret();
    frame = other;
    EXPECT_EQ(g_Log.released, 3);
    EXPECT_EQ(g_Log.withSecret, 0);

    g_Log = {};
    IOTxFrameBuffer second = FrameWithSecret();
    second = std::move(other);
    EXPECT_EQ(g_Log.released, 3);
    EXPECT_EQ(g_Log.withSecret, 0);

    // A copy carries the zone, and its own release wipes it too.
    g_Log = {};
    {
        IOTxFrameBuffer source = FrameWithSecret();
        IOTxFrameBuffer copy(source);
    }
    EXPECT_EQ(g_Log.released, 6);
    EXPECT_EQ(g_Log.withSecret, 0);
}

TEST_F(IOTxFrameRedactionAtRelease, ClearBuffersWithoutAZoneKeepsTheBytes)
{
    IOTxFrameBuffer frame = FrameWithSecret();
    frame.SetRedactedZone(0, 0);
    frame.ClearBuffers();
    EXPECT_EQ(g_Log.released, 3);
    EXPECT_EQ(g_Log.withSecret, 3); // the hook does see unwiped blocks
}

}  // namespace ZV_TEST_FILE_ID

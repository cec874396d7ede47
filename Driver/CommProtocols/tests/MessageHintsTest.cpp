// Send and receive hints: the bounded string and blob, resets, the flags.
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The blob behaviour is the same for both records.
template <typename Hints> void CheckBlob(Hints& hints)
{
    // One byte more than the blob's 64. The values run from 1 to 65, so none looks like cleared
    // memory.
    std::vector<unsigned char> data(65);
    for (unsigned i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i + 1);

    EXPECT_TRUE(hints.WriteToBinaryDataBlob(data.data(), 40));
    // Writes append: 40 + 24 fills the blob exactly.
    EXPECT_TRUE(hints.WriteToBinaryDataBlob(data.data() + 40, 24));
    EXPECT_EQ(hints.GetBinaryDataLength(), 64u);
    // A full blob refuses one more byte but accepts an empty write, and the length stays at 64
    // either way.
    EXPECT_FALSE(hints.WriteToBinaryDataBlob(data.data(), 1));
    EXPECT_TRUE(hints.WriteToBinaryDataBlob(data.data(), 0));
    EXPECT_EQ(hints.GetBinaryDataLength(), 64u);

    unsigned char out[64] = {};
    EXPECT_TRUE(hints.ReadFromBinaryDataBlob(0, out, 64));
    EXPECT_EQ(std::memcmp(out, data.data(), 64), 0);

    hints.ResetHints();
    EXPECT_EQ(hints.GetBinaryDataLength(), 0u);
    // Too long a write is refused whole, not cut to 64 bytes, so the length stays 0.
    EXPECT_FALSE(hints.WriteToBinaryDataBlob(data.data(), 65));
    EXPECT_EQ(hints.GetBinaryDataLength(), 0u);
    // Reads ignore the length: the old bytes are still there.
    unsigned char b = 0;
    EXPECT_TRUE(hints.ReadFromBinaryDataBlob(63, &b, 1));
    EXPECT_EQ(b, 64);
    // Starts one byte further on. All 64 bytes fit again because the reset set the write position
    // back to the start.
    EXPECT_TRUE(hints.WriteToBinaryDataBlob(data.data() + 1, 64));
    EXPECT_EQ(hints.GetBinaryDataLength(), 64u);

    struct Range {
        unsigned offset, count;
        bool ok;
    };
    // A range must end within 64 bytes, whatever has been written. An empty one is accepted at 64
    // but not at 65. The last two wrap in 32 bits, as 1 + 0xFFFFFFFF is 0, so a check on the plain
    // sum would accept them.
    Range const ranges[] = {{0, 0, true}, {64, 0, true}, {60, 4, true}, {60, 5, false},
                            {64, 1, false}, {65, 0, false}, {1, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 2, false}};
    for (auto const& r : ranges) {
        unsigned char sentinel[70];
        std::memset(sentinel, 0xEE, sizeof sentinel);
        EXPECT_EQ(hints.ReadFromBinaryDataBlob(r.offset, sentinel, r.count), r.ok) << r.offset << "+" << r.count;
        // A refused read must leave the caller's buffer as it was.
        if (!r.ok) {
            EXPECT_EQ(sentinel[0], 0xEE);
        }
    }
}

} // namespace

TEST(MessageHintsSend, FieldsAndReset)
{
    MessageHintsSend hints;
    EXPECT_EQ(hints.GetIntValue(0), 0);
    EXPECT_EQ(hints.GetIntValue(4), 0);
    EXPECT_STREQ(hints.GetStringValue(), "");
    EXPECT_FALSE(hints.IsNoReply());
    EXPECT_EQ(hints.GetReplyEstimate(), 0u);

    hints.SetIntValue(4, -7);
    // Longer strings are cut to 11 characters and stay terminated.
    hints.SetStringValue("ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(hints.GetStringValue(), "ABCDEFGHIJK");
    hints.SetNoReply();
    hints.AddReplyEstimate(10);
    // Estimates add up, 10 + 6 = 16, until a reset clears them.
    hints.AddReplyEstimate(6);
    EXPECT_EQ(hints.GetIntValue(4), -7);
    EXPECT_TRUE(hints.IsNoReply());
    EXPECT_EQ(hints.GetReplyEstimate(), 16u);

    MessageHintsSend copy = hints;
    EXPECT_STREQ(copy.GetStringValue(), "ABCDEFGHIJK");

    hints.ResetHints();
    EXPECT_EQ(hints.GetIntValue(4), 0);
    EXPECT_STREQ(hints.GetStringValue(), "");
    EXPECT_FALSE(hints.IsNoReply());
    EXPECT_EQ(hints.GetReplyEstimate(), 0u);
    // A null pointer is accepted and the value reads as an empty string.
    hints.SetStringValue(nullptr);
    EXPECT_STREQ(hints.GetStringValue(), "");
}

TEST(MessageHintsSend, Blob)
{
    // CheckBlob needs a record with an empty blob, as its first two writes must fill it exactly.
    MessageHintsSend hints;
    CheckBlob(hints);
}

TEST(MessageHintsReceive, FieldsAndReset)
{
    // The protocol id comes from the constructor and, unlike the other fields, survives
    // ResetHints.
    MessageHintsReceive hints(2);
    EXPECT_EQ(hints.GetProtocolId(), 2);
    EXPECT_FALSE(hints.IsUnsolicited());
    EXPECT_EQ(hints.GetIntValue(7), 0);
    hints.SetUnsolicited();
    hints.SetIntValue(7, 99);
    hints.SetStringValue("short");
    EXPECT_TRUE(hints.IsUnsolicited());
    EXPECT_EQ(hints.GetIntValue(7), 99);
    EXPECT_STREQ(hints.GetStringValue(), "short");
    // Exactly 11 characters, the longest string that is kept whole.
    hints.SetStringValue("exactly11by");
    EXPECT_STREQ(hints.GetStringValue(), "exactly11by");

    hints.ResetHints();
    EXPECT_EQ(hints.GetProtocolId(), 2);
    EXPECT_FALSE(hints.IsUnsolicited());
    EXPECT_EQ(hints.GetIntValue(7), 0);
    EXPECT_STREQ(hints.GetStringValue(), "");
}

TEST(MessageHintsReceive, Blob)
{
    MessageHintsReceive hints(0);
    CheckBlob(hints);
}

}  // namespace ZV_TEST_FILE_ID

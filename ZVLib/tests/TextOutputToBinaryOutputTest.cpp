/*
 * Checks the exact bytes a text output sends to a binary output, and that a refused write is
 * reported by the text call that caused it.
 */
#include "BinaryOutputBuffer.h"
#include "TextOutputToBinaryOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::vector<unsigned char> Bytes(BinaryOutputBuffer const& buffer)
{
    // ToByteArray returns a new array that the caller must delete, hence the array form of
    // unique_ptr.
    std::unique_ptr<unsigned char[]> data(buffer.ToByteArray());
    return std::vector<unsigned char>(data.get(), data.get() + buffer.GetTotalDataSize());
}

// An output that refuses everything.
class RefusingOutput : public CBinaryOutput {
public:
    RefusingOutput() : CBinaryOutput(BinaryStringLengthNotAllowed) {}
    bool Write(void const*, unsigned) override { return false; }
};

} // namespace

TEST(TextOutputToBinaryOutput, Utf8WithoutMarkAndCrLf)
{
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    CTextOutputToBinaryOutput out(&buffer);
    EXPECT_TRUE(out.WriteEncoding()); // UTF-8 without a mark writes nothing
    // No line termination is set here, so the expected 0x0D 0x0A is the default line end.
    out.PrintLine("A\xE2\x82\xAC");
    out.Print("%d", 5);
    EXPECT_EQ(Bytes(buffer), (std::vector<unsigned char>{'A', 0xE2, 0x82, 0xAC, 0x0D, 0x0A, '5'}));
}

TEST(TextOutputToBinaryOutput, WriteFailuresReachTheCaller)
{
    RefusingOutput refusing;
    CTextOutputToBinaryOutput out(&refusing);
    EXPECT_FALSE(out.WriteCodePoint('x'));
    EXPECT_FALSE(out.WriteNewLine());

    // Without a binary output, writing fails by its return value instead of crashing.
    CTextOutputToBinaryOutput none(nullptr);
    EXPECT_FALSE(none.WriteCodePoint('x'));
}

}  // namespace ZV_TEST_FILE_ID

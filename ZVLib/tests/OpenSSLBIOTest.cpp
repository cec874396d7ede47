/*
 * Checks the two adapters that let OpenSSL's BIO functions write to a binary output and read from
 * a binary input. A public key goes out as PEM into a memory buffer, and that text is read back
 * through the other adapter and compared with the original key. The remaining tests call the BIO
 * functions directly to pin down their results when a stream refuses data or runs out. Each stream
 * is declared before its adapter, so it outlives it.
 */
#include "OpenSSLBIOFromBinaryInput.h"
#include "OpenSSLBIOToBinaryOutput.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "OpenSSLTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// An output that refuses every write.
class RefusingOutput : public CBinaryOutput {
public:
    RefusingOutput() : CBinaryOutput(BinaryStringLength7Bit) {}
    bool Write(void const*, unsigned) override { return false; }
};

std::string ToString(BinaryOutputBuffer const& buffer)
{
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), buffer.GetTotalDataSize());
}

} // namespace

TEST(OpenSSLBIOToBinaryOutput, PemKeyTravelsThroughTheStreams)
{
    EVP_PKEY* key = zvtest::MakeECKey();
    ASSERT_NE(key, nullptr);
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    {
        // The inner scope destroys the adapter before the buffer is read below.
        OpenSSLBIOToBinaryOutput out(&buffer);
        ASSERT_NE(out.GetBIO(), nullptr);
        ASSERT_EQ(PEM_write_bio_PUBKEY(out.GetBIO(), key), 1);
    }
    std::string pem = ToString(buffer);
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << pem;

    BinaryInputFromReadOnlyData input(BinaryStringLength7Bit, reinterpret_cast<unsigned char const*>(pem.data()),
                                      static_cast<unsigned>(pem.size()));
    OpenSSLBIOFromBinaryInput in(&input);
    ASSERT_NE(in.GetBIO(), nullptr);
    EVP_PKEY* back = PEM_read_bio_PUBKEY(in.GetBIO(), nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    EXPECT_EQ(EVP_PKEY_eq(key, back), 1);
#else
    EXPECT_EQ(EVP_PKEY_cmp(key, back), 1);
#endif
    EVP_PKEY_free(back);
    EVP_PKEY_free(key);
}

TEST(OpenSSLBIOToBinaryOutput, FailingStreamFailsTheWrite)
{
    RefusingOutput output;
    OpenSSLBIOToBinaryOutput out(&output);
    // BIO functions report failure as 0 or a negative value, so both are accepted.
    EXPECT_LE(BIO_write(out.GetBIO(), "abc", 3), 0);
    EXPECT_LE(BIO_puts(out.GetBIO(), "abc"), 0);

    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    OpenSSLBIOToBinaryOutput good(&buffer);
    EXPECT_EQ(BIO_puts(good.GetBIO(), "line\n"), 5);
    EXPECT_EQ(ToString(buffer), "line\n");
}

TEST(OpenSSLBIOFromBinaryInput, ReadsAndGetsStopAtTheEndOfTheStream)
{
    static unsigned char const data[] = "ab\ncdef";
    // Length 7 leaves out the literal's terminating null.
    BinaryInputFromReadOnlyData input(BinaryStringLength7Bit, data, 7);
    OpenSSLBIOFromBinaryInput in(&input);
    BIO* bio = in.GetBIO();
    // The filler shows that the terminator checked below was really written.
    char line[16] = "xxxxxxxxxxxxxxx";

    // Size 1 leaves room for the terminator only.
    EXPECT_EQ(BIO_gets(bio, line, 1), 0);
    EXPECT_EQ(line[0], 0);
    // A line ends after its line feed; size - 1 bytes at most.
    EXPECT_EQ(BIO_gets(bio, line, sizeof line), 3);
    EXPECT_STREQ(line, "ab\n");
    // Size 3 allows two characters plus the terminator, leaving "ef" for the read.
    EXPECT_EQ(BIO_gets(bio, line, 3), 2);
    EXPECT_STREQ(line, "cd");
    // A read is cut to the bytes left.
    char bytes[16] = {};
    EXPECT_EQ(BIO_read(bio, bytes, sizeof bytes), 2);
    EXPECT_EQ(std::string(bytes, 2), "ef");
    EXPECT_LE(BIO_read(bio, bytes, sizeof bytes), 0);
    // The line still holds "cd", so the empty string proves that it was reset.
    EXPECT_EQ(BIO_gets(bio, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(BIO_eof(bio), 1);
}

}  // namespace ZV_TEST_FILE_ID

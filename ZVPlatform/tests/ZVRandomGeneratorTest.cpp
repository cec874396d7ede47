// RAND_set_rand_method lets the test put a failing random source in place.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ZVRandomGenerator.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstring>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// OpenSSL fixes the signature of the callback, so the result to return reaches FailingBytes
// through this global.
int g_bytesResult = 0;

int FailingBytes(unsigned char*, int) { return g_bytesResult; }
int FailingStatus() { return 0; }

// Puts a random source that fails in place for the life of the object.
class FailingRandomSource {
public:
    // The previous method is saved before it is replaced, so that the destructor can put it back.
    explicit FailingRandomSource(int result)
    {
        g_bytesResult = result;
        m_method.bytes = FailingBytes;
        m_method.pseudorand = FailingBytes;
        m_method.status = FailingStatus;
        m_previous = RAND_get_rand_method();
        RAND_set_rand_method(&m_method);
    }
    ~FailingRandomSource() { RAND_set_rand_method(m_previous); }

private:
    // OpenSSL keeps the pointer and not a copy, so this must live as long as the method is
    // installed.
    RAND_METHOD m_method{};
    RAND_METHOD const* m_previous = nullptr;
};

} // namespace

TEST(ZVRandomGenerator, FillsTheBuffer)
{
    unsigned char a[32] = {};
    unsigned char b[32] = {};
    ASSERT_TRUE(ZVRandomGenerator::GenerateRandom(sizeof a, a));
    ASSERT_TRUE(ZVRandomGenerator::GenerateRandom(sizeof b, b));
    unsigned char const zeros[32] = {};
    // 32 random bytes are all zero with a chance of 1 in 2^256, so a match means the buffer was
    // not filled.
    EXPECT_NE(memcmp(a, zeros, sizeof a), 0);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    EXPECT_TRUE(ZVRandomGenerator::GenerateRandom(0, a));
    EXPECT_FALSE(ZVRandomGenerator::GenerateRandom(-1, a));
}

TEST(ZVRandomGenerator, FailingSourceIsNotReportedAsSuccess)
{
    // RAND_bytes reports success as 1. The value -1 also counts as true in a plain condition, so
    // both failures are tried.
    for (int result : {0, -1}) {
        FailingRandomSource const failing(result);
        unsigned char buf[16];
        EXPECT_FALSE(ZVRandomGenerator::GenerateRandom(sizeof buf, buf)) << result;
    }
    unsigned char buf[16];
    // The loop has destroyed its failing source, so the restored one must work.
    EXPECT_TRUE(ZVRandomGenerator::GenerateRandom(sizeof buf, buf));
}

TEST(ZVRandomGenerator, ClearMemoryWritesZeros)
{
    unsigned char buf[10];
    memset(buf, 0xA5, sizeof buf);
    // Clears bytes 1 to 8; bytes 0 and 9 are guards that must keep 0xA5.
    ZVRandomGenerator::ClearMemory(buf + 1, 8);
    EXPECT_EQ(buf[0], 0xA5);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[9], 0xA5);
}

}  // namespace ZV_TEST_FILE_ID

/*
 * Checks ZVGuid from creation to storage: random and hash-based identifiers carry the right
 * version and variant, parsing reports the step that failed, and printing, saving and loading give
 * the same value back. Printed turns an identifier into its 36-character text for comparison, and
 * Sha1 supplies the digest for the name-based case. The fields are stored little-endian, which
 * shapes the hash result, the compare order and the saved bytes.
 */
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "TextInputZVString.h"
#include "ZVGuid.h"

#include "TextOutputString.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Printed(ZVGuid const& guid)
{
    CTextOutputString out;
    guid.PrintGuid(out);
    return out.GetString();
}

// SHA-1 of the bytes of a and b, one after the other.
void Sha1(unsigned char const* a, size_t na, char const* b, unsigned char (&digest)[20])
{
    // Ties the OpenSSL context to its free function, so it is released even when one of the
    // assertions below returns early.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_NE(ctx, nullptr);
    unsigned int length = 0;
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), a, na), 1);
    // Hashes the characters of b without its terminating zero; including it would change the
    // digest.
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), b, std::strlen(b)), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), digest, &length), 1);
    ASSERT_EQ(length, 20u);
}

} // namespace

TEST(ZVGuid, RandomCarriesVersion4AndTheVariant)
{
    ZVGuid first;
    EXPECT_TRUE(first.IsNull());
    for (int i = 0; i < 64; ++i) {
        ZVGuid guid;
        ASSERT_TRUE(guid.SetRandom());
        std::string const text = Printed(guid);
        SCOPED_TRACE(text);
        ASSERT_EQ(text.size(), 36u);
        // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group and holds the
        // version.
        EXPECT_EQ(text[14], '4');
        // Index 19 opens the fourth group. Its top two bits are fixed to binary 10, which leaves
        // the digits 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        EXPECT_FALSE(guid.IsNull());
        // The first identifier becomes the reference for the other 63; a repeat would mean that
        // the generator is not producing fresh values.
        if (i == 0)
            first = guid;
        else
            EXPECT_FALSE(guid == first);
    }
}

TEST(ZVGuid, NameBasedFromSha1)
{
    // The DNS name space identifier followed by a name, hashed; the first 16
    // bytes of the hash are taken as the identifier is held (little-endian
    // fields), then version 5 and the variant are set.
    unsigned char const dnsNamespace[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    unsigned char digest[20];
    Sha1(dnsNamespace, sizeof dnsNamespace, "www.example.com", digest);
    ZVGuid guid;
    guid.SetFromHashSHA1(digest);
    // Because the fields are little-endian, the first group 7d65d62e comes from the digest bytes
    // 2e d6 65 7d. The last eight bytes are printed in digest order.
    EXPECT_EQ(Printed(guid), "7d65d62e-27e9-5b46-95e1-2665a8aea6a2");

    // The variant keeps only the low six bits of byte 8.
    unsigned char ones[20];
    std::memset(ones, 0xFF, sizeof ones);
    guid.SetFromHashSHA1(ones);
    // With all bits set, only the fixed bits stand out: the version turns ffff into 5fff, and byte
    // 8 becomes (0xFF & 0x3F) | 0x80 = 0xBF.
    EXPECT_EQ(Printed(guid), "ffffffff-ffff-5fff-bfff-ffffffffffff");
}

TEST(ZVGuid, ParseGuidReportsTheFailingStep)
{
    struct Case {
        char const* text;
        int result;
    };
    // The codes follow the text from left to right: 1, 3 and 5 are the first three hex groups, 2,
    // 4, 6 and 7 the four hyphens, and 8 a bad digit or early end within the last two groups.
    // Groups need their exact width, so seven digits at the start already fail with 1, as does an
    // opening brace.
    Case const cases[] = {
        {"00000000-0000-0000-0000-000000000000", 0},
        {"0123abCD-ef01-4A5b-8c9D-0123456789aB", 0},
        {"{00000000-0000-0000-0000-000000000000}", 1},
        {"0000000-0000-0000-0000-000000000000", 1},
        {"00000000+0000-0000-0000-000000000000", 2},
        {"00000000-000g-0000-0000-000000000000", 3},
        {"00000000-0000_0000-0000-000000000000", 4},
        {"00000000-0000-000-0000-000000000000", 5},
        {"00000000-0000-0000:0000-000000000000", 6},
        {"00000000-0000-0000-0000000000000000", 7},
        {"00000000-0000-0000-0x00-000000000000", 8},
        {"00000000-0000-0000-0000-00000000000", 8},
        {"00000000-0000-0000-0000-00000000000G", 8},
        {"", 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "Guid");
        ZVGuid guid;
        // A value other than zero, so that a parse which fails late but has already stored its
        // first group would be noticed.
        guid.m_Data1 = 7;
        EXPECT_EQ(guid.ParseGuid(&input), c.result);
        if (c.result != 0) {
            EXPECT_EQ(guid.m_Data1, 7u); // unchanged on failure
        }
    }
}

TEST(ZVGuid, PrintParseRoundTripAndTrailingText)
{
    // Upper-case digits are accepted here although printing uses lower case. The text after the
    // identifier must stay in the input for the caller to read.
    TextInputZVString input("0123ABCD-EF01-4A5B-8C9D-0123456789AB}rest", "Guid");
    ZVGuid guid;
    ASSERT_EQ(guid.ParseGuid(&input), 0);
    EXPECT_EQ(guid.m_Data1, 0x0123ABCDu);
    EXPECT_EQ(guid.m_Data2, 0xEF01u);
    EXPECT_EQ(guid.m_Data3, 0x4A5Bu);
    EXPECT_EQ(guid.m_Data4[0], 0x8C);
    EXPECT_EQ(guid.m_Data4[7], 0xAB);
    EXPECT_EQ(Printed(guid), "0123abcd-ef01-4a5b-8c9d-0123456789ab");
    // Nothing after the last byte was read.
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    EXPECT_EQ(cp, '}');

    std::string const text = Printed(guid);
    TextInputZVString again(text, "Guid");
    ZVGuid back;
    ASSERT_EQ(back.ParseGuid(&again), 0);
    EXPECT_TRUE(back == guid);
}

TEST(ZVGuid, CompareSaveAndLoad)
{
    ZVGuid a;
    ZVGuid b;
    a.m_Data1 = 0x00000100; // held as 00 01 00 00
    b.m_Data1 = 0x00000001; // held as 01 00 00 00
    // As numbers a is 256 and b is 1, yet a sorts first because the stored bytes are compared in
    // order and 00 comes before 01.
    EXPECT_LT(a.CompareGuid(b), 0);
    EXPECT_GT(b.CompareGuid(a), 0);
    EXPECT_EQ(a.CompareGuid(a), 0);

    ZVGuid guid;
    // The values are chosen so that the saved bytes run from 1 to 16: 0x04030201 is written as 01
    // 02 03 04, and m_Data4 follows in array order with 9 to 16. A wrong byte order in any field
    // breaks the run.
    guid.m_Data1 = 0x04030201;
    guid.m_Data2 = 0x0605;
    guid.m_Data3 = 0x0807;
    for (int i = 0; i < 8; ++i)
        guid.m_Data4[i] = static_cast<uint8_t>(9 + i);
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    guid.SaveGuid(buffer);
    ASSERT_EQ(buffer.GetTotalDataSize(), 16u);
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i + 1) << i;

    CBinaryInputFromBinaryOutputBuffer in(buffer);
    ZVGuid loaded;
    loaded.LoadGuid(in);
    EXPECT_TRUE(loaded == guid);
    // The first load used up all 16 bytes, so a second one must throw instead of returning a
    // partial value.
    EXPECT_THROW(loaded.LoadGuid(in), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID

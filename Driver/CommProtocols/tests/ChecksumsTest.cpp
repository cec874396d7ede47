// The checksum accumulators over known vectors, and both CRCs against the
// python3-crcmod oracle over random inputs.
#include "CRCGenDNP.h"
#include "CRCGenHDLC.h"
#include "CalculateLRC.h"
#include "GEFanucSNPBlockCheck.h"
#include "IORxFrameByteArray.h"
#include "OmronHostLinkFCS.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Runs a whole text through a newly constructed accumulator and returns the accumulator itself,
// because the sinks name their results differently: Get for most, GetFCS for the Host Link one.
template <typename Sink> Sink Feed(std::string const& text)
{
    Sink sink;
    sink.AddBytes(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
    return sink;
}

unsigned CalculateLRCOf(std::string const& text)
{
    return CalculateLRC(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
}

} // namespace

TEST(Checksums, KnownVectors)
{
    struct Case {
        std::string input;
        unsigned dnp, hdlc, fcs, snp, lrc;
    };
    // For "abc" the FCS is the exclusive or 61 ^ 62 ^ 63 = 60 in hex, and the LRC is the negated
    // sum: 0x126 cut to 0x26 gives 0xDA. The empty row shows each result before any byte is fed.
    Case const cases[] = {
        {"123456789", 0xEA82, 0x906E, 0x31, 0x2A, 0x23},
        {"abc", 0xE957, 0x9E25, 0x60, 0x44, 0xDA},
        {"", 0xFFFF, 0x0000, 0x00, 0x00, 0x00},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Feed<CRCGenDNP>(c.input).Get(), c.dnp) << c.input;
        EXPECT_EQ(Feed<CRCGenHDLC>(c.input).Get(), c.hdlc) << c.input;
        EXPECT_EQ(Feed<OmronHostLinkFCS>(c.input).GetFCS(), c.fcs) << c.input;
        EXPECT_EQ(Feed<GEFanucSNPBlockCheck>(c.input).Get(), c.snp) << c.input;
        EXPECT_EQ(CalculateLRCOf(c.input), c.lrc) << c.input;
    }
    // A null pointer is allowed with length 0.
    EXPECT_EQ(CalculateLRC(nullptr, 0), 0);
    // The sum wraps modulo 256 before it is negated.
    unsigned char const wrap[] = {0xFF, 0x02};
    // FF + 02 is 0x101, cut to 01, and its negation is FF.
    EXPECT_EQ(CalculateLRC(wrap, 2), 0xFF);
}

// Entry 128 of a reflected CRC table is the bit-reversed polynomial: 0xA6BC for 0x3D65 and 0x8408
// for 0x1021. A wrong polynomial or bit order shows up here directly.
TEST(Checksums, TableEntries)
{
    EXPECT_EQ(CRCGenDNP::GetTable()[0], 0x0000);
    EXPECT_EQ(CRCGenDNP::GetTable()[1], 0x365E);
    EXPECT_EQ(CRCGenDNP::GetTable()[128], 0xA6BC);
    EXPECT_EQ(CRCGenHDLC::GetTable()[1], 0x1189);
    EXPECT_EQ(CRCGenHDLC::GetTable()[128], 0x8408);
}

TEST(Checksums, FedFromAFrameRange)
{
    std::string const text = "xx123456789yy";
    IORxFrameByteArray frame(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
    CRCGenDNP crc;
    // Offset 2 and length 9 pick out "123456789" between the padding letters, so the result must
    // equal the DNP value in KnownVectors. One padding byte too many would change it.
    frame.CopyDataToDataSink(2, 9, &crc);
    EXPECT_EQ(crc.Get(), 0xEA82);
}

// Random inputs of 0-300 bytes; python3-crcmod computes both CRCs of each.
TEST(Checksums, AgreeWithCrcmod)
{
    // The shell starts even where Python or the module is absent, so the exit status from pclose
    // decides, and the test is skipped instead of failed.
    std::FILE* probe = popen("/usr/bin/python3 -c 'import crcmod.predefined' 2>/dev/null", "r");
    if (probe == nullptr || pclose(probe) != 0)
        GTEST_SKIP() << "python3-crcmod is not installed";

    // The fixed seed gives the same inputs in each run, so a failure can be repeated.
    std::mt19937 random(20251);
    std::vector<std::vector<unsigned char>> inputs;
    for (int i = 0; i < 200; ++i) {
        std::vector<unsigned char> bytes(random() % 301);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        inputs.push_back(std::move(bytes));
    }
    ZVTestTempDir dir;
    {
        // The inner block closes the file, and so flushes it, before Python opens it.
        std::ofstream out(dir.File("inputs.txt"));
        for (auto const& bytes : inputs) {
            for (unsigned char b : bytes) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                out << hex;
            }
            // An empty input still writes its line, and Python prints a pair of CRCs for it, which
            // keeps outputs and inputs in step.
            out << "\n";
        }
    }
    // Double quotes enclose the script for the shell, so the script itself uses single quotes. It
    // prints both CRCs in decimal, DNP first, the order and base in which they are read back
    // below.
    std::string const command =
        "/usr/bin/python3 -c \"import sys, crcmod.predefined as p\n"
        "dnp = p.mkCrcFun('crc-16-dnp'); x25 = p.mkCrcFun('x-25')\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    print(dnp(b), x25(b))\" " + dir.File("inputs.txt");
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    size_t n;
    // The pipe is read to its end before pclose, so Python can finish writing and its exit status
    // is its own.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);

    std::istringstream lines(output);
    for (auto const& bytes : inputs) {
        unsigned expectedDnp = 0, expectedHdlc = 0;
        // Too few lines of output end the test here instead of comparing against zeros.
        ASSERT_TRUE(lines >> expectedDnp >> expectedHdlc);
        CRCGenDNP dnp;
        CRCGenHDLC hdlc;
        dnp.AddBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
        hdlc.AddBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
        EXPECT_EQ(dnp.Get(), expectedDnp) << bytes.size() << " bytes";
        EXPECT_EQ(hdlc.Get(), expectedHdlc) << bytes.size() << " bytes";
    }
}

}  // namespace ZV_TEST_FILE_ID

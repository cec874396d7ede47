/*
 * Checks the text and byte forms of route paths, IPv4 networks and transfer service access points,
 * the last both alone and in pairs. The table tests parse a row's text, then print the object or
 * read its bytes, which shows what the parser accepts and how it normalises the input. Rows with
 * bad input also show what is left behind: a route path ends up empty, while a network keeps its
 * earlier value. One test sends generated networks to a Python process and compares its broadcast
 * addresses with those computed here.
 */
#include "CIPRoutePath.h"
#include "IPv4NetworkAddress.h"
#include "SiemensTransferServiceAccessPoint.h"
#include "SiemensTransferServiceAccessPointPair.h"

#include "PointAddressTestSupport.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using pointaddresstest::Hex;
using pointaddresstest::Printed;

std::string Dotted(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The bytes of the path with its pad byte, as they go on the wire.
std::string WireBytes(CIPRoutePath const& path)
{
    // The length is counted in words of two bytes, so doubling it takes in the pad byte. Five path
    // bytes make 3 words and 6 bytes on the wire.
    return Hex(path.GetData(), path.GetWordCount() * 2u);
}

std::string TsapText(SiemensTransferServiceAccessPoint const& tsap)
{
    // Each byte needs two hex digits plus a dot or, for the last one, the terminator: "01.00"
    // takes 2 * 3 = 6 characters. An empty value still needs one for the terminator.
    std::vector<char> buffer(tsap.GetLength() == 0 ? 1 : tsap.GetLength() * 3);
    return tsap.ToString(buffer.data());
}

std::string Repeated(std::string const& item, char const* separator, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "" : separator) + item;
    return text;
}

} // namespace

TEST(CIPRoutePath, ParsesPadsAndPrints)
{
    // 64 bytes, or 32 words, is the longest path accepted; the last row adds one more and is
    // refused.
    std::string const sixtyFour = Repeated("7", ",", 64);
    // An item without digits counts as 0, so "1,2," has three bytes and needs a pad, yet text that
    // is empty or all blanks gives an empty path. Blanks may surround a number but cannot separate
    // two. Values stop at 255, and a number too long for an integer is refused as well.
    struct Row {
        std::string text;
        bool valid;
        int bytes;
        unsigned char words;
        std::string wire;
        std::string printed;
    } const rows[] = {
        {"1, 0, 2, 192, 168", true, 5, 3, "01 00 02 C0 A8 00", "1,0,2,192,168"},
        {"1,3", true, 2, 1, "01 03", "1,3"},
        {"", true, 0, 0, "", ""},
        {"   ", true, 0, 0, "", ""},
        {"1,2,", true, 3, 2, "01 02 00 00", "1,2,0"},
        {",5", true, 2, 1, "00 05", "0,5"},
        {" 255 ,\t0 ", true, 2, 1, "FF 00", "255,0"},
        {"1,256", false, 0, 0, "", ""},
        {"1,99999999999999999999", false, 0, 0, "", ""},
        {"1;2", false, 0, 0, "", ""},
        {"1 2", false, 0, 0, "", ""},
        {"-1", false, 0, 0, "", ""},
        {sixtyFour, true, 64, 32, Repeated("07", " ", 64), sixtyFour},
        {sixtyFour + ",7", false, 0, 0, "", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 30));
        CIPRoutePath path;
        // Puts a path in place before the parse. Each parse has to replace it, and refused text
        // has to leave the path empty instead of keeping these two bytes.
        path.SetBackplaneModule(9);
        ASSERT_EQ(path.ParseCIPRoutePath(row.text.c_str()), row.valid);
        EXPECT_EQ(path.GetByteCount(), row.bytes);
        EXPECT_EQ(path.GetWordCount(), row.words);
        EXPECT_EQ(path.IsEmpty(), row.words == 0);
        EXPECT_EQ(WireBytes(path), row.wire);
        EXPECT_EQ(Printed(path), row.printed);
    }
}

TEST(CIPRoutePath, BackplaneModule)
{
    CIPRoutePath path;
    EXPECT_TRUE(path.IsEmpty());
    // A module is stored as 1 followed by its number, the same two bytes that parsing "1,3" gives.
    path.SetBackplaneModule(3);
    EXPECT_EQ(path.GetByteCount(), 2);
    EXPECT_EQ(WireBytes(path), "01 03");
    EXPECT_EQ(Printed(path), "1,3");
}

TEST(IPv4NetworkAddress, ParsesPrintsAndGivesTheBroadcast)
{
    struct Row {
        char const* text;
        bool valid;
        char const* printed;
        char const* broadcast;
    } const rows[] = {
        {"192.168.1.0/24", true, "192.168.1.0/24", "192.168.1.255"},
        {"10.1.2.3/32", true, "10.1.2.3/32", "10.1.2.3"},
        {"10.1.2.3/0", true, "10.1.2.3/0", "255.255.255.255"},
        {"172.16.5.4/12", true, "172.16.5.4/12", "172.31.255.255"},
        {"255.255.255.255/31", true, "255.255.255.255/31", "255.255.255.255"},
        {"10.0.0.1/33", false, nullptr, nullptr},
        {"10.0.0/8", false, nullptr, nullptr},
        {"10.0.0.256/8", false, nullptr, nullptr},
        {"10.0.0.99999999999/8", false, nullptr, nullptr},
        {"10..0.1/8", false, nullptr, nullptr},
        {"10.0.0.1", false, nullptr, nullptr},
        {"10.0.0.1/", false, nullptr, nullptr},
        {"10.0.0.1/8 ", false, nullptr, nullptr},
        {"10.0.0.1/-8", false, nullptr, nullptr},
        {"10.0.0.1:8", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        IPv4NetworkAddress network;
        // Loads a known value first, so that a refused text can be shown to leave the object as it
        // was.
        ASSERT_TRUE(network.ParseAddress("1.2.3.4/5"));
        ASSERT_EQ(network.ParseAddress(row.text), row.valid);
        if (!row.valid) {
            EXPECT_EQ(Printed(network), "1.2.3.4/5");
            continue;
        }
        EXPECT_EQ(Printed(network), row.printed);
        EXPECT_EQ(Dotted(network.GetBroadcastAddress()), row.broadcast);
    }
}

// Every prefix length over addresses spread across the space, against the
// broadcast address that Python's ipaddress module computes.
TEST(IPv4NetworkAddress, BroadcastAgreesWithPython)
{
    if (!ZVTestProcess::FindProgram(ZVTestPythonPeer::Python))
        GTEST_SKIP() << "no " << ZVTestPythonPeer::Python;
    // ip_network raises an error for addresses with bits set after the prefix unless strict is
    // False, and the generated ones usually have such bits. The program, "-c" and the script fill
    // the first three places of argv.
    std::vector<std::string> argv = {ZVTestPythonPeer::Python, "-c",
                                     "import ipaddress, sys\n"
                                     "for n in sys.argv[1:]:\n"
                                     "    print(ipaddress.ip_network(n, strict=False).broadcast_address)\n"};
    std::vector<std::string> expected;
    uint32_t address = 0x0A000001;
    for (unsigned int prefix = 0; prefix <= 32; ++prefix)
        for (int i = 0; i < 6; ++i) {
            // The unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run
            // and a failure can be repeated. Six addresses for each of the 33 prefix lengths make
            // 198, which all go to one Python process.
            address = address * 1664525u + 1013904223u;
            std::string const text = Dotted(address) + "/" + std::to_string(prefix);
            IPv4NetworkAddress network;
            ASSERT_TRUE(network.ParseAddress(text.c_str())) << text;
            argv.push_back(text);
            expected.push_back(Dotted(network.GetBroadcastAddress()));
        }
    std::string out;
    ASSERT_EQ(ZVTestProcess::Run(argv, out, 60000), 0) << out;
    std::vector<std::string> actual;
    // Splits the output at line feeds. If the last line has none, substr takes the rest and start
    // moves to the end, which stops the loop.
    for (size_t start = 0; start < out.size();) {
        size_t const end = out.find('\n', start);
        actual.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    // Has to hold before the loop below, which indexes both vectors with the same i. The i + 3
    // there skips the program, "-c" and the script to reach the matching network.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], actual[i]) << argv[i + 3];
}

TEST(SiemensTransferServiceAccessPoint, ParsesHexValues)
{
    std::string const thirtyTwo = Repeated("1f", ".", 32);
    // Items are hexadecimal in either case and print as two upper case digits. An empty item
    // between dots becomes 00, but a wholly empty text is refused, as are values above FF,
    // trailing blanks and more than 32 bytes.
    struct Row {
        std::string text;
        bool valid;
        std::string printed;
    } const rows[] = {
        {"01.00", true, "01.00"},
        {"1.2.3", true, "01.02.03"},
        {"ff.A0", true, "FF.A0"},
        {"1..2", true, "01.00.02"},
        {"0", true, "00"},
        {thirtyTwo, true, Repeated("1F", ".", 32)},
        {thirtyTwo + ".1", false, ""},
        {"100", false, ""},
        {"1.100", false, ""},
        {"", false, ""},
        {"01.00 ", false, ""},
        {"01,00", false, ""},
        {"0x10", false, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        SiemensTransferServiceAccessPoint tsap;
        ASSERT_EQ(tsap.ParseTsap(row.text.c_str()), row.valid);
        if (row.valid)
            EXPECT_EQ(TsapText(tsap), row.printed);
    }
}

TEST(SiemensTransferServiceAccessPoint, SetDataAndEquality)
{
    // Has 33 elements so that the refused length of 33 still lies within the array. The elements
    // not listed are zero.
    unsigned char const bytes[33] = {0x01, 0x00};
    SiemensTransferServiceAccessPoint tsap;
    EXPECT_EQ(TsapText(tsap), "");
    EXPECT_FALSE(tsap.SetData(bytes, 0));
    EXPECT_FALSE(tsap.SetData(bytes, 33));
    // Neither refused call may leave data behind: the length is still 0.
    EXPECT_EQ(tsap.GetLength(), 0u);
    ASSERT_TRUE(tsap.SetData(bytes, 2));
    SiemensTransferServiceAccessPoint parsed;
    ASSERT_TRUE(parsed.ParseTsap("01.00"));
    EXPECT_TRUE(tsap == parsed);
    // Equality covers length and content. "01.00.00" starts with the same two bytes but is longer,
    // and "01.01" has the same length but another last byte.
    ASSERT_TRUE(parsed.ParseTsap("01.00.00"));
    EXPECT_TRUE(tsap != parsed);
    ASSERT_TRUE(parsed.ParseTsap("01.01"));
    EXPECT_TRUE(tsap != parsed);
}

TEST(SiemensTransferServiceAccessPointPair, ParsesSourceAndDestination)
{
    // Blanks are allowed around the arrow but not inside it or at the end of the text, and both
    // sides must be present. The last row is built with an explicit length, 12 characters, a null
    // and "junk" making 17, because the parser must refuse text that goes on after a null.
    struct Row {
        std::string text;
        bool valid;
    } const rows[] = {
        {"01.00->03.02", true},
        {"01.00 -> 03.02", true},
        {"01.00\t->  03.02", true},
        {"01.00 03.02", false},
        {"01.00 - > 03.02", false},
        {"01.00->", false},
        {"->03.02", false},
        {"01.00->03.02 ", false},
        {"01.00->03.02->04", false},
        {std::string("01.00->03.02\0junk", 17), false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        SiemensTransferServiceAccessPointPair pair;
        ASSERT_EQ(pair.ParseTsapPair(row.text), row.valid);
        if (!row.valid)
            continue;
        EXPECT_EQ(TsapText(pair.GetSource()), "01.00");
        EXPECT_EQ(TsapText(pair.GetDestination()), "03.02");
    }
}

}  // namespace ZV_TEST_FILE_ID

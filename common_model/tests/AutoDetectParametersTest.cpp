/*
 * Tests the description of a device search: which protocols, ports, baud rates, frame formats and
 * addresses to try, and how many combinations that makes. The setters fill lists and ranges; the
 * walks, the iteration count and the summary text are all derived from them. Saving depends on a
 * format version, so older versions lose fields that then load as defaults. Size limits are
 * enforced when reading, not when adding or saving. Frame formats travel through the parameters as
 * one packed integer.
 */
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Puts data bits in bits 16 to 23, parity in bits 8 to 15 and stop bits in the low byte: (7, 2, 0)
// becomes 0x070200.
unsigned Packed(uint8_t bits, uint32_t parity, uint32_t stop)
{
    return CAutoDetectSerialFrameFormat(bits, parity, stop).GetAsInteger();
}

// Two entries in each list make 2 * 2 * 2 * 2 = 16 combinations. No address range is set, so tests
// that need one add it themselves.
CAutoDetectParameters SerialSearch()
{
    CAutoDetectParameters parameters;
    parameters.SetDriverName("Modbus");
    parameters.SetDetectorName("Serial");
    parameters.SetCommunicationType(CommunicationTypeSerial);
    parameters.AddProtocol("RTU");
    parameters.AddProtocol("ASCII");
    parameters.AddComPort("/dev/ttyS0");
    parameters.AddComPort("/dev/ttyS1");
    parameters.AddBaudRate(9600);
    parameters.AddBaudRate(19200);
    parameters.AddFrameFormat(Packed(8, 0, 0));
    parameters.AddFrameFormat(Packed(7, 2, 0));
    return parameters;
}

} // namespace

TEST(CAutoDetectSerialFrameFormat, PackedFormAndModeStrings)
{
    struct Case {
        unsigned m_Packed;
        char const* m_pAbbreviated;
        char const* m_pMode;
    };
    // Parity codes 0 to 4 print as N, O, E, M and S, and an unknown one such as 9 as a question
    // mark. Stop code 0 prints as 1, while 1 and 5 both print as 2.
    Case const cases[] = {
        {0x080001, "8N2", "Data=8 Parity=N Stop=2"},
        {0x070200, "7E1", "Data=7 Parity=E Stop=1"},
        {0x080100, "8O1", "Data=8 Parity=O Stop=1"},
        {0x080305, "8M2", "Data=8 Parity=M Stop=2"},
        {0x070400, "7S1", "Data=7 Parity=S Stop=1"},
        {0x080900, "8?1", "Data=8 Parity=? Stop=1"},
    };
    for (Case const& c : cases) {
        CAutoDetectSerialFrameFormat format;
        format = c.m_Packed;
        char text[CAutoDetectSerialFrameFormat::ModeStringSize];
        format.GetAbbreviatedModeString(text);
        EXPECT_STREQ(text, c.m_pAbbreviated);
        format.GetModeString(text);
        EXPECT_STREQ(text, c.m_pMode);
        // The packed value comes back unchanged even where the text form loses detail, as with
        // parity 9 or stop code 5.
        EXPECT_EQ(format.GetAsInteger(), c.m_Packed);
    }
}

TEST(CAutoDetectParameters, DefaultsAndIterations)
{
    CAutoDetectParameters parameters;
    EXPECT_EQ(parameters.GetIPAddressFrom(), 0x7F000001u);
    EXPECT_EQ(parameters.GetIPAddressTo(), 0x7F000001u);
    EXPECT_EQ(parameters.GetIPPortFrom(), 502);
    EXPECT_EQ(parameters.GetIPPortTo(), 502);
    EXPECT_EQ(parameters.GetOptionFlags(), 0u);
    EXPECT_EQ(parameters.GetTotalIterations(), 1u);
    EXPECT_STREQ(parameters.GetCommunicationTypeName(), "Unknown");

    CAutoDetectParameters serial = SerialSearch();
    serial.AddBaudRate(38400);
    EXPECT_EQ(serial.GetOptionFlags(), 7u);
    // Two protocols, two ports, three baud rates and two frame formats: 2 * 2 * 3 * 2 = 24.
    EXPECT_EQ(serial.GetTotalIterations(), 24u);
    serial.SetAddressRange(1, 247);
    // Both ends of the range count, so 1 to 247 is 247 addresses and 24 * 247 = 5928.
    EXPECT_EQ(serial.GetTotalIterations(), 5928u);

    CAutoDetectParameters network;
    network.SetIPAddressRange(0xC0A80001, 0xC0A8000A);
    network.SetIPPortRange(502, 503);
    network.AddIsoTsapPair("01.00:01.02");
    // Ten IP addresses, two ports and one TSAP pair: 10 * 2 * 1 = 20.
    EXPECT_EQ(network.GetTotalIterations(), 20u);
}

TEST(CAutoDetectParameters, IsSingleAddress)
{
    struct Case {
        char const* name;
        bool useRange;
        unsigned from, to;
        bool single;
    };
    // A range counts as single when both ends are equal, or when none was set. A backwards range
    // is not reordered here, so 9 to 3 is not single.
    Case const cases[] = {
        {"no range: the protocol's own", false, 0, 0, true},
        {"one address", true, 5, 5, true},
        {"two addresses", true, 1, 2, false},
        {"range given backwards", true, 9, 3, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CAutoDetectParameters parameters;
        if (c.useRange)
            parameters.SetAddressRange(c.from, c.to);
        EXPECT_EQ(parameters.IsSingleAddress(), c.single);
    }
    CAutoDetectParameters cleared;
    cleared.SetAddressRange(1, 247);
    cleared.ClearParameters();
    EXPECT_TRUE(cleared.IsSingleAddress());
}

TEST(CAutoDetectParameters, NormaliseAndClear)
{
    CAutoDetectParameters parameters = SerialSearch();
    parameters.SetAddressRange(247, 1);
    parameters.SetIPPortRange(600, 500);
    // Swaps ends that were given backwards: 247 to 1 becomes 1 to 247, and ports 600 to 500 become
    // 500 to 600.
    parameters.NormaliseSearchRanges();
    EXPECT_EQ(parameters.GetAddressFrom(), 1u);
    EXPECT_EQ(parameters.GetIPPortTo(), 600);
    parameters.ClearParameters();
    EXPECT_EQ(parameters.GetDriverName(), "");
    // Clearing empties the driver name, the lists and the ranges but keeps the detector name.
    // Ports go back to 502.
    EXPECT_EQ(parameters.GetDetectorName(), "Serial");
    EXPECT_EQ(parameters.GetTotalIterations(), 1u);
    EXPECT_EQ(parameters.GetIPPortFrom(), 502);
}

TEST(CAutoDetectParameters, Walks)
{
    CAutoDetectParameters parameters = SerialSearch();
    std::vector<std::string> modes;
    std::string mode;
    for (bool more = parameters.GetFirstPortMode(mode); more; more = parameters.GetNextPortMode(mode))
        modes.push_back(mode);
    // The baud rate changes fastest: both rates are tried with 8N1 before the walk moves on to
    // 7E1.
    EXPECT_EQ(modes, (std::vector<std::string>{
                         "Baud=9600 Data=8 Parity=N Stop=1", "Baud=19200 Data=8 Parity=N Stop=1",
                         "Baud=9600 Data=7 Parity=E Stop=1", "Baud=19200 Data=7 Parity=E Stop=1"}));
    // A finished walk stays finished until GetFirstPortMode starts it again.
    EXPECT_FALSE(parameters.GetNextPortMode(mode));
    parameters.SetRTSToggle();
    ASSERT_TRUE(parameters.GetFirstPortMode(mode));
    EXPECT_EQ(mode, "Baud=9600 Data=8 Parity=N Stop=1 Rts=tg");
    // With no baud rates or frame formats there is no mode to give, so even the first call fails.
    EXPECT_FALSE(CAutoDetectParameters().GetFirstPortMode(mode));

    std::string port;
    ASSERT_TRUE(parameters.GetFirstComPort(port));
    EXPECT_EQ(port, "/dev/ttyS0");
    ASSERT_TRUE(parameters.GetNextComPort(port));
    EXPECT_EQ(port, "/dev/ttyS1");
    EXPECT_FALSE(parameters.GetNextComPort(port));
    EXPECT_FALSE(parameters.GetNextComPort(port));
    // Asking for the first port rewinds the walk after it had run out.
    ASSERT_TRUE(parameters.GetFirstComPort(port));
    EXPECT_EQ(port, "/dev/ttyS0");
    std::string protocol;
    EXPECT_TRUE(parameters.GetFirstProtocol(protocol));
    EXPECT_TRUE(parameters.GetNextProtocol(protocol));
    EXPECT_EQ(protocol, "ASCII");
    EXPECT_FALSE(parameters.GetFirstIsoTsapPair(protocol));
}

TEST(CAutoDetectParameters, VersionTable)
{
    CAutoDetectParameters parameters;
    parameters.SetIPPortRange(1000, 1010);
    parameters.AddIsoTsapPair("01.00");
    Bytes const v12 = Written([&](CBinaryOutput& o) { parameters.SaveParameters(o, 12); });
    struct Row {
        unsigned short m_Version;
        size_t m_Size;
        uint16_t m_PortToAfterLoad;
        unsigned m_PairsAfterLoad;
    };
    // The pair list takes 10 bytes: a count of 4, a length byte and the 5 characters of "01.00".
    // It is written from version 12. The two 16-bit ports, 4 bytes, are written from version 7, so
    // a version 6 record loads with the default 502.
    Row const rows[] = {
        {6, v12.size() - 4 - 10, 502, 0},
        {7, v12.size() - 10, 1010, 0},
        {11, v12.size() - 10, 1010, 0},
        {12, v12.size(), 1010, 1},
    };
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { parameters.SaveParameters(o, row.m_Version); });
        EXPECT_EQ(bytes.size(), row.m_Size) << row.m_Version;
        // Offset 3 lies past the two empty names, one length byte each, and one more byte.
        EXPECT_EQ(GetU32(bytes, 3), 96u) << row.m_Version; // the flags word is whole
        CAutoDetectParameters back;
        back.ReadParameters(*ReaderOf(bytes), row.m_Version);
        // The flags come back as 96 even from version 6, whose record holds neither the ports nor
        // the pair. They don't prove that a field was loaded.
        EXPECT_EQ(back.GetOptionFlags(), 96u);
        EXPECT_EQ(back.GetIPPortTo(), row.m_PortToAfterLoad) << row.m_Version;
        std::string pair;
        EXPECT_EQ(back.GetFirstIsoTsapPair(pair), row.m_PairsAfterLoad == 1) << row.m_Version;
    }

    CAutoDetectParameters const serial = SerialSearch();
    Bytes const bytes = Written([&](CBinaryOutput& o) { serial.SaveParameters(o, 12); });
    CAutoDetectParameters back;
    back.ReadParameters(*ReaderOf(bytes), 12);
    // Comparing the bytes of a second save covers each written field without naming it.
    EXPECT_EQ(Written([&](CBinaryOutput& o) { back.SaveParameters(o, 12); }), bytes);
}

TEST(CAutoDetectParameters, ReaderLimits)
{
    // Saves and reads back, turning the outcome into text for the table. The save stands outside
    // the try block, so an oversized list must be written without complaint and refused by the
    // reader.
    auto read = [](CAutoDetectParameters const& parameters) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { parameters.SaveParameters(o, 12); });
        CAutoDetectParameters back;
        try {
            back.ReadParameters(*ReaderOf(bytes), 12);
        } catch (std::length_error const& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    struct Case {
        unsigned m_Protocols;
        unsigned m_ProtocolLength;
        unsigned m_PortLength;
        unsigned m_Pairs;
        char const* m_pResult;
    };
    // The first row sits exactly on the limits: 256 protocols of 64 characters, a port name of 32
    // and 1024 pairs. The other rows each exceed one of them by one.
    Case const cases[] = {
        {256, 64, 32, 1024, "accepted"},
        {257, 1, 1, 0, "too many strings"},
        {1, 65, 1, 0, "string too long"},
        {1, 1, 33, 0, "string too long"},
        {1, 1, 1, 1025, "too many strings"},
    };
    for (Case const& c : cases) {
        CAutoDetectParameters parameters;
        for (unsigned i = 0; i < c.m_Protocols; ++i)
            parameters.AddProtocol(std::string(c.m_ProtocolLength, 'p').c_str());
        parameters.AddComPort(std::string(c.m_PortLength, 'c'));
        for (unsigned i = 0; i < c.m_Pairs; ++i)
            parameters.AddIsoTsapPair("01.00");
        EXPECT_EQ(read(parameters), c.m_pResult) << c.m_Protocols << " " << c.m_Pairs;
    }

    Bytes bytes = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
    // Four bytes per rate make 0x40000000 * 4 = 2^32, which is zero in 32-bit arithmetic, so a
    // size check done that way would let this count through.
    PutU32(bytes, 0x40000000); // baud count far beyond the data
    CAutoDetectParameters back;
    EXPECT_THROW(back.ReadParameters(*ReaderOf(bytes), 12), CBinaryInput::EOFException);
}

TEST(CAutoDetectParameters, Summary)
{
    CAutoDetectParameters serial = SerialSearch();
    serial.SetAddressRange(1, 247);
    // This output ends its lines with CR LF, while the text from Printed further down has plain
    // LF.
    CTextOutputString out;
    serial.GetSummary(out);
    EXPECT_EQ(out.GetString(),
              "Auto detection parameters:\r\n"
              "\tCommunication Type: Serial\r\n"
              "\tProtocols: RTU, ASCII\r\n"
              "\tPorts: /dev/ttyS0 /dev/ttyS1\r\n"
              "\tBaud Rates: 9600 19200\r\n"
              "\tFrame Formats: 8N1 7E1\r\n"
              "\tAddress Range: 1 - 247\r\n");

    CAutoDetectParameters network;
    network.SetCommunicationType(CommunicationTypeTCPIP);
    network.SetIPAddressRange(0xC0A80001, 0xC0A800FE);
    // Sets both ends of the port range, so the summary shows one port. The range wording appears
    // once the ends differ.
    network.SetIPPort(502);
    network.AddIsoTsapPair("01.00:01.02");
    // The lines depend on the communication type: ports, baud rates and frame formats are absent
    // here. The protocol line stays even with an empty list.
    EXPECT_EQ(Printed([&](CTextOutput& o) { network.GetSummary(o); }),
              "Auto detection parameters:\n"
              "\tCommunication Type: TCP/IP\n"
              "\tProtocols:\n"
              "\tIP Address 192.168.0.1 - 192.168.0.254\n"
              "\tIP Port: 502\n"
              "\tTSAP pairs: 01.00:01.02\n");
    network.SetIPPortRange(502, 510);
    EXPECT_NE(Printed([&](CTextOutput& o) { network.GetSummary(o); }).find("\tIP Port Range: 502 - 510\n"),
              std::string::npos);
}

}  // namespace ZV_TEST_FILE_ID

/*
 * Tests the catalogue of device detectors, in which a detector holds protocols and a protocol
 * holds its connection settings. A shared sample with a serial, a TCP and an ISO detector is saved
 * in several format versions and loaded back to show which fields each version carries. Serial
 * protocols keep their baud rates and frame formats in lists limited to ten, a limit that adding,
 * loading and merging all have to respect. Merging combines several serial protocols into one that
 * suits them together.
 */
#include "AutoDetectProtocols.h"

#include "BinaryInput.h"
#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

using Protocol = CAutoDetectProtocols::Protocol;

// Callers pass a count along with these arrays and so use the leading entries: the sample
// catalogue takes two of the three baud rates and three of the four formats.
CAutoDetectSerialFrameFormat const Formats[] = {{8, 0, 0}, {7, 2, 0}, {8, 2, 0}, {7, 1, 0}};
unsigned const Bauds[] = {9600, 19200, 38400};

// Builds one detector per connection type. The first alone has a help link and the last has an
// empty help path, so the size sums in the version table cover present and empty fields.
CAutoDetectProtocols Catalogue()
{
    CAutoDetectProtocols catalogue;
    auto& serial = catalogue.AddDeviceDetector(CZVLocale(), "Modbus", "Serial", "help/serial",
                                               CommunicationTypeSerial, g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    serial.m_SetupHelpLinks.AddHelpLink(CZVLocale(), "help/wiring", g_CommonModelModule, CM_MSG_STATE_SINGLE_SERVER);
    EXPECT_TRUE(serial.AddSerialProtocol("RTU", 0x8F, 1, 247, 2, Bauds, 3, Formats, 8));
    auto& tcp = catalogue.AddDeviceDetector(CZVLocale(), "Modbus", "TCP", "help/tcp", CommunicationTypeTCPIP,
                                            g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    // Port 503 differs from the default 502, so a version that doesn't store the port can be told
    // from one that does.
    tcp.AddTCPIPProtocol("Modbus TCP", 0x30, 503, 1, 1);
    auto& iso = catalogue.AddDeviceDetector(CZVLocale(), "S7", "ISO", "", CommunicationTypeISOTCP,
                                            g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    char const* pairs[] = {"01.00:01.02", "01.00:02.01"};
    iso.AddISOTCPIPProtocol("ISO on TCP", 0x50, 2, pairs);
    return catalogue;
}

} // namespace

TEST(CAutoDetectProtocols, IsoTcpUsesPort102)
{
    CAutoDetectProtocols const catalogue = Catalogue();
    Protocol const& iso = catalogue.GetDetectors().back().m_Protocols.at(0);
    // The caller gives no port for ISO on TCP; the protocol fills in the standard 102.
    EXPECT_EQ(iso.m_IPPort, 102);
    EXPECT_EQ(iso.m_AddressFrom, 0u);
    EXPECT_EQ(iso.m_IsoTsapPairs.size(), 2u);
    // The description is stored as text, looked up from the message id for the given locale.
    EXPECT_EQ(catalogue.GetDetectors().front().m_Description, "Unknown state");
}

TEST(CAutoDetectProtocols, SerialProtocolRecordPadsFrameFormatsWithZero)
{
    CAutoDetectProtocols::DeviceDetectorInformation detector;
    CAutoDetectSerialFrameFormat const format(7, 2, 1);
    ASSERT_TRUE(detector.AddSerialProtocol("A", 6, 1, 2, 1, Bauds, 1, &format, 7));
    Bytes const bytes = Written([&](CBinaryOutput& o) { detector.m_Protocols[0].SaveProtocol(60, 1, o); });
    // Name with its length byte, then flags 6, address from 1 and address to 2 in four bytes each.
    Bytes expected = {1, 'A', 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    PutU32(expected, 1);
    PutU32(expected, 9600);
    PutU32(expected, 1);
    // A frame format takes 12 bytes here, unlike its packed integer: the data bits in one byte
    // with three zero bytes after it, then parity and stop bits in four bytes each. The final 7 is
    // the minimum of data bits.
    expected.insert(expected.end(), {7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7});
    EXPECT_EQ(bytes, expected);
}

TEST(CAutoDetectProtocols, VersionTable)
{
    CAutoDetectProtocols const catalogue = Catalogue();
    Bytes const v25 = Written([&](CBinaryOutput& o) { catalogue.SaveAutoDetectProtocols(25, o); });
    // help paths "help/serial", "help/tcp", "" and the help links of the
    // three detectors (one link on the first).
    size_t const helpPaths = 12 + 9 + 1;
    // The first detector has a count of 4 bytes, 12 for "help/wiring" with its length byte and 34
    // for the rest of the link. The other two have just an empty count of 4 bytes each.
    size_t const helpLinks = 4 + 12 + 34 + 4 + 4;
    struct Row {
        unsigned short m_Version;
        size_t m_Size;
        bool m_HelpPath;
        bool m_HelpLinks;
        uint16_t m_TcpPortAfterLoad;
    };
    // Fields enter at versions 7, 19 and 25; 18 and 24 are the last ones before a change. Version
    // 6 lacks a 16-bit port for each of the two network protocols, 2 * 2 bytes, and so the TCP
    // port loads as 502.
    Row const rows[] = {
        {6, v25.size() - helpLinks - helpPaths - 2 * 2, false, false, 502},
        {7, v25.size() - helpLinks - helpPaths, false, false, 503},
        {18, v25.size() - helpLinks - helpPaths, false, false, 503},
        {19, v25.size() - helpLinks, true, false, 503},
        {24, v25.size() - helpLinks, true, false, 503},
        {25, v25.size(), true, true, 503},
    };
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { catalogue.SaveAutoDetectProtocols(row.m_Version, o); });
        EXPECT_EQ(bytes.size(), row.m_Size) << row.m_Version;
        CAutoDetectProtocols back;
        back.LoadAutoDetectProtocols(row.m_Version, *ReaderOf(bytes));
        // The number of detectors does not depend on the version; what differs is the fields
        // within them.
        ASSERT_EQ(back.GetDetectors().size(), 3u);
        auto const& serial = back.GetDetectors().front();
        EXPECT_EQ(serial.m_HelpPath, row.m_HelpPath ? "help/serial" : "") << row.m_Version;
        EXPECT_EQ(serial.m_SetupHelpLinks.GetCount(), row.m_HelpLinks ? 1u : 0u) << row.m_Version;
        EXPECT_EQ(std::next(back.GetDetectors().begin())->m_Protocols.at(0).m_IPPort, row.m_TcpPortAfterLoad)
            << row.m_Version;
        Protocol const& rtu = serial.m_Protocols.at(0);
        EXPECT_EQ(rtu.m_BaudCount, 2u);
        EXPECT_EQ(rtu.m_FrameFormatCount, 3u);
        EXPECT_EQ(rtu.m_FrameFormats[1].GetAsInteger(), Formats[1].GetAsInteger());
        EXPECT_EQ(rtu.m_MinimumDataBits, 8);
        EXPECT_EQ(back.GetDetectors().back().m_Protocols.at(0).m_IsoTsapPairs.size(), 2u);
    }
}

TEST(CAutoDetectProtocols, MoreThanTenBaudRatesOrFormatsAreRefused)
{
    unsigned bauds[11] = {};
    CAutoDetectSerialFrameFormat formats[11];
    CAutoDetectProtocols::DeviceDetectorInformation detector;
    EXPECT_FALSE(detector.AddSerialProtocol("A", 0, 0, 0, 11, bauds, 0, formats, 7));
    EXPECT_FALSE(detector.AddSerialProtocol("A", 0, 0, 0, 0, bauds, 11, formats, 7));
    // A count of -1 is refused just like eleven.
    EXPECT_FALSE(detector.AddSerialProtocol("A", 0, 0, 0, -1, bauds, 0, formats, 7));
    // A refused call must add nothing, not even a protocol with empty lists. Ten of both, tried
    // next, is still accepted.
    EXPECT_TRUE(detector.m_Protocols.empty());
    EXPECT_TRUE(detector.AddSerialProtocol("A", 0, 0, 0, 10, bauds, 10, formats, 7));

    for (bool baudsTooMany : {true, false}) {
        Bytes bytes = {1, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Places the eleven in the baud count, or writes a baud count of zero so that the next
        // word, the format count, holds it.
        PutU32(bytes, baudsTooMany ? 11 : 0);
        if (!baudsTooMany)
            PutU32(bytes, 11);
        // Enough filler for eleven entries of either kind, at most 11 * 12 = 132 bytes, so that
        // the limit of ten causes the refusal and not a lack of data.
        bytes.resize(bytes.size() + 200);
        Protocol protocol;
        try {
            protocol.LoadProtocol(60, CommunicationTypeSerial, *ReaderOf(bytes));
            ADD_FAILURE();
        } catch (std::length_error const& e) {
            EXPECT_STREQ(e.what(), baudsTooMany ? "too many baud rates" : "too many frame formats");
        }
    }
}

TEST(CAutoDetectProtocols, MergeSerialProtocols)
{
    CAutoDetectSerialFrameFormat const rtuFormats[] = {{8, 0, 0}, {8, 2, 0}};
    CAutoDetectSerialFrameFormat const asciiFormats[] = {{7, 2, 0}, {8, 2, 0}, {7, 1, 0}, {8, 1, 0}};
    unsigned const rtuBauds[] = {9600, 19200};
    unsigned const asciiBauds[] = {19200, 4800};
    CAutoDetectProtocols::DeviceDetectorInformation detector;
    ASSERT_TRUE(detector.AddSerialProtocol("Modbus RTU", 0x0F, 1, 247, 2, rtuBauds, 2, rtuFormats, 8));
    ASSERT_TRUE(detector.AddSerialProtocol("Modbus ASCII", 0x8B, 1, 247, 2, asciiBauds, 4, asciiFormats, 7));
    Protocol const* inputs[] = {&detector.m_Protocols[0], &detector.m_Protocols[1]};
    Protocol merged;
    // An old name in the target shows that merging overwrites it: the result has no name of its
    // own.
    merged.m_Name = "old";
    ASSERT_TRUE(CAutoDetectProtocols::MergeSerialProtocols(2, inputs, &merged));
    EXPECT_EQ(merged.m_Name, "");
    // Flags are joined, 0x0F | 0x8B = 0x8F, while the minimum of data bits becomes the larger of 8
    // and 7.
    EXPECT_EQ(merged.m_OptionFlags, 0x8F);
    EXPECT_EQ(merged.m_MinimumDataBits, 8);
    EXPECT_EQ(merged.m_AddressFrom, 1u);
    EXPECT_EQ(merged.m_AddressTo, 247u);
    ASSERT_EQ(merged.m_BaudCount, 3u);
    // Rates keep the order in which they first appear and duplicates are dropped: 9600 and 19200
    // from the first protocol, then 4800 from the second.
    EXPECT_EQ(merged.m_BaudRates[2], 4800u);
    // The merged minimum of 8 removes the two 7-bit formats. What stays is 8N1 and 8E1, then 8O1;
    // the second 8E1 is a duplicate.
    ASSERT_EQ(merged.m_FrameFormatCount, 3u);
    EXPECT_EQ(merged.m_FrameFormats[0].GetAsInteger(), 0x080000u);
    EXPECT_EQ(merged.m_FrameFormats[1].GetAsInteger(), 0x080200u);
    EXPECT_EQ(merged.m_FrameFormats[2].GetAsInteger(), 0x080100u);

    // A union of more than ten baud rates cannot be held.
    unsigned many[6] = {1, 2, 3, 4, 5, 6};
    // Six and six rates without a common one make twelve. The merge has to find this out before it
    // writes to the target, which must keep its earlier result.
    unsigned others[6] = {7, 8, 9, 10, 11, 12};
    CAutoDetectProtocols::DeviceDetectorInformation wide;
    wide.AddSerialProtocol("A", 0, 0, 9, 6, many, 0, nullptr, 7);
    wide.AddSerialProtocol("B", 0, 0, 9, 6, others, 0, nullptr, 7);
    Protocol const* both[] = {&wide.m_Protocols[0], &wide.m_Protocols[1]};
    EXPECT_FALSE(CAutoDetectProtocols::MergeSerialProtocols(2, both, &merged));
    EXPECT_EQ(merged.m_BaudCount, 3u); // unchanged
}

TEST(CAutoDetectProtocols, CountsBeyondTheDataAreRefused)
{
    Bytes bytes;
    // Announces more than 500 million detectors with nothing behind the count, so the load must
    // end with an end-of-data error.
    PutU32(bytes, 0x20000000);
    CAutoDetectProtocols catalogue;
    EXPECT_THROW(catalogue.LoadAutoDetectProtocols(25, *ReaderOf(bytes)), CBinaryInput::EOFException);
    Bytes detector = {0, 0, 3, 0};
    PutU32(detector, 1);
    PutU32(detector, 0x20000000);
    EXPECT_THROW(catalogue.LoadAutoDetectProtocols(18, *ReaderOf(detector)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID

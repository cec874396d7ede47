// The shared dissector check on a known DNP3 frame: an application confirm
// (function 0, sequence 3) must pass, and the same frame with a broken data
// CRC or header CRC must fail.
#include "ZVTestDissector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Ten header bytes ending in their CRC at indexes 8 and 9, then three data bytes with their own
// CRC at 13 and 14. The length byte 8 counts five header bytes and the three data bytes, without
// CRCs.
Bytes const g_Confirm {0x05, 0x64, 0x08, 0xC4, 0x0A, 0x00, 0x01, 0x00, 0xFC, 0x42, 0xC0, 0xD3, 0x00, 0xB0, 0xF9};

} // namespace

TEST(CommProtocolDissectorCheck, DnpApplicationConfirm)
{
    struct Case {
        char const* name;
        Bytes frame;
        bool ok;
        char const* error; // part of the failure text
    };
    Bytes zeroedDataCrc = g_Confirm;
    // Touches the data CRC alone, so the header still identifies the frame and the failure is an
    // expert message.
    zeroedDataCrc[13] = zeroedDataCrc[14] = 0;
    Bytes badHeaderCrc = g_Confirm;
    // One flipped bit in the header CRC is enough for the dissector not to see DNP3 at all.
    badHeaderCrc[8] ^= 0x01;
    Case const cases[] = {
        {"valid", g_Confirm, true, ""},
        {"data CRC zeroed", zeroedDataCrc, false, "expert: Data Chunk Checksum incorrect"},
        {"header CRC wrong", badHeaderCrc, false, "no dnp3 layer"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 20000 is the registered DNP3 port. The two fields are named here because Field()
        // reads them back below.
        ZVDissectorResult const r = ZVCheckFramesWithDissector({c.frame}, ZVDissectorTransport::Tcp, 20000, "dnp3",
                                                               {"dnp3.al.func", "dnp3.al.seq"});
        // A skip leaves the whole test, so the remaining cases are not run either.
        if (r.skipped)
            GTEST_SKIP() << r.error;
        EXPECT_EQ(r.ok, c.ok) << r.error;
        // For the valid case the expected text is empty, which find() locates at position 0 in
        // whatever string it searches.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // A failed check still yields its packet. ASSERT stops here because Field(0, ...) needs
        // that packet.
        ASSERT_EQ(r.packets.size(), 1u);
        if (c.ok) {
            EXPECT_EQ(r.Field(0, "dnp3.al.func"), "0");
            EXPECT_EQ(r.Field(0, "dnp3.al.seq"), "3");
        }
    }
}

TEST(CommProtocolDissectorCheck, CapturedOnLoopback)
{
    // A datagram to a free port, decoded as DNP3 there.
    int const receiver = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // sin_port stays zero from the initialiser, so bind picks a free port and getsockname must
    // read it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    unsigned short const port = ntohs(address.sin_port);

    // The capture has to run before the datagram is sent, or it would miss it.
    ZVTestLoopbackCapture capture;
    if (!capture.Start("udp port " + std::to_string(port))) {
        // GTEST_SKIP and FAIL both return from the test, so the socket is closed first.
        close(receiver);
        if (capture.Skipped())
            GTEST_SKIP() << capture.Error();
        FAIL() << capture.Error();
    }
    int const sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    EXPECT_EQ(sendto(sender, g_Confirm.data(), g_Confirm.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof(address)),
              static_cast<ssize_t>(g_Confirm.size()));
    unsigned char buffer[64];
    // Waits for the datagram, so it has crossed the loopback interface before the capture is
    // finished.
    EXPECT_EQ(recv(receiver, buffer, sizeof(buffer), 0), static_cast<ssize_t>(g_Confirm.size()));
    close(sender);
    close(receiver);

    // The chosen port is not tied to a protocol, so the -d option tells the dissector to decode it
    // as DNP3.
    ZVDissectorResult const r =
        capture.Finish("dnp3", {"dnp3.al.seq"}, {"-d", "udp.port==" + std::to_string(port) + ",dnp3"});
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.Field(0, "dnp3.al.seq"), "3");
}

}  // namespace ZV_TEST_FILE_ID

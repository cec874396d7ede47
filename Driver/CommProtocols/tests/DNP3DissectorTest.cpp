// Every frame kind the DNP3 channel builds, decoded by Wireshark's dnp3
// dissector as TCP port 20000 payloads: no missing layer, malformed packet
// or expert warning (a bad block CRC shows as one), and our function codes
// and sequence numbers as the dissector reads them.
#include "DNP3LinkTestChannel.h"
#include "ZVTestDissector.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace dnp3test;

namespace {

// Object headers of a read of classes 0-3, repeated to the length.
Bytes ClassReads(size_t count)
{
    static unsigned char const headers[] = {0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06};
    Bytes bytes;
    while (bytes.size() < count)
        bytes.push_back(headers[bytes.size() % sizeof headers]);
    return bytes;
}

} // namespace

TEST(DNP3Dissector, FramesWeBuildDecodeCleanly)
{
    Channel channel;
    IOTxFrameBuffer const empty = Objects({});
    IOTxFrameBuffer const longRead = Objects(ClassReads(300));
    auto answer = [&](unsigned char ctrl) {
        channel.port.CompleteAllSends();
        channel.FromOutstation(ctrl);
    };
    channel.Send(empty, 2);                      // Request Link Status
    answer(LinkStatus);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    channel.Send(longRead);                      // Reset Link States
    answer(Ack);                                 // confirmed user data, frame 1
    answer(Ack);                                 // confirmed user data, frame 2
    answer(Ack);
    channel.Send(empty, 3);                      // Test Link States
    answer(Ack);
    channel.protocol.ConfigureDataLinkConfirm(0, 1, 2000);
    channel.Send(longRead);                      // unconfirmed user data, two frames
    channel.port.CompleteAllSends();
    channel.FromOutstation(Unconfirmed, {0xC0, 0xF3, 0x82, 0x00, 0x00}); // application confirm, UNS, SEQ 3
    channel.port.CompleteAllSends();

    std::vector<Bytes> frames;
    for (auto const& send : channel.port.GetSends())
        frames.push_back(send.bytes);
    ASSERT_EQ(8u, frames.size());
    // This dissector raises an exception on every Test Link States frame,
    // also on one built by hand from the standard: that frame is checked on
    // its own, for its layer, header checksum and fields.
    Bytes const testLink = frames[4];
    frames.erase(frames.begin() + 4);
    ZVDissectorResult const r = ZVCheckFramesWithDissector(
        frames, ZVDissectorTransport::Tcp, 20000, "dnp3",
        {"dnp3.ctl.prifunc", "dnp3.ctl.fcb", "dnp3.tr.seq", "dnp3.al.func", "dnp3.al.seq", "dnp.data_chunk.CRC.status"});
    if (r.skipped)
        GTEST_SKIP() << r.error;
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(frames.size(), r.packets.size());
    std::vector<std::string> const functions {"9", "0", "3", "3", "4", "4", "4"};
    for (size_t i = 0; i < functions.size(); ++i)
        EXPECT_EQ(functions[i], r.Field(i, "dnp3.ctl.prifunc")) << "packet " << i + 1;
    EXPECT_EQ("1", r.Field(2, "dnp3.ctl.fcb"));
    EXPECT_EQ("0", r.Field(3, "dnp3.ctl.fcb"));
    // Every data chunk's CRC is good.
    for (size_t i : {2u, 3u, 4u, 5u, 6u}) {
        std::string const status = r.Field(i, "dnp.data_chunk.CRC.status");
        EXPECT_FALSE(status.empty()) << "packet " << i + 1;
        EXPECT_EQ(std::string::npos, status.find_first_not_of("1,")) << "packet " << i + 1 << ": " << status;
    }
    // The reassembled requests: READ with sequences 1 and 2; the confirm: SEQ 3.
    EXPECT_EQ("1", r.Field(3, "dnp3.al.func"));
    EXPECT_EQ("1", r.Field(3, "dnp3.al.seq"));
    EXPECT_EQ("1", r.Field(5, "dnp3.al.func"));
    EXPECT_EQ("2", r.Field(5, "dnp3.al.seq"));
    EXPECT_EQ("0", r.Field(6, "dnp3.al.func"));
    EXPECT_EQ("3", r.Field(6, "dnp3.al.seq"));
    EXPECT_EQ("0", r.Field(2, "dnp3.tr.seq"));
    EXPECT_EQ("1", r.Field(3, "dnp3.tr.seq"));
    EXPECT_EQ("4", r.Field(6, "dnp3.tr.seq"));

    ZVDissectorResult const test = ZVCheckFramesWithDissector({testLink}, ZVDissectorTransport::Tcp, 20000, "dnp3",
                                                              {"dnp3.ctl.prifunc", "dnp3.ctl.fcb", "dnp.hdr.CRC.status"});
    ASSERT_EQ(1u, test.packets.size()) << test.error;
    EXPECT_EQ("packet 1: malformed\n", test.error);
    EXPECT_EQ("2", test.Field(0, "dnp3.ctl.prifunc"));
    EXPECT_EQ("1", test.Field(0, "dnp3.ctl.fcb"));
    EXPECT_EQ("1", test.Field(0, "dnp.hdr.CRC.status"));
}

}  // namespace ZV_TEST_FILE_ID

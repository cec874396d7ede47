#include "ClientReqNegotiateVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "NativeTestSupport.h"
#include "ZVTestPythonPeer.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

struct NegotiateReply {
    uint16_t version = 0;
    uint8_t secure = 0xFF;
    uint8_t auth = 0xFF;
    uint8_t state = 0xFF;
    Bytes rest;
};

NegotiateReply ParseReply(Frame const& frame)
{
    NegotiateReply reply;
    if (frame.body.size() >= 5) {
        reply.version = static_cast<uint16_t>(GetLE(frame.body.data(), 2));
        reply.secure = frame.body[2];
        reply.auth = frame.body[3];
        reply.state = frame.body[4];
        reply.rest.assign(frame.body.begin() + 5, frame.body.end());
    }
    return reply;
}

std::string Hex(Bytes const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Each client version is read with the fields it sends; the reply is the
// same for all: 69, no TLS, no logon methods yet, state Start, no partner
// (two empty strings in the UTF-8 form).
TEST(ClientReqNegotiateVersion, VersionsReadTheirFieldsAndGetTheSameReply)
{
    struct Case {
        uint16_t client;
        uint16_t link;
    };
    Case const cases[] = {{70, 69}, {69, 69}, {59, 59}, {58, 58}, {13, 13}, {12, 12}};
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.client);
        FramingClient client;
        Frame frame;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port(), c.client, &frame));
        NegotiateReply const reply = ParseReply(frame);
        EXPECT_EQ(reply.version, 69);
        EXPECT_EQ(reply.secure, 0);
        EXPECT_EQ(reply.auth, 0);
        EXPECT_EQ(reply.state, 0);
        EXPECT_EQ(reply.rest, (Bytes {0, 0}));
        EXPECT_TRUE(harness.log.WaitFor("Client version " + std::to_string(c.client) + ", link version " +
                                        std::to_string(c.link)));
    }
}

// TLS asked for in the first Negotiate: the reply comes in clear, then the
// handshake, then requests through TLS. A later Negotiate never restarts it.
TEST(ClientReqNegotiateVersion, FirstNegotiateUpgradesToTls)
{
    ASSERT_TRUE(TestCertificate::Get().ok) << TestCertificate::Get().error;
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    ASSERT_TRUE(client.Connect(harness.Port()));
    ASSERT_TRUE(client.SendRequest(1, 1, NegotiateBody(69, true, 7, "Operator")));
    Frame frame;
    ASSERT_EQ(client.ReadFrame(frame), ReadStatus::Ok);
    EXPECT_EQ(ParseReply(frame).secure, 1);
    ASSERT_TRUE(client.StartTls());
    EXPECT_TRUE(harness.log.WaitFor("SSL Negotiation complete"));
    EXPECT_TRUE(harness.log.WaitFor("Cipher: "));

    // The declared application type is allowed now the link is secured.
    ASSERT_TRUE(client.SendRequest(2, 3, {1, 2, 3}));
    ASSERT_EQ(client.ReadFrame(frame), ReadStatus::Ok);
    EXPECT_EQ(frame.body, (Bytes {1, 2, 3}));

    ASSERT_TRUE(client.SendRequest(3, 1, NegotiateBody(69, true)));
    ASSERT_EQ(client.ReadFrame(frame), ReadStatus::Ok);
    EXPECT_EQ(ParseReply(frame).secure, 0);
    ASSERT_TRUE(client.SendRequest(4, 3, {9}));
    ASSERT_EQ(client.ReadFrame(frame), ReadStatus::Ok);
    EXPECT_EQ(frame.body, (Bytes {9}));
    EXPECT_EQ(harness.log.Count("SSL Negotiation complete"), 1);
}

// TLS records cut into tiny pieces on the way in and a reader that takes
// little at a time on the way out: 1 MB still goes both ways.
TEST(ClientReqNegotiateVersion, TlsSurvivesTinyWritesAndSlowReads)
{
    ASSERT_TRUE(TestCertificate::Get().ok) << TestCertificate::Get().error;
    ServerHarness harness(1);
    ASSERT_TRUE(harness.started);
    FramingClient client;
    client.sendChunk = 1;
    client.readChunk = 61;
    ASSERT_TRUE(client.Connect(harness.Port(), 4096));
    ASSERT_TRUE(client.SendRequest(1, 1, NegotiateBody(69, true)));
    Frame frame;
    ASSERT_EQ(client.ReadFrame(frame), ReadStatus::Ok);
    ASSERT_TRUE(client.StartTls());
    client.sendChunk = 13;
    Bytes body(1 << 20);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i ^ (i >> 9));
    ASSERT_TRUE(client.SendRequest(2, 3, body));
    ASSERT_EQ(client.ReadFrame(frame, 120000), ReadStatus::Ok);
    EXPECT_TRUE(frame.bodyCrcOk);
    EXPECT_EQ(frame.body, body);
}

// An independent client: Python's own TLS stack verifies the certificate
// and compares the replies byte for byte.
TEST(ClientReqNegotiateVersion, PythonClientNegotiatesTls)
{
    ASSERT_TRUE(TestCertificate::Get().ok) << TestCertificate::Get().error;
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    BinaryOutputBuffer settings(BinaryStringLength7Bit);
    CDataFormatSettings().SaveDataFormatSettings(69, settings);
    ZVTestPythonPeer peer(std::string(ZV_TEST_FIXTURES) + "/peers/native_tls_client.py",
                          {std::to_string(harness.Port()), TestCertificate::Get().pemPath,
                           Hex(NegotiateBody(69, true)), Hex(BufferBytes(settings))},
                          60, 60000);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    EXPECT_EQ(peer.FirstLine().substr(0, 8), "OK TLSv1") << peer.FirstLine() << "\n" << harness.log.All();
    peer.Finish();
}

} // namespace ZV_TEST_FILE_ID

// The client side of a session: endpoint URLs, the decoding of answers and
// faults, and the user-name token, which is only ever sent encrypted for the
// server's key.
#include "OpcUAConnectionProtocolClient.h"
#include "OpcUAEndpointURL.h"
#include "OpcUAMessage.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAStatusCodes.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificate.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// Valid rows check the parts a URL is split into; the others break one rule at a time and check
// just the refusal.
TEST(OpcUAClientSession, EndpointURLs)
{
    struct Row {
        char const* url;
        bool valid;
        char const* host;
        char const* port;
        // Starts with its slash, and is empty when the URL ends after the host or port.
        char const* path;
    };
    // The scheme matches in upper case too, while the host keeps its case ("Plant"). Ports 0 and
    // 65536 lie just outside the accepted range of 1 to 65535.
    Row const rows[] = {
        {"opc.tcp://127.0.0.1:4841", true, "127.0.0.1", "4841", ""},
        {"opc.tcp://plant-server", true, "plant-server", "4840", ""},
        {"OPC.TCP://Plant:48010/UA/Server", true, "Plant", "48010", "/UA/Server"},
        {"opc.tcp://[::1]:4840/x", true, "::1", "4840", "/x"},
        {"opc.tcp://", false, "", "", ""},
        {"opc.tcp://:4840", false, "", "", ""},
        {"opc.tcp://host:0", false, "", "", ""},
        {"opc.tcp://host:65536", false, "", "", ""},
        {"opc.tcp://host:48a0", false, "", "", ""},
        {"opc.tcp://ho st:4840", false, "", "", ""},
        {"opc.tcp://host:4840 /x", false, "", "", ""},
        {"opc.tcp://user@host", false, "", "", ""},
        {"opc.tcp://[::1", false, "", "", ""},
        {"http://host:4840", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.url);
        OpcUAEndpointURL url;
        ASSERT_EQ(OpcUAEndpointURL::ParseOpcUAEndpointURL(row.url, url), row.valid);
        // The assertion above has settled a refused URL; its parts are not looked at.
        if (!row.valid)
            continue;
        // The URL comes back as it was given, with an upper-case scheme or a missing port left as
        // they are.
        EXPECT_EQ(url.GetURL(), row.url);
        EXPECT_EQ(url.GetHost(), row.host);
        EXPECT_EQ(url.GetPort(), row.port);
        EXPECT_EQ(url.GetPath(), row.path);
    }
    // GetHost() drops the brackets of an IPv6 address (::1 above), but the authority keeps them,
    // since they part the colons of the address from the colon before the port.
    OpcUAEndpointURL url;
    ASSERT_TRUE(OpcUAEndpointURL::ParseOpcUAEndpointURL("opc.tcp://[fe80::1]:4840", url));
    EXPECT_EQ(url.GetAuthority(), "[fe80::1]:4840");
}

// Builds a body as a message carries it: the encoding id as a node id in namespace 0, then the
// structure. The id is a parameter of its own, so it need not belong to T.
template <class T>
std::string EncodedBody(uint32_t encoding, T const& body)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, encoding).SaveUAItem(out);
    body.SaveUAItem(out);
    // The array belongs to this function, which copies it before the delete[]. The length comes
    // from the buffer, because the bytes may contain zeros.
    unsigned char* bytes = out.ToByteArray();
    std::string text(reinterpret_cast<char const*>(bytes), out.GetTotalDataSize());
    delete[] bytes;
    return text;
}

// Returns the result of the decoding, 0 on success. The service result inside the response is a
// separate value, which the caller reads from the response header.
uint32_t Load(OpcUAMessage& message, std::string const& bytes)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    return message.LoadEncodedMessageObjectResponse(in);
}

// A ServiceFault answers any request; a fault that claims success still is
// no answer.
TEST(OpcUAClientSession, ResponsesAndFaults)
{
    OpcUAReadResponse read;
    read.m_Results.resize(2);
    OpcUAServiceFault fault;
    fault.m_ResponseHeader.m_ServiceResult = 0x80340000;
    // Left as constructed, so this fault carries no bad service result.
    OpcUAServiceFault goodFault;
    struct Row {
        char const* name;
        std::string bytes;
        // What Load returns. It is 0 for a fault as well, since a fault is an answer that was
        // understood.
        uint32_t status;
        // What the response header holds afterwards; compared just for rows whose status is 0.
        uint32_t serviceResult;
    };
    // The cut response still has its whole encoding id in the first 20 bytes, so it is recognised
    // as a Read response and fails in decoding. The Write response decodes to nothing here because
    // its id is not the one awaited.
    Row const rows[] = {
        {"the response", EncodedBody(OpcUAReadResponse::UABinaryEncoding, read), 0, 0},
        {"a fault", EncodedBody(OpcUAServiceFault::UABinaryEncoding, fault), 0, 0x80340000},
        {"a fault without a bad result", EncodedBody(OpcUAServiceFault::UABinaryEncoding, goodFault), 0,
         OpcUAStatusCode::Bad_UnknownResponse},
        {"another response", EncodedBody(OpcUAWriteResponse::UABinaryEncoding, OpcUAWriteResponse()),
         OpcUAStatusCode::Bad_UnknownResponse, 0},
        {"a cut response", EncodedBody(OpcUAReadResponse::UABinaryEncoding, read).substr(0, 20),
         OpcUAStatusCode::Bad_DecodingError, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // The factory picks the message type from the request's encoding id. A new message for
        // each row keeps an earlier row's response out of the next check.
        auto message = OpcUAMessage::CreateMessage(OpcUAReadRequest::UABinaryEncoding);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(Load(*message, row.bytes), row.status);
        if (row.status == 0)
            EXPECT_EQ(message->GetResponseHeader()->m_ServiceResult, row.serviceResult);
    }
    // An id for which the factory has no message gives null, so a caller has to test the pointer
    // before using it.
    EXPECT_EQ(OpcUAMessage::CreateMessage(OpcUAHistoryReadRequest::UABinaryEncoding), nullptr);
}

// The id 0 is just a fixed prefix. Both sides of a comparison get the same one, so equal strings
// mean that the two items were saved as the same bytes.
template <class T>
std::string Encoded(T const& item)
{
    return EncodedBody(0, item);
}

// A message that decodes into the response before (a poll sent again) ends
// with what a new message decodes from the same bytes, whatever the answer
// before left in it; a dropped response is gone until the next is decoded.
TEST(OpcUAClientSession, AReusedResponseDecodesAsANewOne)
{
    // Fills parts that the plain answer leaves empty (string table, diagnostics, three values with
    // timestamps), so that a leftover of this one would show in the bytes saved after the plain
    // one.
    OpcUAReadResponse rich;
    rich.m_ResponseHeader.m_StringTable.push_back("a text of the table");
    rich.m_ResponseHeader.m_ServiceDiagnostics.m_SymbolicId = 0;
    for (char const* text : {"first", "second", "third"}) {
        OpcUADataValue value;
        OpcUAVariant variant;
        variant.SetString(text);
        value.SetValue(variant);
        value.SetSourceTimestamp(133000000000000000LL);
        rich.m_Results.push_back(value);
    }
    rich.m_DiagnosticInfos.resize(3);
    // One result with a status and no value: decoded after the rich answer, the list has to shrink
    // from three to one and the first entry has to lose its text and timestamp.
    OpcUAReadResponse plain;
    plain.m_Results.resize(1);
    plain.m_Results[0].SetStatus(0x80340000);
    OpcUAServiceFault fault;
    fault.m_ResponseHeader.m_ServiceResult = 0x800E0000;
    struct Row {
        char const* name;
        std::string bytes;
        bool drop; // dropped before it is decoded
    };
    // The order matters, since the rows run on one reused message. The second row decodes over the
    // rich answer without a drop; the later rows drop first, and one of them changes from a fault
    // back to a response.
    Row const rows[] = {
        {"a rich answer", EncodedBody(OpcUAReadResponse::UABinaryEncoding, rich), false},
        {"a plain one after it", EncodedBody(OpcUAReadResponse::UABinaryEncoding, plain), false},
        {"a rich one again", EncodedBody(OpcUAReadResponse::UABinaryEncoding, rich), true},
        {"a fault", EncodedBody(OpcUAServiceFault::UABinaryEncoding, fault), true},
        {"a plain one after a fault", EncodedBody(OpcUAReadResponse::UABinaryEncoding, plain), true},
    };
    OpcUAMessageRead reused;
    // Set once and kept for all rows; the fresh messages below are left at their default.
    reused.SetReuseResponse(true);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.drop) {
            // After a drop both ways to the response give null, so code that reads the header
            // before the next decoding has to check for it.
            reused.DropResponse();
            EXPECT_EQ(reused.Resp(), nullptr);
            EXPECT_EQ(reused.GetResponseHeader(), nullptr);
        }
        OpcUAMessageRead fresh;
        ASSERT_EQ(Load(fresh, row.bytes), 0u);
        ASSERT_EQ(Load(reused, row.bytes), 0u);
        ASSERT_NE(reused.Resp(), nullptr);
        // Comparing saved bytes covers each field that is saved, without naming them here.
        EXPECT_EQ(Encoded(*reused.Resp()), Encoded(*fresh.Resp()));
    }
}

// A client on a channel without security that has had a CreateSession
// response offering the token policies.
class ClientWithoutSocket : public OpcUAConnectionProtocolClient {
public:
    ClientWithoutSocket() : OpcUAConnectionProtocolClient(65536) {}
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput&) override { return 0; }
    void OpcUACpEnableWriteMode(bool) override {}
    unsigned OpcUACpWriteSocketData(void const*, unsigned length, unsigned& written) override
    {
        // Reporting the full length with result 0 tells the protocol that nothing is left to send,
        // so it can run without a socket.
        written = length;
        return 0;
    }
    void OpcUACpPrintLog(char const*, va_list) override {}
};

// Brings a client to the state after CreateSession without a Hello or a channel being exchanged.
struct SessionClient {
    ClientWithoutSocket protocol;

    // The response offers one endpoint with one user-name policy, so tokenPolicyUri alone decides
    // how a password may be protected.
    void Answer(ZVTestCertificate const& server, std::string const& tokenPolicyUri, std::string const& nonce)
    {
        OpcUACreateSessionResponse response;
        response.m_AuthenticationToken = OpcUANodeId(1, 99);
        response.m_ServerNonce.SetBytes(std::vector<uint8_t>(nonce.begin(), nonce.end()));
        std::string const der = server.Der();
        response.m_ServerCertificate.SetBytes(std::vector<uint8_t>(der.begin(), der.end()));
        OpcUATypeEndpointDescription endpoint;
        // Mode, policy and transport describe an endpoint for the unsecured binary channel this
        // client has; the checks at the end expect the client to select it.
        endpoint.m_SecurityMode = 1;
        endpoint.m_SecurityPolicyUri = OpcUAConnectionProtocol::SecurityPolicyUriNone;
        endpoint.m_TransportProfileUri = OpcUAConnectionProtocolClient::TransportProfileBinary;
        OpcUAUserTokenPolicy user;
        user.m_PolicyId = "username";
        user.m_TokenType = OpcUAUserTokenPolicy::TokenUserName;
        user.m_SecurityPolicyUri = tokenPolicyUri;
        endpoint.m_UserIdentityTokens.push_back(user);
        response.m_ServerEndpoints.push_back(endpoint);
        // This has to come before the token calls: here the client receives the certificate, the
        // nonce and the token policies they work with.
        EXPECT_EQ(protocol.ProcessCompletedCreateSession(response), 0u);
        EXPECT_TRUE(protocol.IsSelectedEndpointDescriptionValid());
        EXPECT_EQ(protocol.GetSessionAuthenticationToken(), OpcUANodeId(1, 99));
    }
};

// The channel is unsecured in each row, so the token's own encryption is all that can hide the
// password.
TEST(OpcUAClientSession, PasswordsGoOnlyEncryptedForTheServer)
{
    ZVTestCertificate const server({.bits = 2048, .uri = "urn:test:server"});
    std::string const nonce(32, '\x5A');
    std::string const prefix = "http://opcfoundation.org/UA/SecurityPolicy#";
    struct Row {
        char const* name;
        std::string tokenPolicy;
        // Decides the two Basic256 rows: the same policy is used when this is true and refused
        // when it is false.
        bool allowWeak;
        bool sent;
    };
    Row const rows[] = {
        {"Basic256Sha256", prefix + "Basic256Sha256", false, true},
        {"Aes256Sha256RsaPss", prefix + "Aes256_Sha256_RsaPss", false, true},
        {"a weak policy, allowed", prefix + "Basic256", true, true},
        {"a weak policy, not allowed", prefix + "Basic256", false, false},
        {"the channel's policy, None", "", false, false},
        {"None", prefix + "None", false, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new client for each row, so the policy offered in an earlier row cannot answer for
        // this one.
        SessionClient client;
        client.Answer(server, row.tokenPolicy, nonce);
        OpcUAActivateSessionRequest activate;
        bool const sent = client.protocol.SetUserNameAndPasswordUserTokenInActivateSessionMessage(
            activate, "operator", CZVSecureWString("s3cret"), row.allowWeak);
        ASSERT_EQ(sent, row.sent);
        if (!sent)
            continue;
        auto const* token = activate.m_UserIdentityToken.GetBodyAs<OpcUATypeUserNameIdentityToken>();
        ASSERT_NE(token, nullptr);
        // The user name travels readable; just the password is encrypted.
        EXPECT_EQ(token->m_UserName.GetString(), "operator");
        std::string const cipher(token->m_Password.GetBytes().begin(), token->m_Password.GetBytes().end());
        EXPECT_EQ(cipher.find("s3cret"), std::string::npos);
        // The server recovers it with its key and its nonce.
        CZVSecureWString password;
        // The encrypted secret holds the server's nonce behind the password, and the receiver
        // compares it with the nonce it issued. It must therefore be the one given to Answer().
        OpcUAByteString serverNonce;
        serverNonce.SetBytes(std::vector<uint8_t>(nonce.begin(), nonce.end()));
        EXPECT_EQ(token->GetPassword(&server, serverNonce, password), 0u);
        EXPECT_EQ(password.Compare("s3cret"), 0);
    }
}

TEST(OpcUAClientSession, AnonymousNeedsAnAnonymousPolicy)
{
    ZVTestCertificate const server({.bits = 2048, .uri = "urn:test:server"});
    SessionClient client;
    // The one token policy in this response is for user names, so the anonymous token below has
    // nothing to refer to.
    client.Answer(server, "", std::string(32, '\x01'));
    OpcUAActivateSessionRequest activate;
    EXPECT_FALSE(client.protocol.SetAnonymousUserTokenInActivateSessionMessage(activate));
    EXPECT_TRUE(client.protocol.SetClientSignatureInActivateSessionMessage(activate)) << "nothing to sign on None";
    // Clearing has to remove both the authentication token and the selected endpoint, so that
    // neither is carried into a later session.
    client.protocol.ClearSession();
    EXPECT_EQ(client.protocol.GetSessionAuthenticationToken(), OpcUANodeId());
    EXPECT_FALSE(client.protocol.IsSelectedEndpointDescriptionValid());
}

} // namespace ZV_TEST_FILE_ID

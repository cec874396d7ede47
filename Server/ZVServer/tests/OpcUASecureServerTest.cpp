/*
 * Starts OPC UA servers with certificate folders and connects to them over the secure policies, to
 * check which certificates, nonces, signatures and user tokens they accept. Most tests put the
 * client's certificate into the trusted folder, then open a channel, create a session and activate
 * it. That order is needed: each step goes over what the one before set up, and the activation
 * signs the nonce and certificate kept from the session's creation. Refusals show up as an ERR
 * reply, a service result or a closed link, with the detailed reason in the server's log. The last
 * test swaps the built-in client for a node-opcua process that runs several sessions at once.
 */
#include "OpcUACertificateTrust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OpcUASecurityPolicy.h"
#include "OpcUAServer.h"
#include "OpcUAServerHarness.h"
#include "OpcUATestClient.h"
#include "ZVTestCertificate.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestPamAccount.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Policy = OpcUASecurityPolicy;

namespace {

// Complete 32-bit status codes as they travel on the wire, with the top two bits 10 marking them
// as bad. They can be compared directly with the code of an ERR reply or with a service result.
constexpr uint32_t kBadCertificateInvalid = 0x80120000;
constexpr uint32_t kBadSecurityChecksFailed = 0x80130000;
constexpr uint32_t kBadCertificateUriInvalid = 0x80170000;
constexpr uint32_t kBadIdentityTokenInvalid = 0x80200000;
constexpr uint32_t kBadNonceInvalid = 0x80240000;
constexpr uint32_t kBadApplicationSignatureInvalid = 0x80580000;
std::string const kPolicyPrefix = "http://opcfoundation.org/UA/SecurityPolicy#";
// Has to agree in two places: in the client's certificate and in the CreateSession request. The
// server refuses a session where they differ.
std::string const kClientUri = "urn:127.0.0.1:secure-test-client";

// Copies by range and not through a C string, so zero bytes inside certificates, nonces and
// signatures are kept.
std::string Bytes(OpcUAByteString const& b)
{
    return std::string(b.GetBytes().begin(), b.GetBytes().end());
}

OpcUAByteString ByteString(std::string const& s)
{
    return OpcUAByteString(std::vector<uint8_t>(s.begin(), s.end()));
}

// A file that can't be opened gives an empty string, not an error, so a missing certificate shows
// up as a failed comparison with its DER bytes.
std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server under test with its certificate folders.
struct SecureHarness : OpcUAServerHarness {
    // The extra strings are the server's arguments, such as -opcuaweak. Authentication is off
    // unless asked for, and only the PAM sessions of the last test turn it on.
    explicit SecureHarness(std::vector<std::string> extra = {}, bool authentication = false)
        : OpcUAServerHarness(std::move(extra), authentication)
    {
    }

    // The certificate as the running server presents it. The client needs it before the first
    // secure message, since it is set up with the server's key and not told it on the way.
    std::string ServerCertificate() const
    {
        OpcUAByteString certificate;
        UAServer()->GetServerPublicCertificate(certificate);
        return Bytes(certificate);
    }
    OpcUACertificateTrust const& Trust() const { return *UAServer()->GetCertificateTrust(); }
    // Puts the certificate into the trusted folder under a name of the test.
    void TrustCertificate(ZVTestCertificate const& certificate, std::string const& name = "client.der") const
    {
        // Does nothing when the folder exists already, so several certificates can be added to one
        // harness.
        std::filesystem::create_directories(Trust().GetTrustedFolder());
        // The stream is a temporary, so the file is written and closed when the statement ends and
        // is complete before a test opens its channel.
        std::ofstream(Trust().GetTrustedFolder() + "/" + name, std::ios::binary) << certificate.Der();
    }
};

// A client role of a secure policy; OpenSecure sends Hello and an Issue
// with a nonce of the policy's length (or the one given) and returns the
// server's answer to it.
struct SecureClient : OpcUATestClient {
    // Checks with EXPECT because a constructor can't return early as ASSERT would. The certificate
    // is kept by reference and must outlive the client.
    SecureClient(SecureHarness const& harness, ZVTestCertificate const& certificate,
                 std::string const& policy = "Basic256Sha256")
        : OpcUATestClient(harness.Port()), m_Certificate(certificate)
    {
        EXPECT_EQ(SetSecurityPolicy(kPolicyPrefix + policy, true, &certificate, harness.ServerCertificate()), 0u);
    }

    std::optional<Reply> OpenSecure(int nonceLength = -1)
    {
        SendHello();
        std::optional<Reply> ack = Next();
        // Anything but an acknowledgement, or no reply at all, goes back to the caller as the
        // result, so a test sees an early refusal instead of a timeout later.
        if (!ack || ack->m_Type != "ACK")
            return ack;
        OpcUAOpenSecureChannelRequest request;
        // Mode 3 is SignAndEncrypt. The lifetime below is in milliseconds, so the token lasts ten
        // minutes and no renewal falls into these short tests.
        request.m_SecurityMode = 3;
        request.m_RequestedLifetime = 600000;
        // Any negative length means the length the policy asks for; a test passes a real length to
        // get it wrong on purpose.
        request.m_ClientNonce.SetRandomBytes(nonceLength < 0 ? GetSecureChannelNonceLength()
                                                             : static_cast<unsigned>(nonceLength));
        BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
        // The type id goes in front of the body because the receiver needs it to know which
        // structure follows.
        OpcUANodeId(0, OpcUAOpenSecureChannelRequest::UABinaryEncoding).SaveUAItem(body);
        request.SaveUAItem(body);
        SendUAOPNRequest(GetNextRequestId(), {}, &body);
        return Next();
    }
    // CreateSession with the client's certificate (or another one) and a
    // nonce; the service result, the response kept.
    uint32_t Create(std::string const& applicationUri = kClientUri, unsigned nonceLength = 32,
                    std::optional<std::string> certificate = std::nullopt)
    {
        OpcUACreateSessionRequest request;
        request.m_ClientDescription.m_ApplicationUri = OpcUAString(applicationUri);
        request.m_RequestedSessionTimeout = 30000;
        request.m_ClientNonce.SetRandomBytes(nonceLength);
        // Three cases: no value sends the channel's own certificate, an empty string sends none,
        // and any other string is sent in its place.
        std::string const der = certificate.value_or(m_Certificate.Der());
        if (!der.empty())
            request.m_ClientCertificate = ByteString(der);
        // Kept for the check of the server's signature, which covers the client's certificate and
        // this nonce.
        m_ClientNonce = Bytes(request.m_ClientNonce);
        auto response = Call<OpcUACreateSessionResponse>(OpcUARequestHeader(), request);
        // A value of the test's own for "no answer", which
        // TamperedChunkClosesTheLinkAsAProtocolError looks for.
        if (!response)
            return 0xFFFFFFFF;
        // Stored whatever the service result is, so a test must check the result before it goes on
        // to Activate.
        m_Session = *response;
        return response->m_ResponseHeader.m_ServiceResult;
    }
    // ActivateSession with the signature over the server certificate and
    // the given nonce (the session's when empty).
    uint32_t Activate(OpcUAExtensionObject const& identity, std::optional<std::string> signedNonce = std::nullopt)
    {
        OpcUAActivateSessionRequest request;
        request.m_UserIdentityToken = identity;
        // Always signs with the right key. A test that passes another nonce therefore gets a
        // well-formed signature over the wrong data, not a broken one.
        EXPECT_TRUE(GenerateSignatureData(&m_Certificate, Bytes(m_Session.m_ServerCertificate),
                                          signedNonce.value_or(Bytes(m_Session.m_ServerNonce)),
                                          request.m_ClientSignature));
        OpcUARequestHeader header;
        // Ties the request to the session Create made; without a successful Create before it the
        // token is just the default.
        header.m_AuthenticationToken = m_Session.m_AuthenticationToken;
        auto response = Call<OpcUAActivateSessionResponse>(header, request);
        if (!response)
            return 0xFFFFFFFF;
        return response->m_ResponseHeader.m_ServiceResult;
    }

    // With m_FlipLastByte set, the last byte of what is written next is
    // flipped on its way to the socket.
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        // With nothing to send the flag stays set for the next write, since an empty string has no
        // last byte to flip.
        if (!m_FlipLastByte || length == 0)
            return OpcUATestClient::OpcUACpWriteSocketData(data, length, written);
        // Cleared before the write, so exactly one write is damaged and whatever follows goes out
        // unchanged.
        m_FlipLastByte = false;
        std::string bytes(static_cast<char const*>(data), length);
        // Changes a single bit, 0x41 to 0x40 for example. The length stays the same, so the chunk
        // still looks complete and only its content is wrong.
        bytes.back() = char(bytes.back() ^ 0x01);
        return OpcUATestClient::OpcUACpWriteSocketData(bytes.data(), length, written);
    }

    // A reference, so the certificate has to live longer than the client.
    ZVTestCertificate const& m_Certificate;
    std::string m_ClientNonce;
    OpcUACreateSessionResponse m_Session;
    bool m_FlipLastByte = false;
};

OpcUAExtensionObject Anonymous()
{
    OpcUATypeAnonymousIdentityToken anonymous;
    anonymous.m_PolicyId = OpcUAString("anonymous");
    return OpcUAExtensionObject(anonymous);
}

// Made on first use and then shared, so the tests don't each pay for a 2048-bit key. Nobody may
// change it.
ZVTestCertificate const& ClientCertificate()
{
    static ZVTestCertificate certificate({.bits = 2048, .uri = kClientUri, .keyIndex = 1});
    return certificate;
}

// Follows a certificate from refusal to acceptance on one running server: the refusal stores it in
// the rejected folder, and moving that file is all it takes to trust it.
TEST(OpcUASecureServer, UnknownClientCertificateIsRejectedUntilTrusted)
{
    SecureHarness harness;
    ZVTestCertificate const& client = ClientCertificate();
    // Rejected certificates are filed under their thumbprint, so the name can be worked out from
    // the certificate before the server has written it.
    std::string const stored = harness.Trust().GetRejectedFolder() + "/"
        + OpcUACertificateTrust::ThumbprintHex(client.Der()) + ".der";
    {
        SecureClient channel(harness, client);
        std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        EXPECT_EQ(reply->m_Error, kBadSecurityChecksFailed);
        // The reply carries only a general code; that trust was the reason can be seen in the log
        // alone.
        EXPECT_TRUE(harness.log.WaitFor("refused: the certificate is not trusted"));
        EXPECT_EQ(ReadFile(stored), client.Der());
    }
    // Moved to the trusted folder, it is accepted.
    std::filesystem::create_directories(harness.Trust().GetTrustedFolder());
    // The new name has nothing to do with the thumbprint, which shows that the trusted folder is
    // searched by content and not by file name. The server isn't restarted either.
    std::filesystem::rename(stored, harness.Trust().GetTrustedFolder() + "/moved.der");
    SecureClient channel(harness, client);
    std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->m_Type, "OPN");
    EXPECT_EQ(channel.GetSecurityPolicy(), unsigned(Policy::Basic256Sha256));
}

// Every certificate here lies in the trusted folder, so the refusals show that trust doesn't
// replace the checks of validity period and key usage.
TEST(OpcUASecureServer, TrustedCertificatesMustBeValidForSignatures)
{
    // Fields that a row leaves out keep their defaults, so each certificate has one fault. The
    // times are offsets from now in seconds: -7200 to -3600 is a period that began two hours ago
    // and ended one hour ago.
    struct Case {
        char const* what;
        ZVTestCertificateOptions options;
        char const* reason;
    } const cases[] = {
        {"expired", {.uri = kClientUri, .notBeforeSeconds = -7200, .notAfterSeconds = -3600, .keyIndex = 1},
         "refused: the certificate has expired"},
        {"not yet valid", {.uri = kClientUri, .notBeforeSeconds = 3600, .keyIndex = 1},
         "refused: the certificate is not yet valid"},
        {"no digitalSignature", {.uri = kClientUri, .keyUsage = "critical,keyEncipherment,dataEncipherment", .keyIndex = 1},
         "refused: the certificate's key usage does not allow digital signatures"},
    };
    SecureHarness harness;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestCertificate const certificate(c.options);
        // Each row gets a file of its own, because the harness is shared and the earlier
        // certificates stay in the folder.
        harness.TrustCertificate(certificate, std::string(c.what) + ".der");
        SecureClient channel(harness, certificate);
        std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        EXPECT_EQ(reply->m_Error, kBadSecurityChecksFailed);
        // All rows end with the same error code, so the log text is what proves that the intended
        // check refused the certificate.
        EXPECT_TRUE(harness.log.WaitFor(c.reason));
    }
}

TEST(OpcUASecureServer, AutoAcceptTrustsAndStoresNewCertificatesWithAWarning)
{
    SecureHarness harness({"-opcuaautoaccept"});
    ZVTestCertificate const& client = ClientCertificate();
    SecureClient channel(harness, client);
    std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->m_Type, "OPN");
    // Auto-accept files the certificate under the same thumbprint name as a rejected one, but in
    // the trusted folder.
    std::string const thumbprint = OpcUACertificateTrust::ThumbprintHex(client.Der());
    EXPECT_EQ(ReadFile(harness.Trust().GetTrustedFolder() + "/" + thumbprint + ".der"), client.Der());
    EXPECT_TRUE(harness.log.WaitFor("OPC UA client certificate " + thumbprint + ": the certificate was not trusted"));
    // Trusted now, the next channel opens without a new warning.
    SecureClient again(harness, client);
    reply = again.OpenSecure();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->m_Type, "OPN");
}

TEST(OpcUASecureServer, TamperedChunkClosesTheLinkAsAProtocolError)
{
    SecureHarness harness;
    harness.TrustCertificate(ClientCertificate());
    SecureClient channel(harness, ClientCertificate());
    std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
    ASSERT_TRUE(reply && reply->m_Type == "OPN");
    // Set only after the channel is open, so the handshake passes intact and the damage hits the
    // CreateSession message.
    channel.m_FlipLastByte = true;
    EXPECT_EQ(channel.Create(), 0xFFFFFFFFu); // no answer
    EXPECT_TRUE(channel.WaitForClose());
    EXPECT_TRUE(harness.log.WaitFor("Message signature verification failed"));
}

TEST(OpcUASecureServer, ShortChannelNonceIsRefused)
{
    SecureHarness harness;
    harness.TrustCertificate(ClientCertificate());
    SecureClient channel(harness, ClientCertificate());
    // The policy asks for 32 bytes. A trusted certificate and a valid signature must not make up
    // for a nonce of half that length.
    std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure(16);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->m_Type, "ERR");
    EXPECT_EQ(reply->m_Error, kBadSecurityChecksFailed);
}

TEST(OpcUASecureServer, CreateSessionChecksNonceAndCertificate)
{
    SecureHarness harness;
    harness.TrustCertificate(ClientCertificate());
    // Carries the same application URI as the channel's certificate, so the URI check can't be
    // what refuses it.
    ZVTestCertificate const other({.bits = 2048, .uri = kClientUri, .keyIndex = 2});
    struct Case {
        char const* what;
        std::string applicationUri;
        unsigned nonceLength;
        std::optional<std::string> certificate;
        uint32_t expected;
    } const cases[] = {
        {"16-byte nonce", kClientUri, 16, std::nullopt, kBadNonceInvalid},
        {"no certificate", kClientUri, 32, std::string(), kBadCertificateInvalid},
        {"another certificate than the channel's", kClientUri, 32, other.Der(), kBadSecurityChecksFailed},
        {"application URI not in the certificate", "urn:127.0.0.1:someone-else", 32, std::nullopt,
         kBadCertificateUriInvalid},
        {"good", kClientUri, 32, std::nullopt, 0},
    };
    // Every row opens its own channel, so a refusal can't influence the next row. The good row
    // comes last and shows that the same server still accepts a correct request.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SecureClient channel(harness, ClientCertificate());
        std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
        ASSERT_TRUE(reply && reply->m_Type == "OPN");
        EXPECT_EQ(channel.Create(c.applicationUri, c.nonceLength, c.certificate), c.expected);
        // Checks the other direction as well: the server proves that it holds its key by signing
        // the client's certificate and nonce. A result of 1 means the signature is valid.
        if (c.expected == 0)
            EXPECT_EQ(channel.VerifySignatureData(harness.ServerCertificate(), ClientCertificate().Der(),
                                                  channel.m_ClientNonce, channel.m_Session.m_ServerSignature),
                      1u);
    }
}

TEST(OpcUASecureServer, ActivateSessionChecksSignatureAndTokenEncryption)
{
    SecureHarness harness;
    harness.TrustCertificate(ClientCertificate());
    SecureClient channel(harness, ClientCertificate(), "Aes256_Sha256_RsaPss");
    std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
    ASSERT_TRUE(reply && reply->m_Type == "OPN");
    ASSERT_EQ(channel.Create(), 0u);
    // The right key over 32 wrong bytes in place of the server's nonce, so it is the signature
    // that fails and not the identity.
    EXPECT_EQ(channel.Activate(Anonymous(), std::string(32, 'x')), kBadApplicationSignatureInvalid);

    // A user-name token must be encrypted as the endpoint's token policy
    // says: RSA-OAEP-SHA256 on this channel. Whatever else comes is invalid
    // before any logon is tried.
    std::string const nonce = Bytes(channel.m_Session.m_ServerNonce);
    // Layout of the secret before encryption: a four-byte length, lowest byte first, then the
    // password and the server's nonce. The length counts both, 6 + 32 = 38.
    std::string const plain = std::string {char(6 + 32), 0, 0, 0} + "secret" + nonce;
    Policy::X509Ptr server = Policy::ParseCertificate(harness.ServerCertificate());
    // Both are real algorithms, used correctly and named truthfully in the token, but neither is
    // the one this channel's policy demands. That alone must be enough for a refusal.
    for (auto encryption : {Policy::RsaOaepSha1, Policy::RsaPkcs1}) {
        OpcUATypeUserNameIdentityToken token;
        token.m_PolicyId = OpcUAString("username");
        token.m_UserName = OpcUAString("root");
        std::string cipher;
        ASSERT_TRUE(Policy::Encrypt(encryption, X509_get0_pubkey(server.get()),
                                    reinterpret_cast<unsigned char const*>(plain.data()), plain.size(), cipher));
        token.m_Password = OpcUASecretByteString();
        token.m_Password.SetBytes(std::vector<uint8_t>(cipher.begin(), cipher.end()));
        token.m_EncryptionAlgorithm = OpcUAString(Policy::EncryptionAlgorithmUri(encryption));
        EXPECT_EQ(channel.Activate(OpcUAExtensionObject(token)), kBadIdentityTokenInvalid)
            << Policy::EncryptionAlgorithmUri(encryption);
    }
    // Three activations have failed by now, and this one still signs the nonce from Create. So a
    // failed attempt may neither end the session nor replace its nonce.
    EXPECT_EQ(channel.Activate(Anonymous()), 0u);
}

TEST(OpcUASecureServer, WeakPoliciesOnlyWithTheirArgument)
{
    for (bool weak : {false, true}) {
        SCOPED_TRACE(weak ? "-opcuaweak" : "no -opcuaweak");
        // The argument is read when the server starts, so each pass needs a server of its own.
        SecureHarness harness(weak ? std::vector<std::string> {"-opcuaweak"} : std::vector<std::string> {});
        harness.TrustCertificate(ClientCertificate());
        SecureClient channel(harness, ClientCertificate(), "Basic256");
        std::optional<OpcUATestClient::Reply> reply = channel.OpenSecure();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, weak ? "OPN" : "ERR");
        if (!weak)
            EXPECT_EQ(reply->m_Error, 0x80550000u); // Bad_SecurityPolicyRejected
    }
}

// node-opcua-client, its certificate trusted by the test, through a whole
// SignAndEncrypt session under every policy the server offers, renewing its
// channel (token lifetime 3 s) on the way. One node process runs all the
// sessions at once.
TEST(OpcUASecureServer, NodeOpcUaClientRunsSecureSessions)
{
    std::string why;
    std::string const package = ZVTestNodeOpcUa("the node-opcua client is not tried", why);
    if (package.empty()) {
        // An empty path has two meanings, told apart by the end of the reason: with the phrase
        // passed in above the test is skipped, with any other text it fails.
        if (why.ends_with("the node-opcua client is not tried"))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    ZVTestTempDir temp;
    ZVTestCertificate const& client = ClientCertificate();
    // The node process can't use the certificate object, so it gets certificate and key as files
    // in a folder that goes away with the test.
    ASSERT_TRUE(client.WritePem(temp.File("client.pem"), temp.File("client.key")));
    SecureHarness strict;
    SecureHarness weak({"-opcuaweak"});
    strict.TrustCertificate(client);
    weak.TrustCertificate(client);
    // As root, a PAM account logs on with a user-name token (encrypted with
    // RSA-OAEP and RSA-OAEP-SHA256) on a server that checks passwords.
    std::unique_ptr<ZVTestPamAccount> account;
    // Declared after the account, so it is destroyed first and the server is gone before the
    // account it checks against.
    std::unique_ptr<SecureHarness> users;
    if (geteuid() == 0 && ZVTestPamLibraryPresent()) {
        account = std::make_unique<ZVTestPamAccount>();
        // If the account can't be created, users stays null and the two user rows are left out
        // below.
        if (account->CreateUser()) {
            users = std::make_unique<SecureHarness>(std::vector<std::string> {}, true);
            ZVUserAuthentication& pam = users->server->GetUserAuthenticationAPI();
            // The service name has to be set before the authentication is initialised; && keeps
            // that order and skips the second step if the first fails.
            EXPECT_TRUE(pam.SetServiceName(account->m_Service.c_str()) && pam.InitialiseUserAuthentication(&users->log));
            users->TrustCertificate(client);
        }
    }
    struct Row {
        char const* policy;
        SecureHarness const* harness;
        bool revert; // Node refuses PKCS#1 v1.5 decryption without the revert flag
        bool user;
    } const rows[] = {
        {"Basic256Sha256", &strict, false, false},
        {"Aes128_Sha256_RsaOaep", &strict, false, false},
        {"Aes256_Sha256_RsaPss", &strict, false, false},
        {"Basic128Rsa15", &weak, true, false},
        {"Basic256", &weak, false, false},
        {"Basic256Sha256", users.get(), false, true},
        {"Aes256_Sha256_RsaPss", users.get(), false, true},
    };
    // Holds just the rows that are run, in the order they're passed on. The session number in the
    // script's output is an index into this list and not into rows.
    std::vector<Row> tried;
    bool revert = false;
    std::vector<std::string> sessions;
    for (Row const& row : rows) {
        if (row.harness == nullptr) {
            std::printf("user-name sessions are tried only as root with PAM\n");
            continue;
        }
        tried.push_back(row);
        revert = revert || row.revert;
        // Four arguments per session: address, policy, user and password, with "-" for the last
        // two in an anonymous session. The script depends on this grouping.
        sessions.insert(sessions.end(), {"opc.tcp://127.0.0.1:" + std::to_string(row.harness->Port()), row.policy,
                                         row.user ? account->m_User : "-", row.user ? account->m_Password : "-"});
    }
    std::vector<std::string> argv = {"env", "HOME=" + temp.Path(), "node"};
    // There is one process for all sessions, so a single row that needs the flag sets it for all.
    // It must stand before the script's path, as node hands everything after that to the script.
    if (revert)
        argv.push_back("--security-revert=CVE-2023-46809");
    argv.insert(argv.end(), {ZV_TEST_FIXTURES "/opcua-secure-client.js", package, temp.Path(), temp.File("client.pem"),
                             temp.File("client.key"), kClientUri});
    argv.insert(argv.end(), sessions.begin(), sessions.end());
    ZVTestProcess node;
    std::string error;
    ASSERT_TRUE(node.Start(argv, error)) << error;
    // Lines "<session> <step>"; node-opcua writes its warnings to standard
    // output too.
    std::vector<std::vector<std::string>> steps(tried.size());
    size_t ended = 0;
    std::string line;
    // Ends when every session has reported its end, or when ReadLine delivers no further line; the
    // limit of 60000 ms applies to each line and not to the whole run.
    while (ended < tried.size() && node.ReadLine(line, 60000)) {
        size_t const space = line.find(' ');
        // Accepts only digits followed by a space. In "0 OPEN" the space and the first non-digit
        // are both at position 1; in "Warning: x" they are at 8 and 0, so the line is dropped.
        // Without this check stoul would throw on such text.
        if (space == 0 || space == std::string::npos || line.find_first_not_of("0123456789") != space)
            continue;
        size_t const index = std::stoul(line.substr(0, space));
        std::string const step = line.substr(space + 1);
        // A warning may start with a number as well, so an index beyond the sessions is ignored
        // rather than used.
        if (index >= tried.size())
            continue;
        // Entries that end in a space match by prefix and keep what follows, such as the status
        // after READ. Other text is dropped, so a stray line can't upset the count of five steps.
        for (char const* known : {"OPEN", "SESSION", "READ ", "RENEWED ", "CLOSED", "FAILED "})
            if (step.rfind(known, 0) == 0)
                steps[index].push_back(step);
        // A session ends in one of two ways and both count, so a failed session doesn't leave the
        // loop waiting for its CLOSED.
        if (step == "CLOSED" || step.rfind("FAILED ", 0) == 0)
            ++ended;
    }
    for (size_t i = 0; i < tried.size(); ++i) {
        SCOPED_TRACE(std::string(tried[i].policy) + (tried[i].user ? " user" : ""));
        std::vector<std::string> const& seen = steps[i];
        // A session that failed usually has fewer steps, and its last one is then the FAILED line,
        // so printing it gives the reason.
        ASSERT_EQ(seen.size(), 5u) << (seen.empty() ? "no output" : seen.back());
        EXPECT_EQ(seen[0], "OPEN");
        EXPECT_EQ(seen[1], "SESSION");
        // The Read's answer came back over the channel: ServerStatus.
        EXPECT_EQ(seen[2], "READ Good");
        EXPECT_EQ(seen[3], "RENEWED 2");
        EXPECT_EQ(seen[4], "CLOSED");
    }
}

} // namespace

} // namespace ZV_TEST_FILE_ID

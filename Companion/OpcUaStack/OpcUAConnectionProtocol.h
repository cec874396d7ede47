#pragma once

// The OPC UA TCP connection layer and secure conversation of one connection,
// in the server role or the client role. The owner feeds received bytes to
// ProcessReceivedData and calls WriteData when the socket can take more; the
// protocol assembles messages from chunks, checks message sizes, channel and
// token ids and sequence numbers, and calls the owner back with complete
// Hello, OpenSecureChannel and MSG bodies. Sending builds the message headers,
// splits MSG bodies into chunks of the send buffer size and writes them
// through OpcUACpWriteSocketData; what the socket does not take stays queued
// until WriteData.
//
// Results of ProcessReceivedData, WriteData and the Send operations:
// 0 continue, 1 would block, 2 closed, 3 signature check failed, 4 general
// error (GetErrorText), 5 error to report to the partner (GetErrorCode),
// 6 CloseSecureChannel received, 7 ERR sent completely in the closing state.
//
// Received bytes are buffered only up to the size a message header
// announces, and only after that size has been checked against the receive
// buffer size: a hostile size field allocates nothing.
//
// Secure policies (OpcUASecurityPolicy.h) sign and encrypt the
// OpenSecureChannel with the two certificates' keys and every later MSG and
// CLO with keys derived from the two nonces of the token it names
// (OpcUAConnectionProtocolSecurity.cpp); a chunk that does not verify gives
// 3 and ends the connection. Only SignAndEncrypt is spoken.
#include "OpcUaStackExport.h"
#include "OpcUASecurityPolicy.h"

#include "BinaryOutputBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CBinaryInput;
class CertificateAndKey;
struct OpcUATypeSignatureData;

// The asymmetric security header of an OpenSecureChannel message.
struct OPCUA_STACK_API OpcUAAsymetricAlgorithm {
    std::string m_SecurityPolicyUri;
    std::string m_SenderCertificate;          // DER bytes; empty on None
    std::string m_ReceiverCertificateThumbprint; // empty on None
};

class OPCUA_STACK_API OpcUAConnectionProtocol {
public:
    enum UAMessageType : unsigned { HEL = 1, ACK = 2, OPN = 3, CLO = 4, MSG = 5, ERR = 6 };

    enum Result : unsigned {
        ResultContinue = 0,
        ResultWouldBlock = 1,
        ResultClosed = 2,
        ResultSignatureFailed = 3,
        ResultGeneralError = 4,
        ResultReportError = 5,
        ResultCloseReceived = 6,
        ResultErrorSent = 7,
    };

    enum SecurityPolicy : unsigned { SecurityPolicyNotSet = 0, SecurityPolicyNone = 1 };

    // What the Acknowledge of this stack announces, and the limits it holds
    // received messages to.
    static constexpr uint32_t ProtocolVersion = 0;
    static constexpr uint32_t MaxMessageSize = 16777216;
    static constexpr uint32_t MaxChunkCount = 1024;
    // A connection is closed when no complete Hello comes within this time
    // of its start, or no OpenSecureChannel within this time of the
    // Acknowledge.
    static constexpr int64_t IdleTimeoutMs = 10000;

    static constexpr char const* SecurityPolicyUriNone = "http://opcfoundation.org/UA/SecurityPolicy#None";

    // A service message to send: the request id it answers (server) or
    // carries (client) and its body (encoding id and structure).
    struct MSGToSend {
        explicit MSGToSend(uint32_t requestId) : m_RequestId(requestId) {}
        MSGToSend(uint32_t requestId, BinaryOutputBuffer&& body) : m_RequestId(requestId), m_Body(std::move(body)) {}
        uint32_t m_RequestId;
        BinaryOutputBuffer m_Body {BinaryStringLengthNotAllowed};
    };

    struct SequenceHeader {
        uint32_t m_SequenceNumber = 0;
        uint32_t m_RequestId = 0;
    };

    OpcUAConnectionProtocol(bool client, unsigned receiveBufferSize, unsigned sendBufferSize);
    virtual ~OpcUAConnectionProtocol();
    OpcUAConnectionProtocol(OpcUAConnectionProtocol const&) = delete;
    OpcUAConnectionProtocol& operator=(OpcUAConnectionProtocol const&) = delete;

    // Callbacks, in slot order. Results as above.
    // HEL, ACK and ERR (chunk F), with the body after the message header.
    virtual unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) = 0;
    // The asymmetric security header of an OpenSecureChannel, before its
    // body is read; false refuses it (the owner has sent its ERR).
    virtual bool OpcUACpReceiveOPNAlgorithm(unsigned channelId, OpcUAAsymetricAlgorithm const& algorithm);
    virtual unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) = 0;
    // A complete MSG (all its chunks); GetRxMessageSequenceHeader holds the
    // request id.
    virtual unsigned OpcUACpReceiveMSG(unsigned channelId, unsigned size, CBinaryInput& body) = 0;
    virtual void OpcUACpEnableWriteMode(bool enable) = 0;
    // 0 written (written set to the bytes taken, possibly fewer), 1 would
    // block, 2 failed.
    virtual unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) = 0;
    virtual void OpcUACpPrintLog(char const* format, va_list arguments) = 0;

    unsigned ProcessReceivedData(unsigned length, void const* bytes);
    // Writes what is still queued.
    unsigned WriteData();

    // type 1 HEL, 2 ACK or 6 ERR with its three letters; the buffer holds
    // the body.
    unsigned SendUARequest(unsigned type, char const* letters, BinaryOutputBuffer* body);
    // The OpenSecureChannel request (client) or response (server).
    unsigned SendUAOPNRequest(uint32_t requestId, OpcUAAsymetricAlgorithm const& algorithm, BinaryOutputBuffer* body);
    unsigned SendUAMSG(MSGToSend&& message);
    // The CloseSecureChannel request (client).
    unsigned SendUACLO(uint32_t requestId, BinaryOutputBuffer* body);

    // 0, or a status (Bad_SecurityPolicyRejected, Bad_CertificateInvalid)
    // with the error text. The policy takes effect with the next
    // OpenSecureChannel. The server role passes its own certificate and key
    // and the client's certificate of the OpenSecureChannel; the client role
    // its own and the server certificate it trusts: an OpenSecureChannel
    // response from any other certificate is refused. Basic128Rsa15 and
    // Basic256 only when weak policies are allowed.
    unsigned SetSecurityPolicy(std::string const& policyUri, bool allowWeakPolicies,
                               CertificateAndKey const* certificateAndKey, std::string const& senderCertificate);
    // Whether the thumbprint names this side's certificate (empty on None).
    bool CheckReceiverCertificateThumbprint(std::string const& thumbprint) const;
    // The keys of the next token, from the OpenSecureChannel's two nonces;
    // they take effect with SetCurrentTokenId. False when a nonce is shorter
    // than the policy's nonce length. Nothing to do on None.
    bool GenerateKeys(std::string const& clientNonce, std::string const& serverNonce);
    // The signature of data followed by nonce with the key, by the channel's
    // policy; empty on None.
    bool GenerateSignatureData(CertificateAndKey const* certificateAndKey, std::string const& data,
                               std::string const& nonce, OpcUATypeSignatureData& signature);
    // 1 when signature is the channel policy's signature of data followed by
    // nonce with the certificate's (DER) key, else 0; always 1 on None.
    unsigned VerifySignatureData(std::string const& certificate, std::string const& data, std::string const& nonce,
                                 OpcUATypeSignatureData const& signature);
    unsigned GetSecurityPolicy() const { return m_SecurityPolicy; }
    // The policy the next OpenSecureChannel opens with (0 until one is set).
    unsigned GetPendingSecurityPolicy() const { return m_PendingSecurityPolicy; }
    // The nonce length of the channel's policy (16 or 32; 0 on None).
    unsigned GetSecureChannelNonceLength() const;
    uint32_t GetSecurityChannelId() const { return m_ChannelId; }
    std::string const& GetPartnerPublicCertificate() const { return m_PartnerCertificate; }
    SequenceHeader const& GetRxMessageSequenceHeader() const { return m_RxSequence; }

    unsigned GetReceiveBufferSize() const { return m_ReceiveBufferSize; }
    unsigned GetSendBufferSize() const { return m_SendBufferSize; }
    void SetReceiveBufferSize(unsigned size);
    void SetSendBufferSize(unsigned size);

    // The token the owner issued (server) after an OpenSecureChannel, with
    // its revised lifetime (0: no expiry). The previous token stays valid
    // until the partner first uses this one.
    void SetCurrentTokenId(uint32_t tokenId, uint32_t revisedLifetimeMs = 0);
    uint32_t GetCurrentTokenId() const { return m_TokenId; }

    void SetClosingState(bool closing) { m_Closing = closing; }
    bool GetClosingState() const { return m_Closing; }

    // Sets the error text; returns 4.
    unsigned ReportGeneralError(char const* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t GetErrorCode() const { return m_ErrorCode; }
    void SetErrorCode(uint32_t code) { m_ErrorCode = code; }
    std::string const& GetErrorText() const { return m_ErrorText; }
    // The three letters of the last message received ("" before any).
    char const* GetLastMessageType() const { return m_LastType; }

    // The request id of the client role's last request, and the next one.
    uint32_t GetLastRequestId() const { return m_LastRequestId; }
    uint32_t GetNextRequestId() { return ++m_LastRequestId; }

    // Milliseconds of a monotonic clock; tests replace it.
    void SetClock(std::function<int64_t()> clock);
    // The server role's idle time-outs: 2 when no complete Hello came within
    // IdleTimeoutMs of the start, or no OpenSecureChannel within
    // IdleTimeoutMs of the Acknowledge; else 0.
    unsigned CheckIdleTimeout();

    bool IsClient() const { return m_Client; }

    // Client role on a new connection after the last one was lost: forgets
    // everything of the old connection (bytes half received or queued, the
    // secure channel, its token, keys and sequence numbers, a refusal) and
    // keeps the configuration (buffer sizes, the security policy with its
    // certificates) and the request-id counter.
    void ResetConnection();

protected:
    // Logs through OpcUACpPrintLog.
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

private:
    unsigned ProcessMessage(unsigned char const* message, unsigned size);
    unsigned ProcessOPN(unsigned char const* message, unsigned size);
    unsigned ProcessSymmetric(unsigned type, char chunkType, unsigned char const* message, unsigned size);
    unsigned CheckSequenceNumber(uint32_t sequenceNumber);
    unsigned CheckToken(uint32_t tokenId);
    unsigned Refuse(uint32_t code, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void NoteAcknowledge(unsigned char const* body, unsigned size);
    unsigned LearnClientToken(unsigned char const* body, unsigned size);
    void QueueMessage(char const* letters, char chunkType, std::string const& afterHeader, char const* body,
                      size_t bodyLength);
    void AppendSequenceHeader(std::string& out, uint32_t requestId);
    unsigned Flush();

    // Secure conversation (OpcUAConnectionProtocolSecurity.cpp).
    struct TokenKeys {
        uint32_t m_TokenId = 0;
        bool m_Valid = false;
        OpcUASecurityPolicy::SymmetricKeys m_Client; // protect what the client sends
        OpcUASecurityPolicy::SymmetricKeys m_Server;
        void Wipe();
    };
    bool IsSecure() const { return m_Policy != nullptr && m_SecurityPolicy > SecurityPolicyNone; }
    // The checks of a secure OpenSecureChannel's header: policy, the
    // partner's certificate and the receiver thumbprint.
    unsigned CheckSecureOPNHeader(OpcUAAsymetricAlgorithm const& algorithm);
    // Decrypts and verifies what follows the asymmetric header; plain gets
    // the sequence header and the body.
    unsigned UnprotectOPN(unsigned char const* message, unsigned size, unsigned securedOffset, std::string& plain);
    // The whole OPN message of the header part (channel id and asymmetric
    // header) and plain (sequence header and body).
    bool ProtectOPN(std::string const& headerPart, std::string const& plain, std::string& out);
    unsigned UnprotectSymmetric(unsigned char const* message, unsigned size, uint32_t tokenId, std::string& plain);
    bool ProtectSymmetric(char const* letters, char chunkType, std::string const& plain, std::string& out);
    // The largest body of one protected chunk of the send buffer size.
    size_t SecureChunkBodySize() const;
    // The secure sending token: the server keeps the previous one until the
    // client has used the new one.
    TokenKeys const& SendingKeys() const;
    unsigned RefuseChunk(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void QueueRaw(std::string const& bytes);
    void NoteClientNonce(std::string const& bytes);

    OpcUASecurityPolicy::Definition const* m_Policy = nullptr;        // the channel's, once open
    OpcUASecurityPolicy::Definition const* m_PendingPolicy = nullptr; // of the next OpenSecureChannel
    CertificateAndKey const* m_OwnCertificate = nullptr;
    std::string m_OwnCertificateDer;
    // Client role: the server certificate the owner trusts.
    std::string m_TrustedServerCertificate;
    OpcUASecurityPolicy::X509Ptr m_PartnerX509;
    TokenKeys m_PendingKeys;
    TokenKeys m_Keys;
    TokenKeys m_PreviousKeys;
    uint32_t m_PreviousTokenLifetimeMs = 0;
    int64_t m_PreviousTokenIssuedAt = 0;
    std::string m_ClientNonce; // client role: of its last OpenSecureChannel
    std::string m_RxPlain;

    bool m_Client;
    unsigned m_ReceiveBufferSize;
    unsigned m_SendBufferSize;
    unsigned m_SecurityPolicy = SecurityPolicyNotSet;
    unsigned m_PendingSecurityPolicy = SecurityPolicyNotSet;
    uint32_t m_ChannelId = 0;
    uint32_t m_TokenId = 0;
    uint32_t m_PreviousTokenId = 0;
    bool m_PreviousTokenValid = false;
    uint32_t m_TokenLifetimeMs = 0;
    int64_t m_TokenIssuedAt = 0;
    bool m_Closing = false;
    uint32_t m_ErrorCode = 0;
    std::string m_ErrorText;
    char m_LastType[4] = {0, 0, 0, 0};
    uint32_t m_LastRequestId = 0;
    uint32_t m_TxSequenceNumber = 0;
    bool m_HaveRxSequence = false;
    uint32_t m_LastRxSequenceNumber = 0;
    SequenceHeader m_RxSequence;
    std::string m_PartnerCertificate;

    // Bytes of the message being received, at most its announced size.
    std::string m_RxBuffer;
    // Body of the MSG being assembled from C chunks, its chunk count and
    // request id.
    std::string m_Assembly;
    unsigned m_AssemblyChunks = 0;
    uint32_t m_AssemblyRequestId = 0;

    // Bytes to write; m_TxSent of them are written already. An ERR in the
    // queue ends at m_ErrEnd (0: none).
    std::string m_TxQueue;
    size_t m_TxSent = 0;
    size_t m_ErrEnd = 0;
    bool m_ErrSent = false;
    // A refused message ends the connection: later bytes are not read.
    bool m_RxRefused = false;
    bool m_WriteMode = false;

    std::function<int64_t()> m_Clock;
    int64_t m_StartedAt = 0;
    int64_t m_AcknowledgedAt = -1;
    bool m_HelloDone = false;
    bool m_OpenDone = false;
};

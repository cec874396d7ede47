#pragma once

// The link protocol of the OPC UA client driver. Towards the driver kit it
// is a CommProtocol on a TCP port and a message handler; towards the OPC UA
// stack it is the client role of the connection protocol, which does
// everything between the bodies the driver's transactions build and parse
// and the socket: message headers, the secure channel with its signing and
// encryption, chunking and reassembly.
//
// Sending: the transaction puts a request body in a frame and says by send
// hint 0 what it is: 0 Hello, 1 OpenSecureChannel, 2 a service message (any
// other value sends nothing). The stack writes the resulting messages through
// OpcUACpWriteSocketData, one frame per call; the frames queue here and go to
// the port one at a time, the next one when the port completes the last.
//
// Receiving: the port's bytes go to the stack; each complete message reaches
// the handler as a frame over its body with receive hint 0 = 3 for an
// OpenSecureChannel response, 5 for a service response and the stack's
// message type otherwise (2 Acknowledge, 6 ERR). The frame reads the stack's
// stream in place and is valid only during ProcessRxMessage. There is no
// message filter: responses answer requests.
//
// A lost link drops the queued frames and the stack's connection, so that
// the next connection starts again with a Hello. Requests in flight are
// failed by the driver's own time-outs.
#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"
#include "OpcUAConnectionProtocolClient.h"

#include "BinaryOutputBuffer.h"

#include <cstdarg>
#include <list>
#include <string>

class CBinaryInput;

class COMMPROTOCOLS_API CommProtocolOpcUAClient : public CommProtocol, public OpcUAConnectionProtocolClient {
public:
    // Receive and send buffer size of the stack's connection.
    static constexpr unsigned int ConnectionBufferSize = 65536;

    // Send hint 0.
    enum SendKind : int { SendHello = 0, SendOpenSecureChannel = 1, SendServiceMessage = 2 };
    // Receive hint 0 of the two secure-channel answers; other messages carry
    // the stack's message type.
    enum ReceiveKind : int { ReceivedOpenSecureChannel = 3, ReceivedServiceMessage = 5 };

    CommProtocolOpcUAClient(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);
    ~CommProtocolOpcUAClient() override;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // True when the stack took the bytes (its result 0).
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    void IOLinkFailed() override;
    // The stack keeps no timer here.
    void ProcessCommProtocolTimeout() override;

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override;
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) override;
    unsigned OpcUACpReceiveMSG(unsigned channelId, unsigned size, CBinaryInput& body) override;
    // Frames queue here without limit, so the stack never has to wait.
    void OpcUACpEnableWriteMode(bool enable) override;
    // Queues one frame of the bytes; all of them are taken.
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override;
    void OpcUACpPrintLog(char const* format, va_list arguments) override __attribute__((format(printf, 2, 0)));

    // Frames waiting, the one being sent included.
    size_t GetQueuedFrameCount() const { return m_SendQueue.size(); }
    bool IsSending() const { return m_bSending; }

private:
    // Hands the stack's stream over a received body to the handler.
    unsigned ForwardBody(int kind, CBinaryInput& body);
    void LogSendFailure(char const* what, unsigned result);

    // The body of a Hello or OpenSecureChannel on its way to the stack.
    BinaryOutputBuffer m_RequestBody {BinaryStringLengthNotAllowed};
    // The asymmetric header of an OpenSecureChannel: the stack fills in the
    // policy, certificate and thumbprint of the policy it was given.
    OpcUAAsymetricAlgorithm m_Algorithm;
    // Oldest first; the front is being sent while m_bSending is set. Sent
    // frames wait in m_SpareFrames for reuse, so that a steady exchange
    // allocates no frames.
    std::list<IOTxFrameBuffer> m_SendQueue;
    std::list<IOTxFrameBuffer> m_SpareFrames;
    bool m_bSending = false;
    std::string const m_LogName {"OpcUA"};
};

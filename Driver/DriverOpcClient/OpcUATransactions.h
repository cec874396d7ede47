#pragma once

// The transactions of the OPC UA connection: the Hello, the
// OpenSecureChannel and every service message. Each carries one request of
// the stack's message objects over CommProtocolOpcUAClient, which says by
// send hint 0 what the frame holds (0 Hello, 1 OpenSecureChannel, 2 service
// message) and by receive hint 0 what came back (2 Acknowledge, 3
// OpenSecureChannel, 5 service response, 6 ERR).
#include "ChannelTrans.h"
#include "OpcUAHelloMessages.h"
#include "OpcUAMessage.h"

#include <cstdint>
#include <memory>
#include <string>

class TaskQueueReqTagGetPropertyEnum;

namespace OpcUATransHints {
// Send hint 0.
constexpr int SendHello = 0;
constexpr int SendOpenSecureChannel = 1;
constexpr int SendMessage = 2;
// Receive hint 0.
constexpr int ReceivedAcknowledge = 2;
constexpr int ReceivedOpenSecureChannel = 3;
constexpr int ReceivedMessage = 5;
constexpr int ReceivedError = 6;
} // namespace OpcUATransHints

// Hello, answered by an Acknowledge (or an ERR, which fails it with its
// status).
class OpcUATransHello : public CChannelTrans {
public:
    OpcUATransHello(TransactionHost& host, TagIdentification const& tag, uint32_t receiveBufferSize,
                    uint32_t sendBufferSize, std::string const& endpointUrl);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    OpcUAHelloRequest const& GetHelloRequest() const { return m_Request; }
    OpcUAHelloResponse const& GetHelloResponse() const { return m_Response; }

private:
    OpcUAHelloRequest m_Request;
    OpcUAHelloResponse m_Response;
};

// A request of the stack's message objects with the session's
// authentication token; the reply decodes into the message's response, and
// a response whose service result is bad fails the transaction with it.
class OpcUATransMessageBase : public ChannelTransAssociatedWithTaskQueueReq {
public:
    OpcUATransMessageBase(TransactionHost& host, TagIdentification const& tag, std::unique_ptr<OpcUAMessage> message,
                          OpcUANodeId const& authenticationToken, TaskQueueReq* request, int sendHint,
                          int expectedReply);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    OpcUAMessage& GetUAMessage() { return *m_pMessage; }
    OpcUAMessage const& GetUAMessage() const { return *m_pMessage; }
    OpcUAType& GetUARequest() { return m_pMessage->GetRequest(); }
    OpcUANodeId const& GetAuthenticationToken() const { return m_AuthenticationToken; }
    // Hands the message over (to be sent again), leaving a new, empty one
    // of the same service in its place.
    std::unique_ptr<OpcUAMessage> TakeUAMessage();

private:
    std::unique_ptr<OpcUAMessage> m_pMessage;
    OpcUANodeId m_AuthenticationToken;
    int m_SendHint;
    int m_ExpectedReply;
};

class OpcUATransOpenSecureChannel : public OpcUATransMessageBase {
public:
    OpcUATransOpenSecureChannel(TransactionHost& host, TagIdentification const& tag,
                                std::unique_ptr<OpcUAMessageOpenSecureChannel> message,
                                OpcUANodeId const& authenticationToken, TaskQueueReq* request = nullptr);

    OpcUAMessageOpenSecureChannel& GetOpenSecureChannelMessage()
    {
        return static_cast<OpcUAMessageOpenSecureChannel&>(GetUAMessage());
    }
    bool IsRenewal() const;
};

class OpcUATransMessage : public OpcUATransMessageBase {
public:
    OpcUATransMessage(TransactionHost& host, TagIdentification const& tag, std::unique_ptr<OpcUAMessage> message,
                      OpcUANodeId const& authenticationToken, TaskQueueReq* request = nullptr);
    // A browse request still held fails with the transaction's code.
    ~OpcUATransMessage() override;

    // A Write whose results refuse a value fails with the first refusal's
    // status before its command completes.
    void CompleteTransaction() override;
    // A Write is never sent again: a server that got it but answered late
    // (a frozen device) would apply each copy. Once sent, a Write without
    // a reply ends with TagCompletionOutcomeUnknown, as the server may
    // still carry it out; other requests are sent again as the channel's
    // retries say.
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;
    // A service response whose request handle is not this request's is a
    // late answer to an earlier request (one that timed out): it is
    // dropped, not taken for this request's answer.
    bool IsReplyToRequest(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame) override;

    // The editor's request a browse or browse-name read answers. The
    // transaction holds a reference; whoever takes it completes it (a
    // browse may go on with further transactions).
    void SetPropertyEnumRequest(TaskQueueReqTagGetPropertyEnum* request);
    TaskQueueReqTagGetPropertyEnum* TakePropertyEnumRequest();
    bool HasPropertyEnumRequest() const { return m_pPropertyEnum != nullptr; }
    // A browse up the tree towards the root folder (a path request).
    void SetBrowsePath(bool path) { m_bBrowsePath = path; }
    bool IsBrowsePath() const { return m_bBrowsePath; }
    // How many BrowseNext requests of one browse came before this one.
    void SetBrowseRound(unsigned round) { m_BrowseRound = round; }
    unsigned GetBrowseRound() const { return m_BrowseRound; }

private:
    TaskQueueReqTagGetPropertyEnum* m_pPropertyEnum = nullptr;
    bool m_bBrowsePath = false;
    unsigned m_BrowseRound = 0;
    bool m_bSent = false;
};

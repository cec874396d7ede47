/*
 * Turns OPC UA requests into frames and matches, decodes and judges the replies, one transaction
 * object per request. BuildRequestFrame encodes the request body and sets hint 0 to the kind of
 * message; ProcessReplyFrame reads hint 0 of the received frame first, because the body alone does
 * not tell an error from an answer. Hello has its own request and response structures, while the
 * other transactions share a base that owns an OpcUAMessage holding both request and response.
 * Service messages add rules of their own: a reply is matched by request handle, a write is judged
 * by its per-node results, and an attached browse request is completed at the latest by the
 * destructor.
 */
#include "OpcUATransactions.h"

#include "DeviceErrorOpcUAStatusCode.h"
#include "DriverKitModule.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OpcUAStatusCodes.h"
#include "TaskQueueReq.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "TextOutput.h"

#include <algorithm>
#include <string>

namespace {

// The indent of printed requests and responses in the driver log.
constexpr unsigned OpcUATransPrintIndent = 9;

// The received frame's bytes.
bool OpcUATransFrameBytes(IORxFrame const& frame, std::string& bytes)
{
    // An EOFException from the frame becomes false, so the callers fail their transaction with a
    // format error instead of letting the exception escape. An empty frame is no failure here: it
    // gives an empty string and true, and the decoding that follows has to deal with it.
    try {
        bytes.resize(frame.GetLength());
        if (!bytes.empty())
            frame.GetBytes(0, frame.GetLength(), reinterpret_cast<unsigned char*>(bytes.data()));
        return true;
    } catch (CBinaryInput::EOFException const&) {
        return false;
    }
}

void OpcUATransPutBuffer(BinaryOutputBuffer const& buffer, IOTxFrameBuffer& frame)
{
    buffer.BeginRead();
    unsigned char const* data = nullptr;
    unsigned length = 0;
    // Each pass borrows one contiguous piece of the buffer and copies it to the frame. ReadAdvance
    // then steps over that piece, which is what lets the loop move on and end.
    while (buffer.ReadNoCopy(data, length)) {
        frame.PutBytes(data, length);
        buffer.ReadAdvance(length);
    }
}

// Collects printed text into lines for the log.
class OpcUATransLogText : public CTextOutput {
public:
    // Encodes the code point as UTF-8 in one to four bytes. The shifts bind tighter than & and |,
    // so no more brackets are needed. For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    bool WriteCodePoint(int cp) override
    {
        if (cp < 0x80) {
            m_Text += char(cp);
        } else if (cp < 0x800) {
            m_Text += char(0xC0 | cp >> 6);
            m_Text += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            m_Text += char(0xE0 | cp >> 12);
            m_Text += char(0x80 | (cp >> 6 & 0x3F));
            m_Text += char(0x80 | (cp & 0x3F));
        } else {
            m_Text += char(0xF0 | cp >> 18);
            m_Text += char(0x80 | (cp >> 12 & 0x3F));
            m_Text += char(0x80 | (cp >> 6 & 0x3F));
            m_Text += char(0x80 | (cp & 0x3F));
        }
        return true;
    }
    std::string const& GetText() const { return m_Text; }

private:
    std::string m_Text;
};

// The print callback runs only when verbose transaction logging is on, so the message is not
// formatted for nothing. Its text is logged line by line below a heading with the transaction's
// name.
template <class Print>
void OpcUATransPrint(CChannelTrans& transaction, char const* what, Print print)
{
    if (!transaction.IsDriverLogLevelVerbose(DriverLogTransactions))
        return;
    OpcUATransLogText out;
    print(out);
    std::string const indent(OpcUATransPrintIndent, ' ');
    transaction.TransactionPrintLog(DriverLogTransactions, "%s %s", what, transaction.GetTransactionName().c_str());
    size_t start = 0;
    std::string const& text = out.GetText();
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline; end is then the text's size, and start = end + 1 ends
        // the loop. "a\nb" gives the lines "a" and "b", and a closing newline adds no empty line.
        if (end == std::string::npos)
            end = text.size();
        transaction.TransactionPrintLog(DriverLogTransactions, "%s%.*s", indent.c_str(), int(end - start),
                                        text.c_str() + start);
        start = end + 1;
    }
}

// The status of an ERR body: its first 32-bit little-endian word.
void OpcUATransFailWithError(CChannelTrans& transaction, std::string const& bytes)
{
    // Fewer than four bytes cannot hold a status, so the length itself is reported as the failure.
    if (bytes.size() < 4) {
        transaction.FailTransactionBecauseOfInvalidReplyLength(static_cast<unsigned>(bytes.size()), 4);
        return;
    }
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    // Built byte by byte, so the result does not depend on the host's byte order; the casts keep
    // the top byte from being shifted into the sign bit of an int. The bytes 00 00 0A 80 give
    // 0x800A0000. Whatever follows the first four bytes is ignored.
    uint32_t const status = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    transaction.FailTransactionBecauseOfDeviceError(DeviceErrorOpcUAStatusCode(status));
}

} // namespace

OpcUATransHello::OpcUATransHello(TransactionHost& host, TagIdentification const& tag, uint32_t receiveBufferSize,
                                 uint32_t sendBufferSize, std::string const& endpointUrl)
    : CChannelTrans(host, tag, 1)
{
    SetTransactionName("Hello");
    m_Request.m_ReceiveBufferSize = receiveBufferSize;
    m_Request.m_SendBufferSize = sendBufferSize;
    m_Request.m_EndpointUrl = endpointUrl;
}

void OpcUATransHello::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
    m_Request.SaveUAItem(body);
    OpcUATransPutBuffer(body, frame);
    // The frame holds only the encoded body, so the kind of message travels beside it as a hint.
    hints.SetIntValue(0, OpcUATransHints::SendHello);
}

// Returns true on every path, since one frame decides a Hello: either an outcome is set as
// failure, or m_Response holds the decoded Acknowledge and the transaction succeeds.
bool OpcUATransHello::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                        unsigned int& consumed)
{
    // The whole frame counts as used even when it is refused, so none of its bytes are left over
    // for a later reply.
    consumed = frame.GetLength();
    std::string bytes;
    if (!OpcUATransFrameBytes(frame, bytes)) {
        FailTransactionBecauseOfReplyFormatError("The Acknowledge could not be read");
        return true;
    }
    int const kind = hints.GetIntValue(0);
    // Checked before the test for an Acknowledge, so that the server's own status is reported and
    // not merely an unexpected message type.
    if (kind == OpcUATransHints::ReceivedError) {
        OpcUATransFailWithError(*this, bytes);
        return true;
    }
    if (kind != OpcUATransHints::ReceivedAcknowledge) {
        FailTransactionBecauseOfReplyFormatError("Message type %d received instead of an Acknowledge", kind);
        return true;
    }
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    if (!m_Response.LoadHelloResponse(in)) {
        FailTransactionBecauseOfReplyFormatError("The Acknowledge could not be decoded");
        return true;
    }
    SetCompletionCodeSuccess();
    return true;
}

// Takes over the message, which then lives as long as the transaction unless TakeUAMessage hands
// it out. The send hint and the expected reply kind are what set the derived transactions apart
// during the exchange.
OpcUATransMessageBase::OpcUATransMessageBase(TransactionHost& host, TagIdentification const& tag,
                                             std::unique_ptr<OpcUAMessage> message,
                                             OpcUANodeId const& authenticationToken, TaskQueueReq* request,
                                             int sendHint, int expectedReply)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 1, request), m_pMessage(std::move(message)),
      m_AuthenticationToken(authenticationToken), m_SendHint(sendHint), m_ExpectedReply(expectedReply)
{
}

void OpcUATransMessageBase::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The header must be filled in before the message is printed and encoded, as both use it. It
    // is done here and not in the constructor, so the request number is the one valid when the
    // frame is built.
    m_pMessage->ConfigureRequestHeader(m_AuthenticationToken, GetRequestNumber());
    OpcUATransPrint(*this, "Request", [this](CTextOutput& out) { m_pMessage->PrintRequest(out); });
    BinaryOutputBuffer body(BinaryStringLengthNotAllowed);
    m_pMessage->SaveEncodedMessageObjectRequest(body);
    OpcUATransPutBuffer(body, frame);
    // An OpenSecureChannel request carries the client's nonce.
    body.SecureClearBuffer();
    hints.SetIntValue(0, m_SendHint);
}

std::unique_ptr<OpcUAMessage> OpcUATransMessageBase::TakeUAMessage()
{
    // A new message of the same type takes the place of the one handed out, so later calls of
    // GetUAMessage still find an object of the right class. Request and response data go with the
    // returned message; a second call yields only the replacement.
    std::unique_ptr<OpcUAMessage> message = OpcUAMessage::CreateMessage(m_pMessage->GetRequestEncodingId());
    m_pMessage.swap(message);
    return message;
}

bool OpcUATransMessageBase::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                              unsigned int& consumed)
{
    consumed = frame.GetLength();
    std::string bytes;
    if (!OpcUATransFrameBytes(frame, bytes)) {
        FailTransactionBecauseOfReplyFormatError("The response could not be read");
        return true;
    }
    int const kind = hints.GetIntValue(0);
    if (kind == OpcUATransHints::ReceivedError) {
        OpcUATransFailWithError(*this, bytes);
        return true;
    }
    // Must come before decoding: the derived class fixes the one kind it accepts, and the body of
    // another kind would be read with the wrong layout.
    if (kind != m_ExpectedReply) {
        FailTransactionBecauseOfReplyFormatError("Message type %d received instead of %d", kind, m_ExpectedReply);
        return true;
    }
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    // A status from decoding means the reply could not be understood, so it is completed as a
    // format error. The service result further down is different: there the reply was readable and
    // the server reports that the service failed.
    if (uint32_t const status = m_pMessage->LoadEncodedMessageObjectResponse(in); status != 0) {
        FailTransactionBecauseOfDeviceError(TagCompletionReplyFormatError, DeviceErrorOpcUAStatusCode(status));
        return true;
    }
    // Printed before the service result is judged, so a response that carries a failure shows up
    // in the log too.
    OpcUATransPrint(*this, "Response", [this](CTextOutput& out) { m_pMessage->PrintResponse(out); });
    uint32_t const result = m_pMessage->GetResponseHeader()->m_ServiceResult;
    if (result != 0)
        FailTransactionBecauseOfDeviceError(DeviceErrorOpcUAStatusCode(result));
    else
        SetCompletionCodeSuccess();
    return true;
}

OpcUATransOpenSecureChannel::OpcUATransOpenSecureChannel(TransactionHost& host, TagIdentification const& tag,
                                                         std::unique_ptr<OpcUAMessageOpenSecureChannel> message,
                                                         OpcUANodeId const& authenticationToken,
                                                         TaskQueueReq* request)
    : OpcUATransMessageBase(host, tag, std::move(message), authenticationToken, request,
                            OpcUATransHints::SendOpenSecureChannel, OpcUATransHints::ReceivedOpenSecureChannel)
{
    SetTransactionName("Open Secure Channel");
}

bool OpcUATransOpenSecureChannel::IsRenewal() const
{
    // The cast holds because the constructor accepts only an open-secure-channel message and
    // TakeUAMessage replaces it with one of the same type. Request type 1 is Renew, 0 is Issue.
    // After TakeUAMessage the answer describes the replacement, not the request that was sent.
    return static_cast<OpcUAMessageOpenSecureChannel const&>(GetUAMessage()).Req().m_RequestType == 1;
}

OpcUATransMessage::OpcUATransMessage(TransactionHost& host, TagIdentification const& tag,
                                     std::unique_ptr<OpcUAMessage> message, OpcUANodeId const& authenticationToken,
                                     TaskQueueReq* request)
    : OpcUATransMessageBase(host, tag, std::move(message), authenticationToken, request,
                            OpcUATransHints::SendMessage, OpcUATransHints::ReceivedMessage)
{
    SetTransactionName(GetUAMessage().GetName());
}

OpcUATransMessage::~OpcUATransMessage()
{
    // A browse request still attached here was not taken by a completion handler, so it is
    // completed now and its requester does not wait forever. Even a successful transaction ends it
    // as failed, because nobody delivered the result. Release comes last, as it gives up the
    // reference that keeps the request usable.
    if (TaskQueueReqTagGetPropertyEnum* request = TakePropertyEnumRequest()) {
        if (!GetErrorText().empty())
            request->LogError(g_DriverKitModule, DK_MSG_TRANSACTION_FAILED, request->GetTagFullName().c_str(),
                              GetErrorText().c_str());
        request->Complete(IsSuccess() ? TagCompletionFailed : GetCompletionCode());
        request->Release();
    }
}

void OpcUATransMessage::CompleteTransaction()
{
    // A Write can succeed as a service while single nodes were refused, so the results are checked
    // one by one. With results 0 and 0x80740000 the transaction fails with the second; only the
    // first non-zero status is reported. This has to happen before the base completes the
    // transaction, so that it completes with the corrected outcome.
    if (IsSuccess() && GetUAMessage().GetRequestEncodingId() == OpcUAWriteRequest::UABinaryEncoding) {
        OpcUAWriteResponse const* response = static_cast<OpcUAMessageWrite&>(GetUAMessage()).Resp();
        if (response != nullptr) {
            // The request ends with what the server's refusal says (a type
            // mismatch, a value out of range), not as a generic device error.
            for (uint32_t const status : response->m_Results) {
                if (status != 0) {
                    FailTransactionBecauseOfDeviceError(OpcUAStatusCompletionCode(status),
                                                        DeviceErrorOpcUAStatusCode(status));
                    break;
                }
            }
        }
    }
    OpcUATransMessageBase::CompleteTransaction();
}

void OpcUATransMessage::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The frame goes to the link as soon as it is built.
    OpcUATransMessageBase::BuildRequestFrame(step, frame, hints);
    // Set only after the build has returned; ProcessReplyFailure uses it to tell a write that may
    // have reached the server from one that was never built.
    m_bSent = true;
}

bool OpcUATransMessage::ProcessReplyFailure(unsigned int step, int reason)
{
    // A request that is not a write, or a write not yet sent, takes the base's normal failure
    // handling. A write that was sent ends here with an unknown outcome, because neither success
    // nor failure can be claimed for it.
    if (!m_bSent || GetUAMessage().GetRequestEncodingId() != OpcUAWriteRequest::UABinaryEncoding)
        return OpcUATransMessageBase::ProcessReplyFailure(step, reason);
    FailTransaction(TagCompletionOutcomeUnknown,
                    reason == 2 ? "No response to the write: the OPC UA Server may still apply it"
                                : "The link failed after the write was sent: the OPC UA Server may have applied it");
    return true;
}

bool OpcUATransMessage::IsReplyToRequest(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame)
{
    if (hints.GetIntValue(0) != OpcUATransHints::ReceivedMessage)
        return true;   // an error or a wrong kind fails the request
    // The response's encoding id, then its header: time stamp and request
    // handle. A numeric node id takes at most 7 bytes.
    unsigned char head[7 + 8 + 4];
    // The 19 bytes are the longest case. With a four-byte node id the time stamp starts at offset
    // 4 and the handle at 12, so the id is decoded rather than skipped by a fixed size. A shorter
    // frame is read only as far as it goes.
    unsigned int const length = std::min<unsigned int>(frame.GetLength(), sizeof head);
    try {
        frame.GetBytes(0, length, head);
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, head, length);
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        unsigned int timestamp[2] = {};
        unsigned int handle = 0;
        in >> timestamp[0] >> timestamp[1] >> handle;
        // A different handle means the response belongs to another request, such as a late answer
        // to one already given up, and must not complete this one.
        return handle == GetUAMessage().GetRequestHeader().m_RequestHandle;
    } catch (...) {
        return true;   // too short or no node id: the request fails on it
    }
}

void OpcUATransMessage::SetPropertyEnumRequest(TaskQueueReqTagGetPropertyEnum* request)
{
    // The new reference is taken before the old one is released, so setting the same request again
    // cannot destroy it in between. Null just detaches the current request.
    if (request != nullptr) {
        request->AddRef();
        request->SetAssociated(true);
    }
    if (m_pPropertyEnum != nullptr)
        m_pPropertyEnum->Release();
    m_pPropertyEnum = request;
}

// The reference passes to the caller, who must complete and release the request. Clearing the
// member keeps the destructor from completing it a second time; a further call returns null.
TaskQueueReqTagGetPropertyEnum* OpcUATransMessage::TakePropertyEnumRequest()
{
    TaskQueueReqTagGetPropertyEnum* request = m_pPropertyEnum;
    m_pPropertyEnum = nullptr;
    return request;
}

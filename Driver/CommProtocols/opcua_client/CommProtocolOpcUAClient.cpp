/*
 * Couples a byte-stream port and a message handler to an OPC UA client stack: requests go down as
 * bodies, received bodies come up as frames. SendDataMessage passes a body to the stack, which
 * calls back into OpcUACpWriteSocketData with finished bytes; those queue until IOSendDataComplete
 * releases the next frame. IOReceiveData feeds the stack, whose three receive callbacks meet in
 * ForwardBody. The send queue and m_bSending are shared by the write, completion and link-failure
 * paths and must change together: while m_bSending is false the queue is empty.
 */
#include "CommProtocolOpcUAClient.h"

#include "CommMessageHandler.h"
#include "FullDuplexIO.h"
#include "IORxFrameOnBinaryInput.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <algorithm>
#include <utility>

namespace {

// Sent frames kept for reuse; a burst beyond this many frees the rest.
constexpr size_t MaxSpareFrames = 8;

// Appends the frame's bytes, a block at a time.
void AppendFrameBytes(IOTxFrameBuffer const& frame, BinaryOutputBuffer& out)
{
    unsigned int const length = frame.GetLength();
    unsigned int index = 0;
    // The last block may be short: if blocks held 256 bytes, a 600-byte frame would go out as 256,
    // 256 and 88. An empty frame appends nothing.
    for (unsigned int offset = 0; offset < length; offset += IOTxFrameBuffer::BlockSize, ++index) {
        unsigned int const count = std::min(IOTxFrameBuffer::BlockSize, length - offset);
        unsigned char const* block = frame.GetBuffer(index);
        if (block != nullptr)
            out.Write(block, count);
        else
            frame.CopyDataToDataSink(offset, count, &out); // throws as the frame does for a missing block
    }
}

} // namespace

CommProtocolOpcUAClient::CommProtocolOpcUAClient(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                 std::string const& name, bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), OpcUAConnectionProtocolClient(ConnectionBufferSize)
{
}

CommProtocolOpcUAClient::~CommProtocolOpcUAClient()
{
    // The bodies of OpenSecureChannel requests carry the client's nonce.
    m_RequestBody.SecureClearBuffer();
}

void CommProtocolOpcUAClient::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    // Each case sends before it returns, so m_RequestBody can serve both Hello and
    // OpenSecureChannel; the clear at the start of each keeps the previous body out of the next.
    switch (hints.GetIntValue(0)) {
    case SendHello:
        m_RequestBody.Clear();
        AppendFrameBytes(frame, m_RequestBody);
        LogSendFailure("Hello", SendUARequest(HEL, "HEL", &m_RequestBody));
        break;
    case SendOpenSecureChannel: {
        m_RequestBody.SecureClearBuffer();
        AppendFrameBytes(frame, m_RequestBody);
        uint32_t const requestId = GetNextRequestId();
        LogSendFailure("OpenSecureChannel", SendUAOPNRequest(requestId, m_Algorithm, &m_RequestBody));
        // Wiped as soon as the stack has returned, so the nonce does not stay in this buffer until
        // the next request or the destructor.
        m_RequestBody.SecureClearBuffer();
        break;
    }
    case SendServiceMessage: {
        // A service message owns its body and is moved into the stack, so it does not share
        // m_RequestBody with the other two kinds.
        MSGToSend message(GetNextRequestId());
        AppendFrameBytes(frame, message.m_Body);
        LogSendFailure("service message", SendUAMSG(std::move(message)));
        break;
    }
    default:
        break;
    }
}

// A send the stack could not make is logged here: the stack only keeps its
// text. The transaction waiting for the answer ends by its time-out.
void CommProtocolOpcUAClient::LogSendFailure(char const* what, unsigned result)
{
    if (result == ResultContinue)
        return;
    if (result == ResultGeneralError)
        CommProtocol::PrintLog("*** %s not sent: %s", what, GetErrorText().c_str());
    else
        CommProtocol::PrintLog("*** %s not sent: result %u", what, result);
}

bool CommProtocolOpcUAClient::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    // Stack callbacks run inside this call, so the handler may already have received messages when
    // the result comes back.
    return ProcessReceivedData(count, bytes) == ResultContinue;
}

void CommProtocolOpcUAClient::IOSendDataComplete()
{
    // Only the completion of the frame this protocol handed to the port
    // moves the queue on.
    if (!m_bSending)
        return;
    m_bSending = false;
    if (m_SendQueue.empty())
        return;
    // Splicing moves the list node itself, so the frame is neither copied nor reallocated. With
    // eight spares already kept, the sent frame is freed instead.
    if (m_SpareFrames.size() < MaxSpareFrames)
        m_SpareFrames.splice(m_SpareFrames.end(), m_SendQueue, m_SendQueue.begin());
    else
        m_SendQueue.pop_front();
    if (!m_SendQueue.empty()) {
        // Set before SendData, so a completion reported from within that call is not ignored.
        m_bSending = true;
        GetIO()->SendData(&m_SendQueue.front());
    }
}

void CommProtocolOpcUAClient::IOLinkFailed()
{
    // Frames still queued belong to the old connection. Clearing m_bSending with them lets the
    // first write of the next connection start the port again.
    m_SendQueue.clear();
    m_bSending = false;
    // The secure channel ended with its connection; the next connection
    // starts again with a Hello.
    ResetConnection();
}

void CommProtocolOpcUAClient::ProcessCommProtocolTimeout()
{
}

unsigned CommProtocolOpcUAClient::OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned,
                                                                          CBinaryInput& body)
{
    return ForwardBody(static_cast<int>(type), body);
}

unsigned CommProtocolOpcUAClient::OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput& body)
{
    return ForwardBody(ReceivedOpenSecureChannel, body);
}

unsigned CommProtocolOpcUAClient::OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body)
{
    return ForwardBody(ReceivedServiceMessage, body);
}

unsigned CommProtocolOpcUAClient::ForwardBody(int kind, CBinaryInput& body)
{
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    // The hints object is reused for each message, so values left from the previous one are
    // cleared before the kind is set.
    hints.ResetHints();
    hints.SetIntValue(0, kind);
    IORxFrameOnBinaryInput const frame(&body);
    GetMessageHandler()->ProcessRxMessage(hints, frame);
    return ResultContinue;
}

void CommProtocolOpcUAClient::OpcUACpEnableWriteMode(bool)
{
}

unsigned CommProtocolOpcUAClient::OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written)
{
    // The queue is a list because the port is given the address of its front frame; appending
    // further frames leaves that address valid.
    if (m_SpareFrames.empty())
        m_SendQueue.emplace_back();
    else
        m_SendQueue.splice(m_SendQueue.end(), m_SpareFrames, m_SpareFrames.begin());
    IOTxFrameBuffer& frame = m_SendQueue.back();
    // A frame from m_SpareFrames still holds the bytes of its last use.
    frame.ResetTxFrame();
    frame.PutBytes(static_cast<unsigned char const*>(data), length);
    written = length;
    // With nothing being sent the queue was empty, so its front is the frame just added. Otherwise
    // IOSendDataComplete gets to it in order.
    if (!m_bSending) {
        m_bSending = true;
        GetIO()->SendData(&m_SendQueue.front());
    }
    return 0;
}

void CommProtocolOpcUAClient::OpcUACpPrintLog(char const* format, va_list arguments)
{
    GetMessageHandler()->LogCommProtocolVA(m_LogName, format, arguments);
}

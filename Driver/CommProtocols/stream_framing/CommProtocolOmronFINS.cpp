// FINS replies matched to the last request.
#include "CommProtocolOmronFINS.h"

#include "IOTxFrameBuffer.h"

namespace {
// A reply holds the header, the command code and the end code.
constexpr unsigned int ShortestReply = 14;
} // namespace

CommProtocolOmronFINS::CommProtocolOmronFINS(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                             bool verbose)
    : CommProtocol(io, handler, 0, name, verbose)
{
}

void CommProtocolOmronFINS::SetRequestInformationFromFINSRequest(IOTxFrameBuffer const* frame)
{
    unsigned int const length = frame->GetLength();
    if (length > 3)
        m_ExpectedNetwork = frame->GetByte(3);
    if (length > 4)
        m_ExpectedNode = frame->GetByte(4);
    if (length > 5)
        m_ExpectedUnit = frame->GetByte(5);
    if (length > 9)
        m_ExpectedServiceId = frame->GetByte(9);
}

void CommProtocolOmronFINS::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    // The expected values are set before sending because the reply may arrive as soon as the
    // request is out. A further request overwrites them, so replies are matched against the latest
    // one only.
    SetRequestInformationFromFINSRequest(&frame);
    GetIO()->SendData(&frame);
}

bool CommProtocolOmronFINS::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    // The length test comes first and guards the byte reads after it. A request with 0, 5, 0 in
    // bytes 3-5 and 7 in byte 9 is answered by a reply with 0, 5, 0, 7 in bytes 6-9.
    bool const matches = count >= ShortestReply && bytes[0] == ResponseICF && bytes[6] == m_ExpectedNetwork &&
                         bytes[7] == m_ExpectedNode && bytes[8] == m_ExpectedUnit && bytes[9] == m_ExpectedServiceId;
    // The subtraction is reached only for a match, which has at least 14 bytes, so it cannot wrap.
    // The largest datagram accepted is 10 + 4096 = 4106 bytes.
    if (!matches || count - HeaderLength > ReceiveFrameSize) {
        PrintVerboseLog("*** Discard %d bytes", static_cast<int>(count));
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(count));
        // The expected values stay as they are, so the right reply can still be accepted after a
        // stray datagram.
        return false;
    }
    m_RxFrame.ResetBuffer();
    m_RxFrame.AddOctets(bytes + HeaderLength, count - HeaderLength);
    GetReceiveMessageHints()->ResetHints();
    ForwardRxMessageToMessageHandler(*GetReceiveMessageHints(), m_RxFrame);
    return true;
}

void CommProtocolOmronFINS::IOLinkFailed() {}

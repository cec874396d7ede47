// The framed test protocol.
#include "FramedTestProtocol.h"

#include "IORxFrameByteArray.h"

#include <algorithm>

CFramedTestProtocol::CFramedTestProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                         std::string const& name, bool verbose)
    : CommProtocol(io, handler, protocolId, name, verbose)
{
}

// The payload must be 1 to 65,535 bytes, as the length field has 16 bits and FrameBuffered refuses
// 0. 300 bytes give the header 7E 01 2C.
std::vector<unsigned char> CFramedTestProtocol::Frame(std::vector<unsigned char> const& payload)
{
    std::vector<unsigned char> frame(HeaderLength + payload.size());
    frame[0] = FrameStart;
    frame[1] = static_cast<unsigned char>(payload.size() >> 8);
    frame[2] = static_cast<unsigned char>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + HeaderLength);
    return frame;
}

void CFramedTestProtocol::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    m_CallThreads.push_back(std::this_thread::get_id());
    CommProtocol::SendDataMessage(frame, hints);
}

bool CFramedTestProtocol::IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                                        unsigned char const* bytes)
{
    m_CallThreads.push_back(std::this_thread::get_id());
    auto const* sender = static_cast<unsigned char const*>(address);
    // Set before the bytes are passed on, so the sender already matches any message forwarded from
    // them. A null address clears it, or the previous datagram's sender would linger.
    if (sender != nullptr)
        m_LastSender.assign(sender, sender + addressLength);
    else
        m_LastSender.clear();
    return AppendIOReceiveDataInSlices(count, bytes, [this] { FrameBuffered(); });
}

// Takes every complete frame off the front of the buffer and leaves a partial one for the next
// call. Pointer and count are fetched again on each pass because discarding changes both.
void CFramedTestProtocol::FrameBuffered()
{
    while (GetRxByteCount() > 0) {
        unsigned char const* buffered = GetRxBuffer();
        unsigned int const held = GetRxByteCount();
        if (buffered[0] != FrameStart) {
            // Byte 0 is already known to be junk, so the search starts at 1: 00 11 7E discards two
            // bytes.
            unsigned int junk = 1;
            while (junk < held && buffered[junk] != FrameStart)
                ++junk;
            DiscardRxBytes(junk, true);
            continue;
        }
        if (held < HeaderLength)
            return;
        unsigned int const length = (static_cast<unsigned int>(buffered[1]) << 8) | buffered[2];
        if (length == 0) {
            ReportFramingError();
            return;
        }
        // With a 4096-byte buffer, a payload of more than 4093 bytes keeps waiting here.
        if (HeaderLength + length > held)
            return;
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        // The hints object is reused, so values from the previous message have to go first.
        hints.ResetHints();
        hints.SetIntValue(0, static_cast<int>(length));
        IORxFrameByteArray const payload(buffered + HeaderLength, length);
        ForwardRxMessageToMessageHandler(hints, payload);
        // Dropped only after the handler has had the message, since payload is built on a pointer
        // into the buffer.
        DiscardRxBytes(HeaderLength + length, false);
    }
}

void CFramedTestProtocol::IOSendDataComplete()
{
    m_CallThreads.push_back(std::this_thread::get_id());
    CommProtocol::IOSendDataComplete();
}

void CFramedTestProtocol::IOLinkFailed()
{
    m_CallThreads.push_back(std::this_thread::get_id());
    PrintLog("Link failed");
    // Half a frame from the failed link must not be joined to bytes that arrive later.
    ResetInputBuffer();
}

// Buffered bytes stay, so a partial frame can still complete after a time-out.
void CFramedTestProtocol::ProcessCommProtocolTimeout()
{
    m_CallThreads.push_back(std::this_thread::get_id());
    ++m_Timeouts;
    PrintLog("Timeout");
}

// The link protocol base: receive buffer, discards, forwarding, timer and log.
#include "CommProtocol.h"

#include "CommProtocolClock.h"
#include "IORxFrame.h"
#include "MessageFilter.h"

#include <cstring>

// The buffer's contents start uninitialised; only the first m_RxByteCount bytes are ever valid.
CommProtocol::CommProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                           std::string const& name, bool verbose)
    : m_pIO(io), m_pHandler(handler), m_ProtocolId(protocolId), m_Name(name), m_bVerbose(verbose),
      m_RxHints(protocolId), m_pRxBuffer(new unsigned char[ReceiveBufferSize])
{
}

CommProtocol::~CommProtocol()
{
    delete m_pFilter;
    delete[] m_pRxBuffer;
}

void CommProtocol::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    m_pIO->SendData(&frame);
}

void CommProtocol::IOSendDataComplete()
{
    m_pHandler->TxMessageComplete(m_ProtocolId, 0);
}

void CommProtocol::ProcessCommProtocolTimeout() {}

void CommProtocol::SetRxMessageFilter(MessageFilter* filter)
{
    // Installing the same filter again must not delete it, as the pointer is kept. Null removes
    // the current filter.
    if (filter != m_pFilter)
        delete m_pFilter;
    m_pFilter = filter;
}

bool CommProtocol::AppendIOReceiveData(unsigned int count, unsigned char const* bytes)
{
    // Compares with the room left instead of adding, since the sum could wrap for a huge count.
    // With 4000 bytes held, 96 more fit and 97 are refused whole.
    if (count > ReceiveBufferSize - m_RxByteCount) {
        m_pHandler->ReportCommunicationError(CommunicationErrorFraming);
        m_pHandler->TxMessageFailed(TxMessageFailedFraming);
        return false;
    }
    // Skipping memcpy for an empty chunk allows bytes to be null then.
    if (count > 0) {
        std::memcpy(m_pRxBuffer + m_RxByteCount, bytes, count);
        m_RxByteCount += count;
    }
    return true;
}

// With 00 00 81 held and a start of 81, two bytes go and 1 is returned.
unsigned int CommProtocol::DiscardRxBytesBefore(unsigned char start)
{
    unsigned int skip = 0;
    while (skip < m_RxByteCount && m_pRxBuffer[skip] != start)
        ++skip;
    if (skip > 0)
        DiscardRxBytes(skip, true);
    return m_RxByteCount;
}

void CommProtocol::DiscardRxBytes(unsigned int count, bool report)
{
    if (report) {
        PrintLog("*** Discard %d bytes", static_cast<int>(count));
        m_pHandler->ReportDiscardedBytes(static_cast<int>(count));
    } else {
        PrintVerboseLog("Discard %d processed bytes", static_cast<int>(count));
    }
    if (count >= m_RxByteCount) {
        if (count > m_RxByteCount)
            PrintLog("*** Discard %d bytes, but only %d bytes available", static_cast<int>(count),
                     static_cast<int>(m_RxByteCount));
        m_RxByteCount = 0;
        return;
    }
    if (count > 0) {
        // The ranges can overlap, hence memmove: with 10 bytes held and 3 removed, 7 move to the
        // front. A view of the buffer then shows other bytes, so a frame must be forwarded before
        // it is discarded.
        std::memmove(m_pRxBuffer, m_pRxBuffer + count, m_RxByteCount - count);
        m_RxByteCount -= count;
    }
}

void CommProtocol::ResetInputBuffer()
{
    if (m_RxByteCount > 0) {
        PrintLog("*** Discard %d bytes", static_cast<int>(m_RxByteCount));
        m_pHandler->ReportDiscardedBytes(static_cast<int>(m_RxByteCount));
    }
    m_RxByteCount = 0;
}

void CommProtocol::ReportFramingError()
{
    // The buffer is emptied before TxMessageFailed, so a handler that calls back into the protocol
    // from there finds no stale bytes.
    DiscardRxBytes(m_RxByteCount, true);
    m_pHandler->ReportCommunicationError(CommunicationErrorFraming);
    m_pHandler->TxMessageFailed(TxMessageFailedFraming);
}

void CommProtocol::ForwardRxMessageToMessageHandler(MessageHintsReceive& hints, IORxFrame const& frame) const
{
    // The mark must be set before the handler call, because hints are valid only during it.
    // Without a filter they go on as the protocol filled them.
    if (m_pFilter != nullptr && m_pFilter->IsRxFrameUnsolicited(frame))
        hints.SetUnsolicited();
    m_pHandler->ProcessRxMessage(hints, frame);
}

void CommProtocol::CallProcessRxKeepaliveOnMessageHandler()
{
    m_pHandler->ProcessRxKeepalive();
}

void CommProtocol::SetCommProtocolTimer(int milliseconds)
{
    // The port takes a point in time, not a duration, so the delay is added to the current time
    // here.
    CZVTimestamp when = CommProtocolClock::UTCNow();
    when.AddMilliseonds(milliseconds);
    m_pIO->SetCommProtocolTimeout(when);
}

void CommProtocol::CancelCommProtocolTimer()
{
    // Cancelling is setting a deadline of Never, through the same port call that arms the timer.
    m_pIO->SetCommProtocolTimeout(CZVTimestamp(CZVTimestamp::Never));
}

void CommProtocol::PrintLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    m_pHandler->LogCommProtocolVA(m_Name, format, args);
    va_end(args);
}

void CommProtocol::PrintVerboseLog(char const* format, ...)
{
    // Tested before the argument list is started, so a quiet protocol does no formatting work.
    if (!m_bVerbose)
        return;
    va_list args;
    va_start(args, format);
    m_pHandler->LogCommProtocolVA(m_Name, format, args);
    va_end(args);
}

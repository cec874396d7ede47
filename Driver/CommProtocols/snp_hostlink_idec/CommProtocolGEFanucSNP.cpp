// The GE Fanuc SNP layer both ends share: framing, checks, acknowledgements
// and the send queue with its deadlines.
#include "CommProtocolGEFanucSNP.h"

#include "CommProtocolClock.h"
#include "GEFanucSNPBlockCheck.h"
#include "ZVTimeInterval.h"

#include <cstring>
#include <utility>

// For a frame that needs an acknowledgement, m_RetriesLeft counts transmissions, the first
// included: the first NAK or timeout takes 2 to 1 and the frame is sent again, the second takes it
// to 0 and the frame is given up. NAKs and timeouts draw on the same count.
CommProtocolGEFanucSNP::SendItem::SendItem(bool requiresAck, int sendFlag, IOTxFrameBuffer&& frame)
    : m_bRequiresAck(requiresAck), m_SendFlag(sendFlag), m_RetriesLeft(requiresAck ? 2 : 1),
      m_Frame(std::move(frame))
{
}

CommProtocolGEFanucSNP::CommProtocolGEFanucSNP(CFullDuplexIO* io, CCommMessageHandler* handler,
                                               GEFanucSNPProtocolParams const& params)
    : CommProtocol(io, handler, 0, params.Name, params.Verbose), m_Params(params)
{
}

CommProtocolGEFanucSNP::~CommProtocolGEFanucSNP() = default;

CZVTimestamp CommProtocolGEFanucSNP::After(long long ms)
{
    CZVTimestamp when = CommProtocolClock::UTCNow();
    when.AddMilliseonds(ms);
    return when;
}

// Runs the first count bytes through the check object as a data sink. The receive side feeds the
// same class from m_RxFrame, so both directions compute the check alike.
unsigned char CommProtocolGEFanucSNP::BlockCheck(IOTxFrameBuffer const& frame, unsigned int count)
{
    GEFanucSNPBlockCheck check;
    frame.CopyDataToDataSink(0, count, &check);
    return check.Get();
}

void CommProtocolGEFanucSNP::AppendBlockCheck(IOTxFrameBuffer& frame)
{
    frame.PutUint8(BlockCheck(frame, frame.GetLength()));
}

// The 22 bytes before the check and its two hex digits make AttachFrameLength, 24. The id needs no
// terminator when it is 8 characters long; a shorter one is padded with zeros, and a null cpuId
// gives eight zeros.
void CommProtocolGEFanucSNP::BuildAttachFrame(IOTxFrameBuffer& frame, char type, char const* cpuId)
{
    frame.ResetTxFrame();
    frame.PutUint8(ESC);
    frame.PutUint8(static_cast<unsigned char>(type));
    size_t const idLength = cpuId != nullptr ? strnlen(cpuId, CPUIdSize) : 0;
    for (unsigned int i = 0; i < CPUIdSize; ++i)
        frame.PutUint8(i < idLength ? static_cast<unsigned char>(cpuId[i]) : 0);
    frame.PutChars("0A000   ", 8);
    frame.PutUint8(ETB);
    frame.PutUint8(0x00);
    frame.PutUint16LE(0);
    frame.Put2HexDigits(BlockCheck(frame, frame.GetLength()));
}

void CommProtocolGEFanucSNP::BuildInquiryFrame(IOTxFrameBuffer& frame)
{
    frame.ResetTxFrame();
    frame.PutUint8(ESC);
    frame.PutUint8('I');
    for (int i = 0; i < 32; ++i)
        frame.PutUint8(0);
    // The ETB lands at offset 34, that is 40 - 6, which is where ProcessMessageFrame looks for it.
    // The zero type and length after it announce no further frame.
    frame.PutUint8(ETB);
    frame.PutUint8(0x00);
    frame.PutUint16LE(0);
    frame.PutUint8(0x00);
    AppendBlockCheck(frame);
}

// The frame comes to count + 8 bytes, so 100 data bytes give 108 and a count of 0 gives a valid
// 8-byte frame. Its next type is always 0, so it can only be the last frame of a message. The
// frame must not be the same object as data, because it is reset before the data is copied.
void CommProtocolGEFanucSNP::BuildTextFrame(IOTxFrameBuffer& frame, IOTxFrameBuffer const& data, unsigned int offset,
                                            unsigned int count)
{
    frame.ResetTxFrame();
    frame.PutUint8(ESC);
    frame.PutUint8('T');
    if (count > 0)
        data.CopyDataToDataSink(offset, count, &frame);
    frame.PutUint8(ETB);
    frame.PutUint8(0x00);
    frame.PutUint16LE(0);
    frame.PutUint8(0x00);
    AppendBlockCheck(frame);
}

// ---- Receiving ----

bool CommProtocolGEFanucSNP::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    // Taken before the bytes are processed, because an ACK or NAK queued by them measures its
    // turnaround delay from this time.
    m_LastRxTime = CommProtocolClock::UTCNow();
    m_DiscardCount = 0;
    m_bRxDropped = false;
    for (unsigned int i = 0; i < count; ++i)
        ProcessRxByte(bytes[i]);
    // Stray bytes are counted over the whole call and reported once. Frames dropped by their own
    // handlers are reported there and only set m_bRxDropped, so nothing is reported twice.
    if (m_DiscardCount > 0) {
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_DiscardCount));
        m_bRxDropped = true;
    }
    SetEarliestSNPProtocolTimeout();
    return !m_bRxDropped;
}

// Takes one byte through the receive state machine. The state and m_RxFrame outlive the call, so a
// frame or an acknowledgement may be split across any number of IOReceiveData calls.
void CommProtocolGEFanucSNP::ProcessRxByte(unsigned char byte)
{
    switch (m_RxState) {
    case RxIdle:
        if (byte == ESC) {
            m_RxFrame.ResetBuffer();
            m_RxFrame.AddOctet(byte);
            m_RxState = RxMessageType;
        } else if (byte == ACK || byte == NAK) {
            m_bLastWasAck = byte == ACK;
            m_RxState = RxAckNakStatus;
        } else {
            ++m_DiscardCount;
        }
        break;

    case RxAckNakStatus:
        m_LastAckNakStatus = byte;
        m_RxState = RxIdle;
        PrintVerboseLog("Rx %s", m_bLastWasAck ? "ACK" : "NAK");
        // The peer's answer can be seen before the port has reported our transmission complete. It
        // is only remembered here, and IOSendDataComplete acts on it, so the next frame does not
        // start while the port still counts the last one as going out.
        if (m_SendState == Sending) {
            PrintVerboseLog("... wait for transmit complete");
            m_SendState = SendAckNakBeforeComplete;
        } else if (m_SendState == SendWaitAckNak) {
            m_SendState = SendIdle;
            ProcessCompletedAckNak();
        } else {
            PrintLog("** Unexpected Ack/Nak received");
        }
        break;

    case RxMessageType:
        StartFrame(byte);
        break;

    case RxFrameHexCheck:
    case RxFrameByteCheck:
        m_RxFrame.AddOctet(byte);
        // The length includes the ESC and the type byte already stored, so it compares directly
        // with the full frame length.
        if (m_RxFrame.GetLength() < m_FrameLength)
            break;
        if (m_RxState == RxFrameHexCheck)
            ProcessAttachFrame();
        else
            ProcessMessageFrame();
        break;
    }
}

// Picks the frame's total length and how many of its bytes the check covers: 22 of 24 for attach
// frames, whose check is two hex digits, and all but the last byte for the others. A text frame
// has no length of its own on the wire, so it is accepted only when the frame before announced it.
void CommProtocolGEFanucSNP::StartFrame(unsigned char type)
{
    m_RxFrame.AddOctet(type);
    if (type == 'A' || type == 'R') {
        m_FrameLength = AttachFrameLength;
        m_BlockCheckLength = AttachFrameLength - 2;
        m_RxState = RxFrameHexCheck;
    } else if (type == 'I' || type == 'M') {
        m_FrameLength = MailboxFrameLength;
        m_BlockCheckLength = MailboxFrameLength - 1;
        m_RxState = RxFrameByteCheck;
    } else if (type == 'T' && m_NextMessageType == 'T') {
        // The announcing frame was refused unless the length fits the
        // frame buffer, so the frame always completes within it.
        m_FrameLength = m_NextFrameLength;
        m_BlockCheckLength = m_NextFrameLength - 1;
        m_RxState = RxFrameByteCheck;
    } else {
        PrintLog("**** Rx unexpected message type %d", type);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        // The ESC and the type byte, two bytes in all, join the stray bytes that IOReceiveData
        // reports at the end of the call.
        m_DiscardCount += m_RxFrame.GetLength();
        m_RxFrame.ResetBuffer();
        m_RxState = RxIdle;
    }
}

// Unlike a message frame, an attach frame is never answered with ACK or NAK here; a damaged one is
// reported and dropped, and a good one goes to OnRxAttachMessage, which decides on the reply.
void CommProtocolGEFanucSNP::ProcessAttachFrame()
{
    m_RxState = RxIdle;
    GEFanucSNPBlockCheck check;
    m_RxFrame.CopyDataToDataSink(0, m_BlockCheckLength, &check);
    unsigned char const received = m_RxFrame.GetTwoHexDigits(m_BlockCheckLength);
    if (received != check.Get()) {
        PrintLog("**** Rx frame BCC error Expected 0x%02X, Rx 0x%02X", check.Get(), received);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_RxFrame.GetLength()));
        m_bRxDropped = true;
        m_RxFrame.ResetBuffer();
        return;
    }
    // The extra zeroed byte terminates an id that fills all 8 characters.
    char cpuId[CPUIdSize + 1] = {};
    m_RxFrame.GetBytes(2, CPUIdSize, reinterpret_cast<unsigned char*>(cpuId));
    m_RxFrame.ResetBuffer();
    OnRxAttachMessage(cpuId);
}

void CommProtocolGEFanucSNP::ProcessMessageFrame()
{
    m_RxState = RxIdle;
    unsigned int const length = m_RxFrame.GetLength();
    // Six bytes run from the ETB to the end: ETB, next type, two length bytes, 0x00 and the check.
    // A 40-byte mailbox has its ETB at 34, and the shortest text frame, 8 bytes, at 2 with no data
    // before it.
    unsigned int const etbOffset = length - 6;
    if (m_RxFrame.GetUint8(etbOffset) != ETB) {
        PrintLog("**** Rx frame ETB not found at offset %d", static_cast<int>(etbOffset));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        m_bRxDropped = true;
        m_RxFrame.ResetBuffer();
        return;
    }
    GEFanucSNPBlockCheck check;
    m_RxFrame.CopyDataToDataSink(0, m_BlockCheckLength, &check);
    unsigned char const received = m_RxFrame.GetUint8(length - 1);
    if (received != check.Get()) {
        PrintLog("**** Rx frame BCC error Expected 0x%02X, Rx 0x%02X", check.Get(), received);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        m_bRxDropped = true;
        m_RxFrame.ResetBuffer();
        // Status 0x00 is one that ProcessCompletedAckNak answers by sending the frame again.
        // m_NextMessageType and m_NextFrameLength are left as they were, so the repeated frame is
        // still the expected one.
        QueueNAK(0x00);
        return;
    }
    unsigned char const type = m_RxFrame.GetUint8(1);
    // Once a frame has been announced only that type will do; otherwise a message has to begin
    // with an inquiry or a mailbox.
    bool const expected = m_NextMessageType != 0 ? type == m_NextMessageType : (type == 'I' || type == 'M');
    if (!expected) {
        m_bRxDropped = true;
        m_RxFrame.ResetBuffer();
        QueueNAK(0x02);
        return;
    }
    unsigned char const nextType = m_RxFrame.GetUint8(etbOffset + 1);
    unsigned short const nextLength = m_RxFrame.GetUint16LE(etbOffset + 2);
    if (type == 'T') {
        if (m_Text.GetWriteCapacity() < etbOffset - 2) {
            RefuseTextFrame(length);
            return;
        }
        // The data lies between the two leading bytes and the ETB: a 512-byte frame has its ETB at
        // 506 and adds 504 bytes.
        m_RxFrame.CopyDataToDataSink(2, etbOffset - 2, &m_Text);
    } else {
        // A new message starts only with an accepted mailbox or inquiry, so
        // a damaged one never leaves an announced text frame headerless.
        m_Header.ResetBuffer();
        m_Text.ResetBuffer();
        m_RxFrame.CopyDataToDataSink(0, etbOffset, &m_Header);
    }
    m_RxFrame.ResetBuffer();
    // Checked before the ACK, so that an announcement is never accepted and then refused. The test
    // for less than 8 must come first, as it keeps the subtraction from wrapping. With 8064 bytes
    // collected from 16 full frames, an announced length of 136 still fits the 8192 bytes and 137
    // is refused.
    if (nextType == 'T' &&
        (nextLength < TextFrameOverhead || nextLength > RxFrameSize ||
         m_Text.GetLength() + (nextLength - TextFrameOverhead) > TextBufferSize)) {
        RefuseTextFrame(nextLength);
        return;
    }
    // The ACK is queued before the message is handed on, so it goes out ahead of any reply that
    // OnRxSNPMessage queues.
    QueueACK();
    m_NextMessageType = nextType;
    m_NextFrameLength = nextLength;
    // The handler gets the member buffers themselves. They are reset by the next accepted mailbox
    // or inquiry and by a link reset, so whatever is needed longer must be copied during the call.
    if (nextType == 0)
        OnRxSNPMessage(m_Header, m_Text);
}

// Forgets the announcement along with the message, so the next message frame has to be an inquiry
// or a mailbox again. The length serves only the log; the bytes reported as discarded are those
// already collected.
void CommProtocolGEFanucSNP::RefuseTextFrame(unsigned int announcedLength)
{
    PrintLog("**** Rx text frame length %d refused", static_cast<int>(announcedLength));
    GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_Header.GetLength() + m_Text.GetLength()));
    m_bRxDropped = true;
    m_RxFrame.ResetBuffer();
    m_Header.ResetBuffer();
    m_Text.ResetBuffer();
    m_NextMessageType = 0;
    m_NextFrameLength = 0;
    QueueNAK(0x02);
}

void CommProtocolGEFanucSNP::DropPartialRxFrame()
{
    // An acknowledgement whose status byte is still due is kept; back in RxIdle, that byte would
    // be taken for a stray one or for the start of something else.
    if (m_RxState != RxAckNakStatus)
        m_RxState = RxIdle;
    m_RxFrame.ResetBuffer();
}

// ---- Sending ----

void CommProtocolGEFanucSNP::QueueSNPMessage(bool requiresAck, int sendFlag, IOTxFrameBuffer&& frame)
{
    // Logged before the move, since the frame's contents belong to the queue item afterwards.
    PrintVerboseLog("QueueSNPMessage( FrameType %d, Length %d )",
                    frame.GetLength() > 1 ? static_cast<int>(frame.GetByte(1)) : 0,
                    static_cast<int>(frame.GetLength()));
    m_SendQueue.emplace_back(requiresAck, sendFlag, std::move(frame));
    SendNextItem();
}

void CommProtocolGEFanucSNP::QueueACK()
{
    PrintVerboseLog("QueueACK()");
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutUint8(ACK);
    frame.PutUint8(0x00);
    m_SendQueue.emplace_back(false, 1, std::move(frame));
    SendNextItem();
    // Only a queued ACK starts or extends T3. Supervision therefore begins with the first accepted
    // message frame, and NAKs do not prolong it.
    SetDeadline(m_T3Deadline, After(m_Params.T3IdleTimeoutMS));
}

void CommProtocolGEFanucSNP::QueueNAK(unsigned char errorCode)
{
    PrintVerboseLog("QueueNAK( ErrorCode %d )", errorCode);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutUint8(NAK);
    frame.PutUint8(errorCode);
    m_SendQueue.emplace_back(false, 1, std::move(frame));
    SendNextItem();
}

void CommProtocolGEFanucSNP::SendSNPBreak(int duration)
{
    GetIO()->IOSendBreak(duration);
}

// Starts the front item if nothing is in progress and the turnaround delay has passed. It is safe
// to call at any time: when it cannot send it returns, and the completion, acknowledgement or
// deadline being waited for calls it again. The item stays at the front while it is sent, so that
// it can be repeated.
void CommProtocolGEFanucSNP::SendNextItem()
{
    PrintVerboseLog("SendNextItem:");
    if (m_SendState != SendIdle) {
        PrintVerboseLog("... send already in progress, %d items waiting", static_cast<int>(m_SendQueue.size()));
        return;
    }
    if (m_SendQueue.empty()) {
        PrintVerboseLog("... nothing to send");
        return;
    }
    if (!m_TurnaroundDeadline.IsNever()) {
        PrintVerboseLog("... turnaround timer running, with %d items pending", static_cast<int>(m_SendQueue.size()));
        return;
    }
    if (m_Params.TurnaroundDelayMS > 0 && !m_LastRxTime.IsNever()) {
        long long const sinceRx = (CommProtocolClock::UTCNow() - m_LastRxTime).GetMilliseconds();
        // With a delay of 10 ms and the last bytes received 4 ms ago, 6 ms remain and the timer is
        // set for them; at 0 or less the frame goes out at once.
        long long const delay = m_Params.TurnaroundDelayMS - sinceRx;
        PrintVerboseLog("TransmitDelayMS %d", static_cast<int>(delay));
        if (delay >= 1) {
            PrintVerboseLog("... wait for turnaround delay, with %d items pending",
                            static_cast<int>(m_SendQueue.size()));
            SetDeadline(m_TurnaroundDeadline, After(delay));
            return;
        }
    }
    SendItem& item = m_SendQueue.front();
    m_SendState = Sending;
    // The acknowledgement time runs from the start of the transmission, so AckTimeoutMS has to
    // cover sending the frame as well as the peer's answer.
    if (item.m_bRequiresAck)
        SetDeadline(m_AckDeadline, After(m_Params.AckTimeoutMS));
    GetIO()->SendData(static_cast<unsigned char>(item.m_SendFlag), &item.m_Frame);
}

// An ACK or NAK of ours is finished once it is sent and leaves the queue here. A frame that needs
// an acknowledgement stays at the front until the answer arrives, or is dealt with now if the
// answer came early.
void CommProtocolGEFanucSNP::IOSendDataComplete()
{
    PrintVerboseLog("IOSendDataComplete()");
    if (m_SendState == Sending && !m_SendQueue.empty()) {
        if (m_SendQueue.front().m_bRequiresAck) {
            PrintVerboseLog("... wait for ack/nak");
            m_SendState = SendWaitAckNak;
        } else {
            m_SendQueue.pop_front();
            m_SendState = SendIdle;
            SendNextItem();
        }
    } else if (m_SendState == SendAckNakBeforeComplete) {
        m_SendState = SendIdle;
        ProcessCompletedAckNak();
    } else {
        PrintLog("** Unexpected IOSendDataComplete()");
    }
    SetEarliestSNPProtocolTimeout();
}

// Callers must set m_SendState to SendIdle first, or the SendNextItem calls in here would do
// nothing.
void CommProtocolGEFanucSNP::ProcessCompletedAckNak()
{
    if (m_SendQueue.empty()) {
        PrintLog("*** Rx ACK/NAK when send queue is empty!");
        return;
    }
    if (!m_SendQueue.front().m_bRequiresAck) {
        PrintLog("*** Rx ACK/NAK when item at the front of the send queue is an ACK/NAK!");
        SendNextItem();
        return;
    }
    SetDeadline(m_AckDeadline, CZVTimestamp(CZVTimestamp::Never));
    SendItem& item = m_SendQueue.front();
    if (m_bLastWasAck) {
        // Read before pop_front, which destroys the item. Send flags 1, 4 and 5 are reported, for
        // example, while 2 is not.
        bool const report = (item.m_SendFlag & 0x05) != 0;
        m_SendQueue.pop_front();
        if (report)
            OnTxSNPMessageComplete();
    } else {
        PrintLog("NAK Error Code %d", m_LastAckNakStatus);
        // Only NAK codes 0 and 1 allow a repeat; any other resets the link. The return matters
        // because the reset clears the queue and item no longer refers to anything.
        if (m_LastAckNakStatus != 0 && m_LastAckNakStatus != 1) {
            HandleFatalCommunicationError("Rx Unrecoverable NAK");
            return;
        }
        // Running out of attempts through NAKs drops just this frame and the queue goes on,
        // whereas running out through timeouts resets the link.
        if (--item.m_RetriesLeft <= 0) {
            m_SendQueue.pop_front();
            OnTxSNPMessageComplete();
        }
    }
    SendNextItem();
}

// ---- Deadlines and failures ----

void CommProtocolGEFanucSNP::HandleFatalCommunicationError(char const* text)
{
    PrintLog("Fatal comm error: %s", text);
    IOLinkFailed();
}

void CommProtocolGEFanucSNP::IOLinkFailed()
{
    ResetLink();
}

// m_LastRxTime is left alone, so the first frame sent after a reset still keeps the turnaround
// delay. This can run in the middle of IOReceiveData, whose remaining bytes are then read from
// RxIdle.
void CommProtocolGEFanucSNP::ResetLink()
{
    m_RxState = RxIdle;
    m_BlockCheckLength = 0;
    m_FrameLength = 0;
    m_NextMessageType = 0;
    m_NextFrameLength = 0;
    m_RxFrame.ResetBuffer();
    m_Header.ResetBuffer();
    m_Text.ResetBuffer();
    m_SendState = SendIdle;
    m_SendQueue.clear();
    m_TurnaroundDeadline.SetNever();
    m_AckDeadline.SetNever();
    m_T3Deadline.SetNever();
    SetEarliestSNPProtocolTimeout();
}

void CommProtocolGEFanucSNP::SetDeadline(CZVTimestamp& deadline, CZVTimestamp const& when)
{
    deadline = when;
    SetEarliestSNPProtocolTimeout();
}

// Asks the virtual GetNextSNPProtocolTimeout, so deadlines that a derived class adds in its
// override share the port's timer. Any change to a deadline made without SetDeadline needs this
// call afterwards.
void CommProtocolGEFanucSNP::SetEarliestSNPProtocolTimeout()
{
    CZVTimestamp earliest(CZVTimestamp::Never);
    GetNextSNPProtocolTimeout(earliest);
    GetIO()->SetCommProtocolTimeout(earliest);
}

// Relies on Never comparing later than any real time, so deadlines that are not set drop out by
// themselves.
void CommProtocolGEFanucSNP::GetNextSNPProtocolTimeout(CZVTimestamp& earliest) const
{
    for (CZVTimestamp const* deadline : {&m_TurnaroundDeadline, &m_AckDeadline, &m_T3Deadline}) {
        if (*deadline < earliest)
            earliest = *deadline;
    }
}

void CommProtocolGEFanucSNP::ProcessCommProtocolTimeout()
{
    ProcessSNPProtocolTimeout(CommProtocolClock::UTCNow());
    SetEarliestSNPProtocolTimeout();
}

void CommProtocolGEFanucSNP::ProcessSNPProtocolTimeout(CZVTimestamp const& now)
{
    if (!m_TurnaroundDeadline.IsNever() && now >= m_TurnaroundDeadline) {
        PrintVerboseLog("Turnaround Timeout");
        // Cleared first, because SendNextItem refuses to send while this deadline is set. It works
        // out the delay afresh, so bytes received in the meantime can start another wait.
        m_TurnaroundDeadline.SetNever();
        SendNextItem();
    }
    if (!m_AckDeadline.IsNever() && now >= m_AckDeadline) {
        PrintVerboseLog("ACK Timeout");
        m_AckDeadline.SetNever();
        if (!m_SendQueue.empty()) {
            if (--m_SendQueue.front().m_RetriesLeft <= 0) {
                m_SendQueue.pop_front();
                HandleFatalCommunicationError("Retry limit exceeded");
                // The reset has already cleared the queue and the T3 deadline, so nothing is left
                // to check.
                return;
            }
            // Leaves the wait for the acknowledgement, without which SendNextItem would not send
            // the front item again.
            m_SendState = SendIdle;
            SendNextItem();
        }
    }
    if (!m_T3Deadline.IsNever() && now >= m_T3Deadline) {
        m_T3Deadline.SetNever();
        HandleFatalCommunicationError("T3 Idle Timeout");
    }
}

// The sending half of the DNP3 outstation record: choosing the next frame,
// building data-link answers, primary frames, user-data segments and
// application confirms, and the data-link time-out.
#include "DNP3Outstation.h"

#include "CRCGenDNP.h"
#include "CommProtocolDNP3Full.h"

#include <algorithm>

namespace {

// Writes bytes as DNP3 blocks: at most 16 bytes each, then their CRC, low
// byte first.
void PutBlocks(IOTxFrameBuffer& frame, unsigned char const* bytes, unsigned int count)
{
    // Twenty bytes go out as 16 + CRC, then 4 + CRC, 24 bytes in all; a count of 0 writes nothing.
    for (unsigned int start = 0; start < count; start += CommProtocolDNP3::BlockSize) {
        unsigned int const end = std::min(count, start + CommProtocolDNP3::BlockSize);
        // CRCGenDNP has no reset, so each block needs its own generator.
        CRCGenDNP crc;
        for (unsigned int i = start; i < end; ++i) {
            frame.PutUint8(bytes[i]);
            crc.AddByte(bytes[i]);
        }
        frame.PutUint16LE(crc.Get());
    }
}

// Copies object bytes out of the driver's frame.
class ByteCollector : public ZVDataSink {
public:
    // The target must have room for the bytes copied, since AddByte only moves the pointer on and
    // checks no end.
    explicit ByteCollector(unsigned char* target) : m_pTarget(target) {}
    void AddByte(unsigned char byte) override { *m_pTarget++ = byte; }

private:
    unsigned char* m_pTarget;
};

} // namespace

// Writes the 10-byte link header that starts each frame. The length covers the control byte, both
// addresses and the user data, but not the start bytes, itself or any CRC, so a frame without data
// has 5.
void DNP3Outstation::PutHeader(IOTxFrameBuffer& frame, unsigned char length, unsigned char ctrl) const
{
    // m_Address is the outstation in both roles, so the two addresses swap places depending on
    // which side this record plays.
    unsigned short const destination = IsMasterSide() ? m_Address : m_MasterAddress;
    unsigned short const source = IsMasterSide() ? m_MasterAddress : m_Address;
    unsigned char const header[8] = {0x05,
                                     0x64,
                                     length,
                                     ctrl,
                                     static_cast<unsigned char>(destination & 0xFF),
                                     static_cast<unsigned char>(destination >> 8),
                                     static_cast<unsigned char>(source & 0xFF),
                                     static_cast<unsigned char>(source >> 8)};
    CRCGenDNP crc;
    for (unsigned char byte : header) {
        frame.PutUint8(byte);
        crc.AddByte(byte);
    }
    frame.PutUint16LE(crc.Get());
}

// Builds in m_AnswerFrame and leaves m_TxFrame and m_FrameKind alone, because a primary frame may
// still be waiting there to be repeated by ProcessDataLinkTimeout.
void DNP3Outstation::SendDataLinkAnswer(unsigned char function)
{
    PrintVerboseLog("Tx Data Link FN %d for OS %d", function, m_Address);
    m_AnswerFrame.ResetTxFrame();
    PutHeader(m_AnswerFrame, 5, static_cast<unsigned char>(Dir() | function));
    m_pOwner->SendDataLinkFrame(KindDataLinkAnswer, &m_AnswerFrame);
}

// Sends a header-only primary frame. The frame and its kind stay stored for a repeat after a
// time-out, and the callers set the wait state before calling.
void DNP3Outstation::SendPrimaryFrame(unsigned char ctrl, unsigned char kind)
{
    m_TxFrame.ResetTxFrame();
    PutHeader(m_TxFrame, 5, static_cast<unsigned char>(Dir() | ctrl));
    m_FrameKind = kind;
    m_pOwner->SendDataLinkFrame(kind, &m_TxFrame);
}

// Sends at most one frame per call and returns whether it sent one. Link answers come first, then
// application confirms, both in any send state; primary frames start only from the two idle
// states.
bool DNP3Outstation::SendNextDataLinkMessage()
{
    PrintVerboseLog("SendNextDataLinkMessage()");
    // Secondary answers first, in this order, each with its function code.
    static constexpr struct {
        bool DNP3Outstation::*pending;
        unsigned char function;
    } answers[] = {{&DNP3Outstation::m_bSendAck, 0},
                   {&DNP3Outstation::m_bSendNack, 1},
                   {&DNP3Outstation::m_bSendLinkStatus, 11},
                   {&DNP3Outstation::m_bSendNotSupported, 15}};
    for (auto const& answer : answers) {
        if (this->*answer.pending) {
            // Cleared before the send, so a request raised during the send call stays pending for
            // the next round.
            this->*answer.pending = false;
            SendDataLinkAnswer(answer.function);
            return true;
        }
    }
    // Confirms go out as unconfirmed user data from m_AnswerFrame, so they need no link
    // acknowledgement and do not disturb a primary frame in progress.
    if (m_bConfirmUnsolicited) {
        m_bConfirmUnsolicited = false;
        BuildTxMessageApplicationConfirm(true, m_UnsolicitedConfirmSequence);
        return true;
    }
    if (m_bConfirmSolicited) {
        m_bConfirmSolicited = false;
        BuildTxMessageApplicationConfirm(false, m_SolicitedConfirmSequence);
        return true;
    }
    if (m_SendState == SecUnResetIdle) {
        if (m_bLinkStatusWanted) {
            m_bLinkStatusWanted = false;
            m_Retries = 0;
            SetSendState(URLinkStatusWait);
            // 0x49 is the primary bit 0x40 plus function 9, request link status.
            SendPrimaryFrame(0x49, KindRequestLinkStatus);
            return true;
        }
        if (m_Queue.empty())
            return false;
        if (!m_Queue.front().confirmed)
            return BuildTxMessageApplicationDataLinkFrame();
        // Confirmed data needs a reset link first. Only the reset (0x40, function 0) goes out now,
        // and the message stays at the front of the queue.
        m_Retries = 0;
        SetSendState(ResetLinkWait2);
        SendPrimaryFrame(0x40, KindResetLink);
        return true;
    }
    if (m_SendState == SecResetIdle) {
        if (m_bLinkStatusWanted) {
            m_bLinkStatusWanted = false;
            m_Retries = 0;
            SetSendState(RLinkStatusWait);
            SendPrimaryFrame(0x49, KindRequestLinkStatus);
            return true;
        }
        if (m_bTestLinkWanted) {
            m_bTestLinkWanted = false;
            m_Retries = 0;
            SetSendState(TestWait);
            // 0x52 is primary 0x40, frame count valid 0x10 and function 2; with the frame count
            // bit set it becomes 0x72.
            SendPrimaryFrame(static_cast<unsigned char>(0x52 | (m_bFcb ? 0x20 : 0)), KindTestLink);
            return true;
        }
        if (m_Queue.empty())
            return false;
        if (!m_Queue.front().confirmed)
            return BuildTxMessageApplicationDataLinkFrame();
        m_Retries = 0;
        SetSendState(CfmdDataWait);
        if (BuildTxMessageApplicationDataLinkFrame())
            return true;
        // The build returns false only for an empty queue; going back to idle keeps the link from
        // waiting for an acknowledgement of nothing.
        SetSendState(SecResetIdle);
        return false;
    }
    // The other states still await an answer to a primary frame, so no new one may start.
    return false;
}

// Sends the next transport segment of the front message. sentOffset counts object bytes only, so
// the first segment holds MaxUserData - 3 of them from a master, MaxUserData - 5 from an
// outstation, and later segments MaxUserData - 1.
bool DNP3Outstation::BuildTxMessageApplicationDataLinkFrame()
{
    if (m_Queue.empty())
        return false;
    ApplicationMessage& message = m_Queue.front();
    PrintVerboseLog("Send AppMessage #%d, StartOffset %d", message.number, static_cast<int>(message.sentOffset));
    unsigned char data[CommProtocolDNP3::MaxUserData];
    // Byte 0 is kept for the transport header, which is filled in last because its final bit
    // depends on how much fits.
    unsigned int count = 1;
    if (message.sentOffset == 0) {
        // An outstation sets 0x20 to ask the master for an application confirm.
        data[count++] = static_cast<unsigned char>(message.control | (IsMasterSide() ? 0 : 0x20));
        data[count++] = message.functionCode;
        if (!IsMasterSide()) {
            data[count++] = static_cast<unsigned char>(message.iin & 0xFF);
            data[count++] = static_cast<unsigned char>(message.iin >> 8);
        }
    }
    // The message keeps its own copy of the objects.
    unsigned int const total = std::max(message.objects->GetLength(), message.sentOffset);
    // total is never below sentOffset, so the unsigned subtraction cannot wrap.
    unsigned int const objects = std::min(CommProtocolDNP3::MaxUserData - count, total - message.sentOffset);
    if (objects > 0) {
        ByteCollector collector(data + count);
        message.objects->CopyDataToDataSink(message.sentOffset, objects, &collector);
    }
    count += objects;
    message.sentOffset += objects;
    // Bit 0x40 marks the first segment and 0x80 the last: a one-segment message with sequence 5
    // gets 0xC5. The first-segment test uses acknowledgedOffset because sentOffset has already
    // moved on.
    data[0] = static_cast<unsigned char>((m_TransportSendSequence & 0x3F) | (message.acknowledgedOffset == 0 ? 0x40 : 0) |
                                         (message.sentOffset >= total ? 0x80 : 0));
    ++m_TransportSendSequence;

    // 0x53 is confirmed user data (function 3) with a valid frame count bit, 0x73 when that bit is
    // set; 0x44 is unconfirmed user data (function 4).
    unsigned char const ctrl = message.confirmed
        ? static_cast<unsigned char>(Dir() | 0x53 | (m_bFcb ? 0x20 : 0))
        : static_cast<unsigned char>(Dir() | 0x44);
    m_TxFrame.ResetTxFrame();
    PutHeader(m_TxFrame, static_cast<unsigned char>(5 + count), ctrl);
    PutBlocks(m_TxFrame, data, count);
    m_FrameKind = KindUserData;
    // Copied so that nothing after the send call reads message, which refers into the queue.
    bool const confirmed = message.confirmed;
    // Sent before an unconfirmed frame is acknowledged: the acknowledgement
    // may report the message complete, and the handler may queue the next.
    m_pOwner->SendDataLinkFrame(KindUserData, &m_TxFrame);
    if (!confirmed)
        AckDataLinkFrameOfApplicationMessage();
    return true;
}

// The confirm is one complete segment of three bytes, hence length 8. It takes its transport
// number from the same counter as data segments. Sequence 3 gives control 0xC3 when solicited,
// 0xD3 when unsolicited.
void DNP3Outstation::BuildTxMessageApplicationConfirm(bool unsolicited, unsigned char sequence)
{
    PrintVerboseLog("Tx Application Confirm (UNS=%d, SEQ=%d)", unsolicited ? 1 : 0, sequence);
    unsigned char const data[3] = {static_cast<unsigned char>(0xC0 | (m_TransportSendSequence & 0x3F)),
                                   static_cast<unsigned char>(0xC0 | (sequence & 0x0F) | (unsolicited ? 0x10 : 0)),
                                   0x00};
    ++m_TransportSendSequence;
    m_AnswerFrame.ResetTxFrame();
    PutHeader(m_AnswerFrame, 8, static_cast<unsigned char>(Dir() | 0x44));
    PutBlocks(m_AnswerFrame, data, sizeof data);
    m_pOwner->SendDataLinkFrame(KindApplicationConfirm, &m_AnswerFrame);
}

// Counts everything sent so far as delivered. A message with object bytes left stays at the front
// for its next segment; a finished one is removed.
void DNP3Outstation::AckDataLinkFrameOfApplicationMessage()
{
    if (m_Queue.empty())
        return;
    ApplicationMessage& message = m_Queue.front();
    message.acknowledgedOffset = message.sentOffset;
    if (message.sentOffset < message.objects->GetLength())
        return;
    PrintVerboseLog("Delete AppMessage #%d", message.number);
    // message refers to the removed entry, so it must not be used from here on.
    m_Queue.pop_front();
    m_Refusals = 0;
    if (IsMasterSide() && (m_SendState == SecUnResetIdle || m_SendState == SecResetIdle || m_SendState == CfmdDataWait))
        m_pOwner->SendApplicationMessageComplete(m_Address);
}

// Rewinds to the end of the last acknowledged segment, so the next build repeats the refused one;
// back at offset 0 it writes the application header again too.
void DNP3Outstation::NackDataLinkFrameOfApplicationMessage()
{
    if (m_Queue.empty())
        return;
    ApplicationMessage& message = m_Queue.front();
    PrintVerboseLog("Nack AppMessage #%d, Reset back to %d", message.number, static_cast<int>(message.acknowledgedOffset));
    message.sentOffset = message.acknowledgedOffset;
}

// Returns false after repeating the last primary frame and true after giving up. With a retry
// count of 2, two time-outs repeat the frame and the third gives up.
bool DNP3Outstation::ProcessDataLinkTimeout()
{
    PrintVerboseLog("DataLink Timeout");
    ++m_Retries;
    if (m_Retries > m_pOwner->GetDataLinkRetryCount()) {
        // Saved before the state is overwritten: only a failed link reset or confirmed send costs
        // the front message, while a failed status request or link test leaves the queue alone.
        SendState const failed = m_SendState;
        m_bFcb = false;
        m_bLinkReset = false;
        m_Retries = 0;
        SetSendState(SecUnResetIdle);
        // The owner reports the failure: the message it concerns is never
        // sent again.
        if ((failed == ResetLinkWait1 || failed == ResetLinkWait2 || failed == CfmdDataWait) && !m_Queue.empty()) {
            PrintLog("Delete AppMessage #%d", m_Queue.front().number);
            m_Queue.pop_front();
            m_Refusals = 0;
        }
        return true;
    }
    SetSendState(m_SendState);
    // The stored frame goes out unchanged, so its old frame count bit lets the receiver recognise
    // a repeat.
    m_pOwner->SendDataLinkFrame(m_FrameKind, &m_TxFrame);
    return false;
}

// The GE Fanuc SNP slave: attach and inquiry answers, request delivery and
// replies.
#include "CommProtocolGEFanucSNPSlave.h"

#include "IORxFrame.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <cstring>
#include <utility>

// Answers as one of a list of CPUs, chosen by the attach request. An attach resets the link, looks
// up the id and stores its index; until that succeeds, other messages are ignored. Inquiries are
// answered on the spot, while a request has its sequence number stored and goes to the message
// handler. The handler's reply comes back through SendDataMessage, which picks one of three
// mailbox forms and returns that stored number, so a reply belongs to the request received last.
CommProtocolGEFanucSNPSlave::CommProtocolGEFanucSNPSlave(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                         GEFanucSNPProtocolParams const& params)
    : CommProtocolGEFanucSNP(io, handler, params)
{
}

void CommProtocolGEFanucSNPSlave::AddGEFanucPLC(char const* cpuId)
{
    // The id array starts zeroed and at most 7 characters are copied, so it stays terminated. A
    // null id adds a CPU with an empty id.
    GEFanucPLC plc;
    if (cpuId != nullptr)
        std::memcpy(plc.m_CPUId, cpuId, strnlen(cpuId, CPUIdSize - 1));
    m_PLCs.push_back(plc);
}

// The pointer leads into m_PLCs, so adding another CPU can invalidate it.
char const* CommProtocolGEFanucSNPSlave::GetAttachedCPUId() const
{
    return m_AttachedPLC >= 0 ? m_PLCs[static_cast<size_t>(m_AttachedPLC)].m_CPUId : nullptr;
}

// Builds the 14-byte reply mailbox with the type at offset 9 and the data at offsets 20 to 33,
// padded with zeros. nextType and nextLength announce a following text frame; both are 0 when
// there is none.
void CommProtocolGEFanucSNPSlave::BuildReplyMailbox(IOTxFrameBuffer& frame, unsigned char type,
                                                    unsigned char const* data, unsigned int count,
                                                    unsigned char nextType, unsigned short nextLength) const
{
    frame.ResetTxFrame();
    frame.PutUint8(ESC);
    frame.PutUint8('M');
    frame.PutUint16LE(0);
    frame.PutUint24LE(0);
    frame.PutUint8(0x00);
    // Returns the number of the request; the master resets the link when it differs from the one
    // it sent.
    frame.PutUint8(m_Sequence);
    frame.PutUint8(type);
    static unsigned char const fixed[] = {0x10, 0x0A, 0x00, 0x00, 0x10, 0x3A, 0x00, 0x00, 0x01, 0x01};
    frame.PutBytes(fixed, sizeof(fixed));
    for (unsigned int i = 0; i < MailboxReplyBytes; ++i)
        frame.PutUint8(i < count ? data[i] : 0);
    frame.PutUint8(ETB);
    frame.PutUint8(nextType);
    frame.PutUint16LE(nextLength);
    frame.PutUint8(0x00);
    AppendBlockCheck(frame);
}

void CommProtocolGEFanucSNPSlave::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    unsigned int const length = frame.GetLength();
    IOTxFrameBuffer mailbox;
    int const errorCode = hints.GetIntValue(1);
    // An error code takes precedence and the frame's data are not sent. The code goes low byte
    // first, so 0x0105 becomes 05 01.
    if (errorCode != 0) {
        unsigned char const data[2] = {static_cast<unsigned char>(errorCode & 0xFF),
                                       static_cast<unsigned char>((errorCode >> 8) & 0xFF)};
        BuildReplyMailbox(mailbox, 0xD1, data, 2, 0x00, 0);
        SendMailboxMessage(std::move(mailbox));
        return;
    }
    if (length <= MailboxReplyBytes) {
        unsigned char data[MailboxReplyBytes] = {};
        for (unsigned int i = 0; i < length; ++i)
            data[i] = frame.GetByte(i);
        BuildReplyMailbox(mailbox, 0xD4, data, length, 0x00, 0);
        SendMailboxMessage(std::move(mailbox));
        return;
    }
    // The text frame's length travels in 16 bits.
    if (length > 0xFFFF - TextFrameOverhead) {
        // Refused before anything is queued, so no mailbox goes out announcing a text frame that
        // does not follow.
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    // The first two bytes give the reply length, low byte first: 300 bytes is 0x012C and goes as
    // 2C 01.
    unsigned char data[MailboxReplyBytes] = {static_cast<unsigned char>(length & 0xFF),
                                             static_cast<unsigned char>(length >> 8),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0x01,
                                             0x01,
                                             0x00,
                                             0x01,
                                             0,
                                             0,
                                             0,
                                             0};
    BuildReplyMailbox(mailbox, 0x94, data, MailboxReplyBytes, 'T',
                      static_cast<unsigned short>(length + TextFrameOverhead));
    // The mailbox has to be queued ahead of the text frame it announces.
    SendMailboxMessage(std::move(mailbox));
    IOTxFrameBuffer text;
    BuildTextFrame(text, frame, 0, length);
    SendTextMessage(std::move(text));
}

void CommProtocolGEFanucSNPSlave::SendMailboxMessage(IOTxFrameBuffer&& frame)
{
    PrintVerboseLog("SendMailboxMessage()");
    QueueSNPMessage(true, SendFlag, std::move(frame));
}

void CommProtocolGEFanucSNPSlave::SendTextMessage(IOTxFrameBuffer&& frame)
{
    PrintVerboseLog("SendMailboxMessage()");
    QueueSNPMessage(true, SendFlag, std::move(frame));
}

void CommProtocolGEFanucSNPSlave::IOLinkFailed()
{
    PrintLog("IOLinkFailed");
    // With no CPU attached, OnRxSNPMessage ignores inquiries and requests until the next attach
    // succeeds.
    m_AttachedPLC = -1;
    CommProtocolGEFanucSNP::IOLinkFailed();
}

void CommProtocolGEFanucSNPSlave::OnRxAttachMessage(char const* cpuId)
{
    PrintLog("OnRxAttachMessage( CPUId '%s' )", cpuId);
    if (m_PLCs.empty())
        return;
    // An attach starts afresh, so the former attachment is gone even when the new id is not found.
    // This must come before m_AttachedPLC is set, because the reset clears it.
    IOLinkFailed();
    int found = -1;
    // An empty id selects the CPU that was added first.
    if (cpuId[0] == 0) {
        found = 0;
        PrintLog("...Attached to default CPU Id '%s'", m_PLCs[0].m_CPUId);
    } else {
        for (size_t i = 0; i < m_PLCs.size(); ++i) {
            // Ids must match in full, and with duplicates the first one added wins.
            if (std::strncmp(m_PLCs[i].m_CPUId, cpuId, CPUIdSize) == 0) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) {
            PrintLog("...no CPU Id found");
            // No answer is sent for an unknown id; the slave stays unattached.
            return;
        }
        PrintLog("...Attached to CPU Id '%s'", m_PLCs[static_cast<size_t>(found)].m_CPUId);
    }
    m_AttachedPLC = found;
    PrintVerboseLog("SendAttachResponse()");
    IOTxFrameBuffer frame;
    // The answer names the CPU chosen, which tells a master that sent an empty id what it is
    // attached to.
    BuildAttachFrame(frame, 'R', m_PLCs[static_cast<size_t>(found)].m_CPUId);
    QueueSNPMessage(false, AttachResponseSendFlag, std::move(frame));
}

void CommProtocolGEFanucSNPSlave::OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text)
{
    if (m_AttachedPLC < 0)
        return;
    // Handled before the sequence number is stored, so an inquiry does not disturb a reply still
    // owed to an earlier request.
    if (header.GetUint8(1) == 'I') {
        PrintVerboseLog("Rx SNP Inquiry message");
        PrintVerboseLog("SendInquiryResponse()");
        IOTxFrameBuffer frame;
        BuildInquiryFrame(frame);
        QueueSNPMessage(true, SendFlag, std::move(frame));
        return;
    }
    m_Sequence = header.GetUint8(8);
    PrintVerboseLog("Rx SNP message, Seq %d", m_Sequence);
    MessageHintsReceive hints(0);
    hints.SetStringValue(m_PLCs[static_cast<size_t>(m_AttachedPLC)].m_CPUId);
    unsigned char const service = header.GetUint8(20);
    hints.SetIntValue(0, service);
    // Service 7 has five parameter bytes at offsets 21 to 25, so its data start at 26 and 8 of the
    // mailbox's 13 request bytes remain for them.
    if (service == 7) {
        hints.SetIntValue(3, header.GetUint8(21));
        hints.SetIntValue(4, header.GetUint16LE(22));
        hints.SetIntValue(5, header.GetUint16LE(24));
    }
    // When a text frame came along, it alone is delivered, from offset 0. The service code and the
    // service 7 parameters still come from the mailbox.
    if (text.GetLength() > 0) {
        hints.SetIntValue(2, 0);
        GetMessageHandler()->ProcessRxMessage(hints, text);
    } else {
        hints.SetIntValue(2, service == 7 ? 26 : 21);
        GetMessageHandler()->ProcessRxMessage(hints, header);
    }
}

// Nothing follows a finished send, as the slave keeps no inquiry or attach deadlines.
void CommProtocolGEFanucSNPSlave::OnTxSNPMessageComplete()
{
}

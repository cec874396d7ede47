// The GE Fanuc SNP master: attaching, mailbox and text requests, replies
// and inquiries.
#include "CommProtocolGEFanucSNPMaster.h"

#include "IORxFrame.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <cstring>
#include <utility>

namespace {

// Runs the requesting side as a state machine around one request, held by pointer. A new request
// either goes out as a mailbox, or first causes an attach, or waits for the answer that is due.
// Answers bring the state back to AttachedIdle, and that is where a waiting request is released.
// Two deadlines drive the rest: one sends the attach some time after a long break, the other sends
// an inquiry on a quiet line or gives up on an answer that blocks a waiting request.
char const* const g_MasterSendStateTexts[] = {
    "NotAttached",    "SendLongBreak",  "SendAttach", "AttachedIdle", "SendSNPMessage",
    "SendSNPInquiry", "SendSNPInquiryPendingSendMessage",
};

// Copies at most 7 characters and terminates.
void CopyCPUId(char (&target)[CommProtocolGEFanucSNP::CPUIdSize], char const* source)
{
    // Clearing the whole array first guarantees the terminator after a 7-character id. A null
    // source leaves an empty id, which StartWaitingRequest reads as no particular CPU.
    std::memset(target, 0, sizeof(target));
    if (source != nullptr)
        std::memcpy(target, source, strnlen(source, sizeof(target) - 1));
}

} // namespace

CommProtocolGEFanucSNPMaster::CommProtocolGEFanucSNPMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                           GEFanucSNPMasterProtocolParams const& params)
    : CommProtocolGEFanucSNP(io, handler, params), m_InquiryIntervalMS(params.InquiryIntervalMS),
      m_BreakToAttachDelayMS(params.BreakToAttachDelayMS)
{
}

char const* CommProtocolGEFanucSNPMaster::GetMasterSendStateText(int state)
{
    // The text table is indexed by the state value, so its order must follow the MasterSendState
    // enum.
    return state >= NotAttached && state <= SendSNPInquiryPendingSendMessage ? g_MasterSendStateTexts[state]
                                                                             : "Unknown";
}

void CommProtocolGEFanucSNPMaster::SetMasterSendState(MasterSendState state)
{
    PrintVerboseLog("MasterSendState %d (%s) -> %d (%s)", static_cast<int>(m_MasterSendState),
                    GetMasterSendStateText(m_MasterSendState), static_cast<int>(state),
                    GetMasterSendStateText(state));
    m_MasterSendState = state;
}

// Holds one request at a time: a second call before the first has gone replaces the pointer,
// service byte and CPU id.
void CommProtocolGEFanucSNPMaster::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    DropPartialRxFrame();
    // The mailbox announces the text frame's length in 16 bits, so a longer request is refused
    // before any request state changes.
    if (frame.GetLength() > 0xFFFF) {
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    m_pRequest = &frame;
    m_bRequestWaiting = true;
    m_Service = static_cast<unsigned char>(hints.GetIntValue(0));
    CopyCPUId(m_RequestedCPUId, hints.GetStringValue());
    switch (m_MasterSendState) {
    case NotAttached:
    case AttachedIdle:
        StartWaitingRequest();
        break;
    case SendSNPInquiry:
        // The inquiry's answer must come first; this state makes OnRxSNPMessage release the
        // request when it arrives.
        SetMasterSendState(SendSNPInquiryPendingSendMessage);
        break;
    default:
        // Goes when the link is attached and idle again.
        PrintVerboseLog("... request waits, current state is %d (%s)", static_cast<int>(m_MasterSendState),
                        GetMasterSendStateText(m_MasterSendState));
        // A deadline that is already running is left alone, so repeated requests cannot keep
        // pushing back the moment when a missing answer is noticed.
        if (m_InquiryDeadline.IsNever())
            SetDeadline(m_InquiryDeadline, After(m_InquiryIntervalMS));
        break;
    }
}

// Chooses between attaching and sending. With "PLC1" attached, a request for "PLC1" or for no CPU
// goes straight to the mailbox, while one for "PLC2" attaches first. A request without an id
// attaches with an empty id when nothing is attached yet.
void CommProtocolGEFanucSNPMaster::StartWaitingRequest()
{
    if (!m_bRequestWaiting)
        return;
    bool const requested = m_RequestedCPUId[0] != 0;
    bool const attached = m_AttachedCPUId[0] != 0;
    if ((requested && std::strcmp(m_RequestedCPUId, m_AttachedCPUId) != 0) || (!requested && !attached) ||
        m_MasterSendState == NotAttached)
        StartAttachPLC();
    else
        SendMailboxMessage();
}

void CommProtocolGEFanucSNPMaster::StartAttachPLC()
{
    if (GetParams().SkipLongBreak) {
        SendAttachMessage();
        return;
    }
    // The attach is not sent here: m_AttachDeadline leaves the delay after the break, and
    // ProcessSNPProtocolTimeout then calls SendAttachMessage.
    SetMasterSendState(SendLongBreak);
    SendSNPBreak(4);
    SetDeadline(m_AttachDeadline, After(m_BreakToAttachDelayMS));
}

void CommProtocolGEFanucSNPMaster::SendAttachMessage()
{
    PrintVerboseLog("SendAttachMessage()");
    SetMasterSendState(SendAttach);
    IOTxFrameBuffer frame;
    BuildAttachFrame(frame, 'A', m_RequestedCPUId);
    QueueSNPMessage(false, SendFlag, std::move(frame));
}

void CommProtocolGEFanucSNPMaster::SendMailboxMessage()
{
    PrintVerboseLog("SendMailboxMessage()");
    if (m_MasterSendState == SendSNPInquiry) {
        SetMasterSendState(SendSNPInquiryPendingSendMessage);
        return;
    }
    if (m_MasterSendState != AttachedIdle || !m_bRequestWaiting || m_pRequest == nullptr)
        return;
    IOTxFrameBuffer const& request = *m_pRequest;
    // The flag falls once the request is being sent, so a flag set during SendSNPMessage means
    // that a further request has been handed over.
    m_bRequestWaiting = false;
    unsigned int const length = request.GetLength();
    // The reply must carry this number, which OnRxSNPMessage compares with m_Sequence. It wraps
    // from 255 to 0.
    ++m_Sequence;

    IOTxFrameBuffer mailbox;
    mailbox.ResetTxFrame();
    mailbox.PutUint8(ESC);
    mailbox.PutUint8('M');
    mailbox.PutUint16LE(0);
    mailbox.PutUint24LE(0);
    mailbox.PutUint8(0x00);
    mailbox.PutUint8(m_Sequence);
    // These eleven bytes fill offsets 9 to 19, which puts the service byte at offset 20 and the
    // request data at 21 to 33, where the slave reads them.
    static unsigned char const fixed[] = {0xC0, 0x10, 0x3A, 0x00, 0x00, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x01};
    mailbox.PutBytes(fixed, sizeof(fixed));
    mailbox.PutUint8(m_Service);
    // A short request is padded with zeros, so the mailbox has the same size for every request.
    for (unsigned int i = 0; i < MailboxRequestBytes; ++i)
        mailbox.PutUint8(i < length ? request.GetByte(i) : 0);
    mailbox.PutUint8(ETB);
    bool const withText = length > MailboxRequestBytes;
    mailbox.PutUint8(withText ? 'T' : 0x00);
    // The announced length is the remaining length - 13 bytes plus 8 for the frame around them. A
    // 20-byte request leaves 7 bytes for the text frame and announces 15.
    mailbox.PutUint16LE(withText ? static_cast<unsigned short>(length - 5) : 0);
    mailbox.PutUint8(0x00);
    AppendBlockCheck(mailbox);

    SetMasterSendState(SendSNPMessage);
    QueueSNPMessage(true, SendFlag, std::move(mailbox));
    if (withText) {
        IOTxFrameBuffer text;
        BuildTextFrame(text, request, MailboxRequestBytes, length - MailboxRequestBytes);
        QueueSNPMessage(true, SendFlag, std::move(text));
    }
}

void CommProtocolGEFanucSNPMaster::SendInquiryMessage()
{
    PrintVerboseLog("SendInquiryMessage()");
    // An inquiry is sent just from the idle state, so it cannot overlap an exchange whose answer
    // is still due.
    if (m_MasterSendState != AttachedIdle) {
        PrintVerboseLog("... ignoring because current state is %d (%s)", static_cast<int>(m_MasterSendState),
                        GetMasterSendStateText(m_MasterSendState));
        return;
    }
    IOTxFrameBuffer frame;
    BuildInquiryFrame(frame);
    SetMasterSendState(SendSNPInquiry);
    QueueSNPMessage(true, SendFlag, std::move(frame));
}

// Both deadlines are cleared so that a break or inquiry begun before the reset cannot trigger a
// send later. The request fields are left to the caller.
void CommProtocolGEFanucSNPMaster::ForgetAttachment()
{
    std::memset(m_AttachedCPUId, 0, sizeof(m_AttachedCPUId));
    SetMasterSendState(NotAttached);
    m_InquiryDeadline.SetNever();
    m_AttachDeadline.SetNever();
}

void CommProtocolGEFanucSNPMaster::IOLinkFailed()
{
    PrintLog("IOLinkFailed");
    ForgetAttachment();
    m_bRequestWaiting = false;
    m_pRequest = nullptr;
    CommProtocolGEFanucSNP::IOLinkFailed();
}

void CommProtocolGEFanucSNPMaster::OnRxAttachMessage(char const* cpuId)
{
    PrintLog("Rx Attach Message.  CPU Id '%s'", cpuId);
    CopyCPUId(m_AttachedCPUId, cpuId);
    SetMasterSendState(AttachedIdle);
    SetDeadline(m_InquiryDeadline, After(m_InquiryIntervalMS));
    // Calls SendMailboxMessage directly instead of StartWaitingRequest: the id in the answer may
    // differ from the requested one, and comparing them again would start another attach.
    if (m_bRequestWaiting)
        SendMailboxMessage();
}

void CommProtocolGEFanucSNPMaster::OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text)
{
    SetDeadline(m_InquiryDeadline, After(m_InquiryIntervalMS));
    unsigned char const type = header.GetUint8(1);
    if (type == 'I') {
        PrintVerboseLog("Rx SNP Inquiry response");
        // Must be read before the state is overwritten below.
        bool const pending = m_MasterSendState == SendSNPInquiryPendingSendMessage;
        SetMasterSendState(AttachedIdle);
        if (pending)
            StartWaitingRequest();
        return;
    }
    unsigned char const sequence = header.GetUint8(8);
    PrintVerboseLog("Rx SNP message, Seq %d", sequence);
    // A wrong number means request and reply no longer match. The link is reset, which also drops
    // a request that was waiting.
    if (sequence != m_Sequence) {
        PrintLog("** Rx Sequence %d when %d was expected", sequence, m_Sequence);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(header.GetLength() + text.GetLength()));
        IOLinkFailed();
        return;
    }
    // Set before the handler is called, so that a request sent from inside ProcessRxMessage can
    // start at once.
    SetMasterSendState(AttachedIdle);
    MessageHintsReceive hints(0);
    switch (header.GetUint8(9)) {
    case 0xD1:
        // The error code is in bytes 20 and 21, low byte first: 05 01 gives 0x0105.
        hints.SetIntValue(1, header.GetUint16LE(20));
        GetMessageHandler()->ProcessRxMessage(hints, header);
        break;
    case 0xD4:
        hints.SetIntValue(1, 0);
        hints.SetIntValue(2, 22);
        GetMessageHandler()->ProcessRxMessage(hints, header);
        break;
    case 0x94:
        GetMessageHandler()->ProcessRxMessage(hints, text);
        break;
    // Other mailbox types are not delivered, but the exchange counts as finished and the next
    // request may go.
    default:
        break;
    }
    // The handler may already have started a new request, in which case the state is no longer
    // idle.
    if (m_MasterSendState == AttachedIdle)
        StartWaitingRequest();
}

void CommProtocolGEFanucSNPMaster::OnTxSNPMessageComplete()
{
    // Counts the interval from the end of sending, so a long transmission does not use up the time
    // allowed for the answer.
    SetDeadline(m_InquiryDeadline, After(m_InquiryIntervalMS));
}

void CommProtocolGEFanucSNPMaster::GetNextSNPProtocolTimeout(CZVTimestamp& earliest) const
{
    CommProtocolGEFanucSNP::GetNextSNPProtocolTimeout(earliest);
    if (m_InquiryDeadline < earliest)
        earliest = m_InquiryDeadline;
    if (m_AttachDeadline < earliest)
        earliest = m_AttachDeadline;
}

void CommProtocolGEFanucSNPMaster::ProcessSNPProtocolTimeout(CZVTimestamp const& now)
{
    PrintVerboseLog("ProcessSNPProtocolTimeout()");
    if (!m_InquiryDeadline.IsNever() && now >= m_InquiryDeadline) {
        // Cleared before acting, because the steps below may arm it again.
        m_InquiryDeadline.SetNever();
        // In SendAttach the waiting request is the one the attach is for; in SendSNPMessage it is
        // a later one, queued behind the request now in progress.
        if (m_bRequestWaiting && (m_MasterSendState == SendSNPMessage || m_MasterSendState == SendAttach)) {
            // The answer that would free the waiting request is not coming.
            IOTxFrameBuffer const* const request = m_pRequest;
            HandleFatalCommunicationError("No answer while a request waits");
            m_pRequest = request;
            m_bRequestWaiting = true;
            StartWaitingRequest();
            // Leaves at once, since StartWaitingRequest may just have armed a new attach deadline.
            return;
        }
        SendInquiryMessage();
    }
    if (!m_AttachDeadline.IsNever() && now >= m_AttachDeadline) {
        m_AttachDeadline.SetNever();
        SendAttachMessage();
    }
    CommProtocolGEFanucSNP::ProcessSNPProtocolTimeout(now);
}

// The DNP3 outstation record: life, queueing, state changes, link failure and
// logging. Sending and receiving live in DNP3OutstationSend.cpp and
// DNP3OutstationReceive.cpp.
#include "DNP3Outstation.h"

#include "CommMessageHandler.h"
#include "CommProtocolClock.h"
#include "CommProtocolDNP3Full.h"

#include <cstdarg>

char const* DNP3Outstation::SendStateText(SendState state)
{
    switch (state) {
    case SecUnResetIdle: return "SecUnResetIdle";
    case SecResetIdle: return "SecResetIdle";
    case ResetLinkWait1: return "ResetLinkWait1";
    case ResetLinkWait2: return "ResetLinkWait2";
    case URLinkStatusWait: return "URLinkStatusWait";
    case TestWait: return "TestWait";
    case CfmdDataWait: return "CfmdDataWait";
    case RLinkStatusWait: return "RLinkStatusWait";
    }
    return "Unknown";
}

DNP3Outstation::DNP3Outstation(CommProtocolDNP3Full* owner, unsigned short address, unsigned short masterAddress,
                               bool verbose)
    : m_pOwner(owner), m_Address(address), m_MasterAddress(masterAddress), m_bVerbose(verbose),
      m_LogName("OS " + std::to_string(address))
{
    m_TxFrame.ResetTxFrame();
    m_AnswerFrame.ResetTxFrame();
}

// The destructor is private, so a record ends here and cannot be deleted from outside. A caller
// must not use the record after giving up its reference.
void DNP3Outstation::Release()
{
    if (m_RefCount.Decrement() == 0)
        delete this;
}

CCommMessageHandler* DNP3Outstation::Handler() const
{
    return m_pOwner->GetMessageHandler();
}

bool DNP3Outstation::IsMasterSide() const
{
    return m_pOwner->IsMaster();
}

// The direction bit of the data-link control octet: set in frames from a master, clear in frames
// from an outstation.
unsigned char DNP3Outstation::Dir() const
{
    return IsMasterSide() ? 0x80 : 0x00;
}

// A message counts until it leaves the queue, so also while its frames are being sent. A wait for
// an answer does not count by itself; IsWaitingForDataLink tells that.
bool DNP3Outstation::HasPendingWork() const
{
    return !m_Queue.empty() || m_bLinkStatusWanted || m_bTestLinkWanted || m_bSendAck || m_bSendNack ||
           m_bSendLinkStatus || m_bSendNotSupported || m_bConfirmUnsolicited || m_bConfirmSolicited;
}

// Keeps m_Deadline in step with the state: idle states have no deadline, and entering a waiting
// state, even the same one again, starts a full time-out. Setting m_SendState directly would break
// this.
void DNP3Outstation::SetSendState(SendState state)
{
    m_SendState = state;
    if (state == SecUnResetIdle || state == SecResetIdle) {
        m_Deadline.SetNever();
    } else {
        m_Deadline = CommProtocolClock::UTCNow();
        m_Deadline.AddMilliseonds(m_pOwner->GetDataLinkTimeout());
    }
    PrintVerboseLog("New SendState: %s", SendStateText(state));
}

void DNP3Outstation::QueueApplicationMessage(unsigned char control, unsigned char functionCode, unsigned short iin,
                                             IOTxFrameBuffer const& objects)
{
    ApplicationMessage message;
    message.number = ++m_MessageCounter;
    // Unsolicited and solicited messages are numbered apart. The counters run on and only their
    // low four bits are sent: control 0xC0 with counter 17 becomes 0xC1. The first number after a
    // link failure is 1.
    unsigned int const sequence = (control & 0x10) ? ++m_UnsolicitedSequence : ++m_SolicitedSequence;
    message.control = static_cast<unsigned char>((control & 0xF0) | (sequence & 0x0F));
    // The expected response number is set when the request is queued, not when it is sent.
    // ProcessRxApplicationFragment discards solicited responses that carry another one.
    if (IsMasterSide() && (control & 0x10) == 0)
        m_ResponseSequence = static_cast<int>(sequence & 0x0F);
    message.functionCode = functionCode;
    message.iin = iin;
    message.objects = std::make_shared<IOTxFrameBuffer const>(objects);
    // The object bytes that fit in one frame: 250 less the transport octet, less an application
    // header of 2 bytes in a request or 4 in a response. Anything longer needs several frames,
    // which the owner takes into account when choosing confirmed data.
    unsigned int const firstFrameRoom = IsMasterSide() ? 247 : 245;
    message.confirmed = m_pOwner->SendUsingConfirmedUserData(objects.GetLength() > firstFrameRoom);
    m_Queue.push_back(message);
    PrintVerboseLog("Queue AppMessage #%d, FN %d, Length %d", message.number, functionCode,
                    static_cast<int>(objects.GetLength()));
    // Comes last because sending takes the message from the queue.
    m_pOwner->StartSendForOutstation(this);
}

void DNP3Outstation::QueueRequestLinkStatus()
{
    m_bLinkStatusWanted = true;
    m_pOwner->StartSendForOutstation(this);
}

void DNP3Outstation::QueueTestLinkStates()
{
    m_bTestLinkWanted = true;
    m_pOwner->StartSendForOutstation(this);
}

void DNP3Outstation::ProcessRxDataLinkFrame(unsigned char ctrl, IORxFrame const& userData)
{
    if (ctrl & 0x40)
        ProcessRxRequest(ctrl, userData);
    else
        ProcessRxResponse(ctrl, userData);
}

void DNP3Outstation::IOLinkFailed()
{
    PrintLog("IOLinkFailed()");
    for (ApplicationMessage const& message : m_Queue)
        PrintLog("Delete AppMessage #%d", message.number);
    m_Queue.clear();
    m_bLinkStatusWanted = false;
    m_bTestLinkWanted = false;
    m_bLinkReset = false;
    m_bFcb = false;
    m_Retries = 0;
    m_Refusals = 0;
    m_SecondaryReset = 0;
    m_bExpectedFcb = false;
    m_SolicitedSequence = 0;
    m_UnsolicitedSequence = 0;
    // With -1, the next solicited response is accepted whatever its number, until a new request is
    // queued.
    m_ResponseSequence = -1;
    m_bSendAck = m_bSendNack = m_bSendLinkStatus = m_bSendNotSupported = false;
    m_bConfirmUnsolicited = m_bConfirmSolicited = false;
    m_TransportReceiveSequence = 0;
    m_bAssembling = false;
    m_Fragment.ResetBuffer();
    m_bCollecting = false;
    // Only the used length is cleared; the buffer keeps its size for the next response.
    m_ApplicationFrameLength = 0;
    m_UnsolicitedConfirmSequence = 0;
    m_SolicitedConfirmSequence = 0;
    SetSendState(SecUnResetIdle);
}

void DNP3Outstation::LogVA(char const* format, va_list args)
{
    Handler()->LogCommProtocolVA(m_LogName, format, args);
}

void DNP3Outstation::PrintLog(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVA(format, args);
    va_end(args);
}

void DNP3Outstation::PrintVerboseLog(char const* format, ...)
{
    if (!m_bVerbose)
        return;
    va_list args;
    va_start(args, format);
    LogVA(format, args);
    va_end(args);
}

// The common part of the master transactions and the transactions that
// poll, bring on line, change unsolicited reporting and set the clock.
#include "DNP3Trans.h"

#include "DNP3DeviceErrors.h"
#include "DNP3ObjectParser.h"
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"
#include "ZVTimestamp.h"

#include <cstdio>

// Writes each line to the transaction's driver log.
class DNP3Trans::LogSink : public COutputLog {
public:
    explicit LogSink(DNP3Trans& transaction) : m_Transaction(transaction) {}
    void Clear() override {}
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        // The precision limits the output to length characters, so the text need not end in a
        // null.
        m_Transaction.TransactionPrintLog(DriverLogTransactions, "%.*s", static_cast<int>(length), text);
    }

private:
    DNP3Trans& m_Transaction;
};

DNP3Trans::DNP3Trans(TransactionHost& host, TagIdentification const& tag, int kind, uint16_t address,
                     TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, kind, request), m_Address(address)
{}

DNP3Trans::~DNP3Trans() = default;

// Only the first problem of a reply fails the transaction; later ones find the flag set and leave
// that message in place. With problems at offsets 4 and 9, the error names offset 4. ParseReply
// clears the flag for the next reply.
void DNP3Trans::OnUnsupportedFeature(unsigned int offset, char const* text)
{
    if (!m_bParseProblem)
        FailTransactionBecauseOfReplyFormatError("Reply offset %u: %s", offset, text);
    m_bParseProblem = true;
}

// Clears whatever the previous step left, then fills hints 0 to 3. A read for outstation 10 gives
// 1, 10, 0xC0, 1.
void DNP3Trans::SetRequestHints(MessageHintsSend& hints, uint8_t function) const
{
    hints.ResetHints();
    hints.SetIntValue(0, MessageApplication);
    hints.SetIntValue(1, m_Address);
    hints.SetIntValue(2, ApplicationControl);
    hints.SetIntValue(3, function);
    // A request without objects is still a whole application message.
    hints.SetSendWhenEmpty();
}

// Low byte first: 0x1234 is written as 34 12.
void DNP3Trans::PutUint16(IOTxFrameBuffer& frame, uint16_t value)
{
    frame.PutUint8(static_cast<unsigned char>(value));
    frame.PutUint8(static_cast<unsigned char>(value >> 8));
}

// Low half first, each half through PutUint16: 0x12345678 is written as 78 56 34 12.
void DNP3Trans::PutUint32(IOTxFrameBuffer& frame, uint32_t value)
{
    PutUint16(frame, static_cast<uint16_t>(value));
    PutUint16(frame, static_cast<uint16_t>(value >> 16));
}

// The low 32 bits, then the next 16; bits 48 and up are dropped. 0x010203040506 is written as 06
// 05 04 03 02 01.
void DNP3Trans::PutUint48(IOTxFrameBuffer& frame, uint64_t value)
{
    PutUint32(frame, static_cast<uint32_t>(value));
    PutUint16(frame, static_cast<uint16_t>(value >> 32));
}

void DNP3Trans::PutAllObjectsHeader(IOTxFrameBuffer& frame, uint8_t group, uint8_t variation)
{
    frame.PutUint8(group);
    frame.PutUint8(variation);
    frame.PutUint8(0x06);
}

// Mask 0x0E has bits 1, 2 and 3 set and gives 60/2, 60/3, 60/4; mask 0x01 gives 60/1. Bits above 3
// are ignored, and a mask of 0 writes nothing.
void DNP3Trans::PutClassHeaders(IOTxFrameBuffer& frame, unsigned mask)
{
    for (unsigned bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit))
            PutAllObjectsHeader(frame, 60, static_cast<uint8_t>(bit + 1));
}

void DNP3Trans::StartRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints, uint8_t function)
{
    frame.ResetTxFrame();
    SetRequestHints(hints, function);
}

// Hint 3 carries the 16 bits of internal indications. After true the caller must end its reply
// handling with true as well, since the failure is already recorded.
bool DNP3Trans::FailOnIINError(MessageHintsReceive const& hints)
{
    DNP3DeviceErrorIIN const error(static_cast<uint16_t>(hints.GetIntValue(3)));
    if (!error.IsError())
        return false;
    FailTransactionBecauseOfDeviceError(error);
    return true;
}

bool DNP3Trans::ParseReply(IORxFrame const& frame)
{
    // The flag may still be set from an earlier reply of the same transaction, which would make a
    // good reply look bad.
    m_bParseProblem = false;
    // The parser reports to this transaction, so its On... callbacks run during the parse call,
    // and OnUnsupportedFeature can set the flag even if the parser itself returns true.
    DNP3ObjectParser parser(true, this);
    bool const parsed = parser.TryParseDNP3ObjectData(frame);
    return parsed && !m_bParseProblem;
}

// The sink is created on first use and then kept. It refers back to this transaction, so the
// returned reference must not outlive it.
COutputLog& DNP3Trans::TransactionLog()
{
    if (!m_pLog)
        m_pLog = std::make_unique<LogSink>(*this);
    return *m_pLog;
}

// --- Poll device ------------------------------------------------------------

DNP3TransPollDevice::DNP3TransPollDevice(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                         TaskQueueReq* request)
    : DNP3Trans(host, tag, 2, address, request)
{
    SetTransactionName("Poll PLC");
}

void DNP3TransPollDevice::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, 0);
    // Must follow StartRequest, which sets hint 0 to an application request. This turns the
    // message into a link status request, and no object data is written.
    hints.SetIntValue(0, MessageLinkStatus);
    hints.AddReplyEstimate(256);
}

// Arrival of a reply is the whole test: neither the internal indications nor the content is looked
// at.
bool DNP3TransPollDevice::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                            unsigned int& consumed)
{
    consumed = frame.GetLength();
    SetCompletionCodeSuccess();
    return true;
}

// --- Restart communication --------------------------------------------------

DNP3TransRestartComm::DNP3TransRestartComm(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                           bool unsolicitedWanted, TaskQueueReq* request)
    : DNP3Trans(host, tag, 2, address, request), m_bUnsolicitedWanted(unsolicitedWanted)
{
    char name[64];
    std::snprintf(name, sizeof name, "Restart Comm OS %hu", address);
    SetTransactionName(name);
}

// Returns to the first step and drops the integrity data and the time flag of an earlier run.
bool DNP3TransRestartComm::BeginTransaction(unsigned int)
{
    m_Step = StepDisableUnsolicited;
    m_Integrity.clear();
    m_bNeedsTime = false;
    return true;
}

// The request is chosen by m_Step, not by the step argument. Only ProcessReplyFrame advances
// m_Step, so building again before a reply has been handled repeats the same request.
void DNP3TransRestartComm::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    switch (m_Step) {
    case StepDisableUnsolicited:
        StartRequest(frame, hints, DNP3FunctionDisableUnsolicited);
        // 0x0E selects classes 1 to 3, the event classes; class 0 is static data and has no
        // unsolicited reporting to switch off.
        PutClassHeaders(frame, 0x0E);
        hints.AddReplyEstimate(19);
        break;
    case StepDeviceAttributes:
        StartRequest(frame, hints, DNP3FunctionRead);
        // Five bytes per attribute: group 0, the variation, qualifier 0x00, then start and stop
        // index, both 0. Each attribute gets its own header because the variation selects it.
        for (unsigned char const variation : DNP3DeviceAttr::DeviceAttr) {
            frame.PutUint8(0);
            frame.PutUint8(variation);
            frame.PutUint8(0x00);
            frame.PutUint8(0);
            frame.PutUint8(0);
        }
        hints.AddReplyEstimate(250);
        break;
    case StepIntegrityPoll:
        // Events of classes 1-3, then the static data.
        StartRequest(frame, hints, DNP3FunctionRead);
        // Class 0 is added by a separate call because PutClassHeaders works in bit order: mask
        // 0x0F would put 60/1 ahead of the events.
        PutClassHeaders(frame, 0x0E);
        PutAllObjectsHeader(frame, 60, 1);
        hints.AddReplyEstimate(250);
        break;
    default:
        StartRequest(frame, hints, DNP3FunctionWrite);
        // Internal indications 80/1, index 7 only: the device-restart bit, cleared.
        frame.PutUint8(80);
        frame.PutUint8(1);
        frame.PutUint8(0x00);
        // Start and stop are the same index, so the range covers one bit; the final byte 0x00 is
        // its new value.
        frame.PutUint8(DNP3DeviceErrorIIN::BitDeviceRestart);
        frame.PutUint8(DNP3DeviceErrorIIN::BitDeviceRestart);
        frame.PutUint8(0x00);
        hints.AddReplyEstimate(19);
        break;
    }
}

// Each reply either moves m_Step on and returns false to have the next request built, or sets a
// result and returns true.
bool DNP3TransRestartComm::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                             unsigned int& consumed)
{
    consumed = frame.GetLength();
    auto const iin = static_cast<uint16_t>(hints.GetIntValue(3));
    DNP3DeviceErrorIIN const status(iin);
    switch (m_Step) {
    case StepDisableUnsolicited:
        // A refusal matters only if unsolicited reporting is wanted. Otherwise the error is
        // ignored and the start-up goes on, so outstations without that feature can still come on
        // line.
        if (m_bUnsolicitedWanted && status.IsError()) {
            FailTransactionBecauseOfDeviceError(
                DNP3DeviceErrorIIN(iin, "Unsolicited not supported by outstation"));
            return true;
        }
        m_Step = StepDeviceAttributes;
        return false;
    case StepDeviceAttributes: {
        // The objects go to m_DeviceAttr, not to this transaction, so a parse problem does not
        // fail it through OnUnsupportedFeature. The parse result and the indications are not
        // checked either: attributes are optional, and the integrity poll follows in any case.
        DNP3ObjectParser parser(true, &m_DeviceAttr);
        parser.TryParseDNP3ObjectData(frame);
        m_Step = StepIntegrityPoll;
        return false;
    }
    case StepIntegrityPoll:
        if (status.IsError()) {
            FailTransactionBecauseOfDeviceError(DNP3DeviceErrorIIN(iin, "Startup Integrity Poll failed"));
            return true;
        }
        // Copied as raw object data for the owner to read through the getters after this frame is
        // done with.
        m_Integrity.resize(frame.GetLength());
        frame.GetBytes(0, frame.GetLength(), m_Integrity.data());
        // With the restart bit set, one more request is needed to clear it. The integrity data
        // already copied is kept, and the need-time flag is then taken from the reply to that
        // request instead of this one.
        if (status.IsBitSet(DNP3DeviceErrorIIN::BitDeviceRestart)) {
            m_Step = StepClearRestart;
            return false;
        }
        m_bNeedsTime = status.IsBitSet(DNP3DeviceErrorIIN::BitNeedTime);
        SetCompletionCodeSuccess();
        return true;
    default:
        m_bNeedsTime = status.IsBitSet(DNP3DeviceErrorIIN::BitNeedTime);
        SetCompletionCodeSuccess();
        return true;
    }
}

// --- Class data poll --------------------------------------------------------

DNP3TransClassNDataPoll::DNP3TransClassNDataPoll(TransactionHost& host, TagIdentification const& tag,
                                                 uint16_t address, unsigned classMask, TaskQueueReq* request)
    : DNP3Trans(host, tag, 1, address, request), m_ClassMask(classMask)
{
    char name[64];
    std::snprintf(name, sizeof name, "Data Poll OS %d, ClassMask %d", address, classMask);
    SetTransactionName(name);
}

// Mask 0x0F gives 60/2, 60/3, 60/4, 60/1; mask 0x05 gives 60/3, 60/1. PutClassHeaders is not used
// because it would put class 0 first.
void DNP3TransClassNDataPoll::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionRead);
    // Event classes 1, 2, 3 first, then the static data of class 0.
    for (unsigned cls : {1u, 2u, 3u, 0u})
        if (m_ClassMask & (1u << cls))
            PutAllObjectsHeader(frame, 60, static_cast<uint8_t>(cls + 1));
}

bool DNP3TransClassNDataPoll::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints,
                                                IORxFrame const& frame, unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (FailOnIINError(hints))
        return true;
    // Stored only after the error check, so a failed poll leaves the indications and the response
    // data as they were.
    m_IIN = static_cast<uint16_t>(hints.GetIntValue(3));
    m_Response.resize(frame.GetLength());
    frame.GetBytes(0, frame.GetLength(), m_Response.data());
    SetCompletionCodeSuccess();
    return true;
}

// --- Enable / disable unsolicited -------------------------------------------

DNP3TransEnableUnsolicited::DNP3TransEnableUnsolicited(TransactionHost& host, TagIdentification const& tag,
                                                       uint16_t address, unsigned enableMask, unsigned disableMask,
                                                       TaskQueueReq* request)
    : DNP3Trans(host, tag, 1, address, request), m_EnableMask(enableMask), m_DisableMask(disableMask)
{
    char name[96];
    std::snprintf(name, sizeof name, "ChangeUnsolicited OS %d, EnableMask 0x%X, DisableMask 0x%X", address,
                  enableMask, disableMask);
    SetTransactionName(name);
}

bool DNP3TransEnableUnsolicited::BeginTransaction(unsigned int)
{
    // The disable request is skipped when its mask is empty.
    m_Step = m_DisableMask != 0 ? StepDisable : StepEnable;
    return true;
}

void DNP3TransEnableUnsolicited::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    bool const disable = m_Step == StepDisable;
    StartRequest(frame, hints, disable ? DNP3FunctionDisableUnsolicited : DNP3FunctionEnableUnsolicited);
    PutClassHeaders(frame, disable ? m_DisableMask : m_EnableMask);
}

bool DNP3TransEnableUnsolicited::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints,
                                                   IORxFrame const& frame, unsigned int& consumed)
{
    consumed = frame.GetLength();
    // Stored before the error check, so GetIIN also gives the indications of a reply that failed
    // the transaction.
    m_IIN = static_cast<uint16_t>(hints.GetIntValue(3));
    if (FailOnIINError(hints))
        return true;
    // A second request is made only if there is something to enable. With disable mask 0x0E and
    // enable mask 0x02, the first reply returns false and an enable request with 60/2 follows;
    // with enable mask 0 the first reply completes the transaction.
    if (m_Step == StepDisable && m_EnableMask != 0) {
        m_Step = StepEnable;
        return false;
    }
    SetCompletionCodeSuccess();
    return true;
}

// --- Set clock --------------------------------------------------------------

DNP3TransSetClock::DNP3TransSetClock(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                     bool tcp, TaskQueueReq* request, CDriverTaskClock const* clock)
    : DNP3Trans(host, tag, 1, address, request), m_bTcp(tcp),
      m_pClock(clock != nullptr ? clock : &CDriverTaskClock::GetSystemClock())
{
    char name[64];
    std::snprintf(name, sizeof name, "SetClock OS %hu", address);
    SetTransactionName(name);
}

bool DNP3TransSetClock::BeginTransaction(unsigned int)
{
    // TCP goes straight to the write; otherwise the delay measurement comes first and its reply
    // leads to the write.
    m_Step = m_bTcp ? StepWrite : StepDelayMeasure;
    return true;
}

void DNP3TransSetClock::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_Step == StepDelayMeasure) {
        // This request has no objects; it is still sent because SetRequestHints marks the message
        // to go out even when empty.
        StartRequest(frame, hints, DNP3FunctionDelayMeasure);
        return;
    }
    StartRequest(frame, hints, DNP3FunctionWrite);
    // The clock is read while the write request is built, not when the transaction begins, so time
    // spent on the delay measurement does not make the value old. A rebuilt request gets a fresh
    // time too.
    long long const microseconds = m_pClock->Now().GetUnixTimeMicroSeconds();
    // Microseconds become whole milliseconds, the fraction cut off: 1700000000123456 gives
    // 1700000000123. A time before 1970 is written as 0, since the field is unsigned.
    m_TimeWritten = microseconds > 0 ? static_cast<uint64_t>(microseconds / 1000) : 0;
    // Time and date 50/1, qualifier 0x07: one object, 48-bit milliseconds.
    frame.PutUint8(50);
    frame.PutUint8(1);
    frame.PutUint8(0x07);
    frame.PutUint8(1);
    // Six bytes, which with the four header bytes make ten bytes of object data.
    PutUint48(frame, m_TimeWritten);
}

bool DNP3TransSetClock::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                          unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (m_Step == StepDelayMeasure) {
        // An outstation without delay measurement still takes the time.
        auto const iin = static_cast<uint16_t>(hints.GetIntValue(3));
        // Takes the bit for an unsupported function code out of the copy that is tested. If it was
        // the only error reported, the write step still follows; any other error fails the
        // transaction here.
        DNP3DeviceErrorIIN const other(
            static_cast<uint16_t>(iin & ~(1u << DNP3DeviceErrorIIN::BitNoFunctionCodeSupport)));
        if (other.IsError()) {
            FailTransactionBecauseOfDeviceError(other);
            return true;
        }
        // ParseReply has already failed the transaction, so true ends it without a success code
        // and the clock is not written.
        if (!ParseReply(frame))
            return true;
        m_Step = StepWrite;
        return false;
    }
    // For the write itself no indication is masked out: an unsupported function code fails the
    // transaction here.
    if (FailOnIINError(hints))
        return true;
    SetCompletionCodeSuccess();
    return true;
}

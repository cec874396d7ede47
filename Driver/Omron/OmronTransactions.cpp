/*
 * Builds the requests and reads the replies for polling Omron devices, reading and writing their
 * memory, setting their clocks and agreeing FINS/TCP node addresses. Each device transaction has
 * one build and process pair for Host Link text and one for FINS bytes, and the protocol kind held
 * by the base class also sets how many items fit in a request. A process function returns false to
 * have the next request built and true once the transaction has ended, well or badly. Step fields
 * and request counters carry the position between these calls, so BeginTransaction resets them
 * before the base class starts.
 */
#include "OmronTransactions.h"

#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "OmronErrors.h"
#include "ZVTimestamp.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr uint8_t FinsMemoryAreaRead[] = {0x01, 0x01};
constexpr uint8_t FinsMemoryAreaWrite[] = {0x01, 0x02};
// The third byte is a parameter of the controller data read; keeping it in the table sends it
// together with the two command bytes.
constexpr uint8_t FinsControllerDataRead[] = {0x05, 0x01, 0x00};
constexpr uint8_t FinsControllerStatusRead[] = {0x06, 0x01};
constexpr uint8_t FinsClockWrite[] = {0x07, 0x02};
// Where a Host Link reply's data begins: '@', unit, command, end code.
constexpr unsigned int HostLinkDataOffset = 7;
// The reply of a write: '@', unit, command, end code, FCS, '*', CR.
constexpr unsigned int HostLinkWriteReplyEstimate = 11;
// Ten FINS header bytes, two command bytes and two end code bytes make 14; a write reply has no
// data after them.
constexpr unsigned int FinsWriteReplyEstimate = 14;

// N comes from the array's type, so exactly the bytes of the table are sent: three for
// FinsControllerDataRead, two for the other commands. The parameter must stay an array reference
// for this to work.
template <size_t N>
void PutCommand(IOTxFrame& frame, uint8_t const (&bytes)[N])
{
    frame.PutBytes(bytes, N);
}

// The result is a std::string so that the text outlives the local buffer handed to GetAddress.
std::string AddressText(DataAddressRegs const& address)
{
    char text[32];
    return address.GetAddress(text);
}

// The PLC message of a status: up to count characters from offset, stopping
// at CR or 0.
std::string ReadMessage(IORxFrame const& frame, unsigned int offset, unsigned int count)
{
    std::string message;
    // Callers check the frame length first, because up to count characters are read from offset
    // on. An unused message of zeros gives an empty string.
    for (unsigned int i = 0; i < count; ++i) {
        char const c = static_cast<char>(frame.GetUint8(offset + i));
        if (c == '\r' || c == '\0')
            break;
        message += c;
    }
    return message;
}

// Host Link: letter, the EM bank digits, the word as four decimal digits.
void PutHostLinkArea(IOTxFrame& frame, OmronMemoryArea const& area, unsigned int offset)
{
    // The caller has just put "R" or "W", and this letter completes the two-letter command. With
    // letter 'D' and word 100 a read becomes "RD0100".
    frame.PutUint8(static_cast<unsigned char>(area.m_Letter));
    // Only EM has bank digits, and they must come before the word number. The remainder keeps the
    // bank within its two digits.
    if (area.m_Type == OmronMemoryArea::EM)
        frame.Put2DecimalDigits(static_cast<unsigned char>(area.m_Bank % 100));
    frame.Put4DecimalDigits(static_cast<unsigned short>(area.HostLinkNumber(offset)));
}

// FINS memory area read or write parameters: area, start, bit 0, count.
void PutFinsArea(IOTxFrame& frame, OmronMemoryArea const& area, unsigned int offset, unsigned int count)
{
    // Reads and word writes both use this area code; a single-bit write uses m_FINSBitArea instead
    // and builds its parameters itself. The count is in items of the area, which are flags for a
    // flag area and words otherwise.
    frame.PutUint8(area.FINSReadArea());
    frame.PutUint16BE(static_cast<unsigned short>(area.FINSNumber(offset)));
    frame.PutUint8(0x00);
    frame.PutUint16BE(static_cast<unsigned short>(count));
}

// Packs two decimal digits into one byte, the tens in the high half: 59 becomes 0x59. Only the
// last two digits of a larger value are kept, so the result is always valid BCD.
unsigned char ToBCD(unsigned int value)
{
    value %= 100;
    return static_cast<unsigned char>(((value / 10) << 4) | (value % 10));
}

// Falls back to the system's UTC time when the task has no clock. Only timeKind 1 converts to
// local time, using the given zone; every other value leaves the time as it is, in line with the
// name ClockName makes.
CZVTimestamp::TimestampStruct ClockTime(CDriverTaskClock const* clock, int timeKind, CZVTimeZone const* zone)
{
    CZVTimestamp now = clock != nullptr ? clock->Now() : CZVTimestamp::UTCNow();
    if (timeKind == 1)
        now.ToLocalTime(zone);
    CZVTimestamp::TimestampStruct t;
    now.GetTimestampStruct(t);
    return t;
}

std::string ClockName(int timeKind)
{
    return std::string("Set Clock, Time Zone ") + (timeKind == 1 ? "Local" : "UTC");
}

} // namespace

// --- FINS poll ----------------------------------------------------------------------

COmronTransPollFINSDevice::COmronTransPollFINSDevice(TransactionHost& host, TagIdentification const& tag,
                                                     COmronPLCAddress const& address, OmronFINSPollType type,
                                                     TaskQueueReq* request)
    : COmronTrans(address, host, tag, 0, request), m_PollType(type)
{
    char name[64];
    std::snprintf(name, sizeof name, "Poll FINS Network %u, Node %u, Unit %u",
                  static_cast<unsigned int>(address.m_Destination.m_Network),
                  static_cast<unsigned int>(address.m_Destination.m_Node),
                  static_cast<unsigned int>(address.m_Destination.m_Unit));
    SetTransactionName(name);
}

// A status-only poll starts at the status step; the other types start with the controller data.
// The old model and message are cleared so that a repeated poll cannot report values from an
// earlier run.
bool COmronTransPollFINSDevice::BeginTransaction(unsigned int requestNumber)
{
    m_bStatusStep = m_PollType == OmronFINSPollStatus;
    m_Model.Reset();
    m_Message.clear();
    return COmronTrans::BeginTransaction(requestNumber);
}

void COmronTransPollFINSDevice::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // A FINS poll is always carried as FINS; a Host Link unit gets an empty
    // command, which it answers "IC".
    GetPLCAddress().AddHostLinkAddress(frame);
}

void COmronTransPollFINSDevice::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    GetPLCAddress().AddFINSAddress(frame);
    // m_bStatusStep picks the command here and the way the reply is read in
    // ProcessFinsCommandResponse, so it may change only between a reply and the next build.
    if (m_bStatusStep) {
        PutCommand(frame, FinsControllerStatusRead);
        hints.AddReplyEstimate(14 + StatusReplyLength);
    } else {
        PutCommand(frame, FinsControllerDataRead);
        hints.AddReplyEstimate(14 + 160);
    }
}

// Host Link data cannot answer a FINS poll, so such a reply ends the transaction with a format
// error.
bool COmronTransPollFINSDevice::ProcessCModeCommandResponse(IORxFrame const&)
{
    ProcessReplyFormatError("Host Link reply to a FINS poll");
    return true;
}

// The controller data reply ends a model-only poll. For OmronFINSPollModelAndStatus it sets the
// status step and returns false, so the same transaction sends a second request, whose reply then
// gives the mode and the message.
bool COmronTransPollFINSDevice::ProcessFinsCommandResponse(IORxFrame const& data)
{
    if (!m_bStatusStep) {
        m_Model.ExtractModelInformationFromFINS0501Reply(data);
        if (m_PollType == OmronFINSPollModelAndStatus) {
            m_bStatusStep = true;
            return false;
        }
        SetCompletionCodeSuccess();
        return true;
    }
    // The length must match exactly before the fixed offsets below are read: status at 0, mode at
    // 1 and the message of 16 characters from 10.
    if (data.GetLength() != StatusReplyLength) {
        TransactionPrintLog(DriverLogTransactions, "Unexpected length %u returned in STATUS READ command",
                            data.GetLength());
        ProcessReplyFormatError("Unexpected length " + std::to_string(data.GetLength()) +
                                " returned in STATUS READ command");
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "Status = 0x%X", static_cast<unsigned int>(data.GetUint8(0)));
    m_Mode = data.GetUint8(1);
    switch (m_Mode) {
    case 0:
        TransactionPrintLog(DriverLogTransactions, "Mode 0 (PROGRAM)");
        break;
    case 2:
        TransactionPrintLog(DriverLogTransactions, "Mode 2 (MONITOR)");
        break;
    case 4:
        TransactionPrintLog(DriverLogTransactions, "Mode 4 (RUN)");
        break;
    // An unknown mode is logged but does not fail the poll; m_Mode keeps the raw value.
    default:
        TransactionPrintLog(DriverLogTransactions, "Mode %d (Unknown)", static_cast<int>(m_Mode));
        break;
    }
    m_Message = ReadMessage(data, 10, 16);
    TransactionPrintLog(DriverLogTransactions, "Device message '%s'", m_Message.c_str());
    SetCompletionCodeSuccess();
    return true;
}

// --- Host Link poll -----------------------------------------------------------------

COmronTransPollHostLinkDevice::COmronTransPollHostLinkDevice(TransactionHost& host, TagIdentification const& tag,
                                                             COmronPLCAddress const& address, bool fullDiscovery,
                                                             bool useMonitorMode, TaskQueueReq* request)
    : COmronTrans(address, host, tag, 0, request), m_bFullDiscovery(fullDiscovery), m_bUseMonitorMode(useMonitorMode)
{
    char name[48];
    std::snprintf(name, sizeof name, "Poll Host Link Addess %u", static_cast<unsigned int>(address.m_HostLinkUnit));
    SetTransactionName(name);
}

// A full discovery runs abort, model code, then model name or FINS model data where the code calls
// for it, and last the status. A plain poll starts at the status. The protocol is set back to Host
// Link because an earlier run may have stopped during the FINS step.
bool COmronTransPollHostLinkDevice::BeginTransaction(unsigned int requestNumber)
{
    SetProtocolKind(OmronHostLink);
    m_Step = m_bFullDiscovery ? StepAbort : StepStatus;
    m_Model.Reset();
    m_Message.clear();
    m_bChangedToMonitor = false;
    return COmronTrans::BeginTransaction(requestNumber);
}

bool COmronTransPollHostLinkDevice::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                      IORxFrame const& frame, unsigned int& consumed)
{
    // Handled before the base class, since there is no reply to interpret. Moving m_Step here
    // makes the next build send the model code request.
    if (m_Step == StepAbort) {
        // The abort has no reply: this is the call for its send.
        consumed = PauseAfterAbort;
        m_Step = StepModelCode;
        return false;
    }
    return COmronTrans::ProcessReplyFrame(step, hints, frame, consumed);
}

// m_Step alone selects the command. StepFINSModel has no case because that step changes the
// protocol kind and is built by BuildFinsCommand; the default case serves the status step.
void COmronTransPollHostLinkDevice::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    switch (m_Step) {
    case StepAbort:
        PutHostLinkCommand(frame, "XZ");
        hints.SetNoReply();
        break;
    case StepModelCode:
        PutHostLinkCommand(frame, "MM");
        hints.AddReplyEstimate(13);
        break;
    case StepModelName:
        PutHostLinkCommand(frame, "MB");
        for (uint8_t byte : {0x2D, 0x04, 0x00, 0x01})
            frame.Put2HexDigits(byte);
        hints.AddReplyEstimate(200);
        break;
    case StepSetMonitor:
        PutHostLinkCommand(frame, "SC");
        frame.Put2HexDigits(2);
        hints.AddReplyEstimate(HostLinkWriteReplyEstimate);
        break;
    default:
        PutHostLinkCommand(frame, "MS");
        hints.AddReplyEstimate(31);
        break;
    }
}

void COmronTransPollHostLinkDevice::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    GetPLCAddress().AddFINSAddress(frame);
    PutCommand(frame, FinsControllerDataRead);
    // In Host Link each FINS byte travels as two hex digits, so the estimate is twice that of the
    // plain FINS poll.
    hints.AddReplyEstimate(2 * (14 + 160));
}

// An error counts as an answer only in the FINS model step, where the poll returns to Host Link
// and asks for the status. In every other step the base class deals with it.
bool COmronTransPollHostLinkDevice::ProcessErrorResponse(CDeviceError const& error)
{
    if (m_Step == StepFINSModel) {
        // Older units do not know FINS: go on without its model data.
        SetProtocolKind(OmronHostLink);
        m_Step = StepStatus;
        return false;
    }
    return COmronTrans::ProcessErrorResponse(error);
}

// Reads the reply for the current step and chooses the next one. The protocol kind and m_Step must
// change together, or the next request would be built in the wrong form.
bool COmronTransPollHostLinkDevice::ProcessCModeCommandResponse(IORxFrame const& frame)
{
    unsigned int const length = frame.GetLength();
    switch (m_Step) {
    case StepModelCode: {
        // The two code digits stand at positions 7 and 8, so at least 9 characters are needed,
        // although a complete reply has 13.
        if (length <= 8) {
            TransactionPrintLog(DriverLogTransactions, "Unexpected reply length %d.  Expected 13 byte response",
                                static_cast<int>(length));
            ProcessReplyFormatError("Unexpected reply length " + std::to_string(length) +
                                    ".  Expected 13 byte response");
            return true;
        }
        uint8_t const code = frame.GetTwoHexDigits(HostLinkDataOffset);
        m_Model.SetHostLinkModelCode(code);
        TransactionPrintLog(DriverLogTransactions, "ModelCode = %d", static_cast<int>(code));
        // The code is read as hex but compared in decimal: "11" gives 17 and asks for the model
        // name, "10" gives 16 and goes straight to the status, and "20" gives 32 and tries FINS
        // inside Host Link. The test for 17 and 18 must come before the one for less than 19.
        if (code == 17 || code == 18) {
            m_Step = StepModelName;
        } else if (code < 19) {
            m_Step = StepStatus;
        } else {
            SetProtocolKind(OmronFINSInHostLink);
            m_Step = StepFINSModel;
        }
        return false;
    }
    case StepModelName:
        m_Model.ExtractModelInformationFromMBCommand2DReply(frame);
        TransactionPrintLog(DriverLogTransactions, "ModelName = %s", m_Model.GetMBModelName().c_str());
        TransactionPrintLog(DriverLogTransactions, "DateAndVersion = %s", m_Model.GetDateAndVersion().c_str());
        m_Step = StepStatus;
        return false;
    case StepStatus: {
        // The four status digits fill positions 7 to 10, which takes 11 characters.
        if (length <= 10) {
            TransactionPrintLog(DriverLogTransactions, "Reply length %d too short", static_cast<int>(length));
            ProcessReplyFormatError("Reply length " + std::to_string(length) + " too short");
            return true;
        }
        uint16_t const status = frame.GetFourHexDigits(HostLinkDataOffset);
        // The message fills positions 11 to 26, so a reply under 27 characters has none. That is a
        // normal answer, and the poll goes on with an empty message.
        if (length < 27) {
            m_Message.clear();
            TransactionPrintLog(DriverLogTransactions, "No device message");
        } else {
            m_Message = ReadMessage(frame, 11, 16);
            TransactionPrintLog(DriverLogTransactions, "Device message '%s'", m_Message.c_str());
        }
        // Bits 8 and 9 of the status hold the mode. For example 0x0200 gives 2, RUN, and 0x0300
        // gives 3, MONITOR. The mask keeps the index within the four entries of Modes.
        unsigned int const mode = (status >> 8) & 0x3;
        static char const* const Modes[] = {"Device is in PROGRAM mode", "Device is in an UNKNOWN mode",
                                            "Device is in RUN mode", "Device is in MONITOR mode"};
        TransactionPrintLog(DriverLogTransactions, "%s", Modes[mode]);
        // Only a device in RUN is switched, and only when the caller asked for it; one in PROGRAM
        // or already in MONITOR is left alone. The message is stored by now, as the status is not
        // read again after the change.
        if (mode == 2 && m_bUseMonitorMode) {
            m_Step = StepSetMonitor;
            return false;
        }
        SetCompletionCodeSuccess();
        return true;
    }
    case StepSetMonitor:
        // Set only once the device has answered the mode command, so a failed change leaves it
        // false.
        m_bChangedToMonitor = true;
        TransactionPrintLog(DriverLogTransactions, "Host Link unit %u changed to MONITOR mode",
                            static_cast<unsigned int>(GetPLCAddress().m_HostLinkUnit));
        SetCompletionCodeSuccess();
        return true;
    default:
        ProcessReplyFormatError("Host Link reply to a FINS request");
        return true;
    }
}

bool COmronTransPollHostLinkDevice::ProcessFinsCommandResponse(IORxFrame const& data)
{
    // Any reply moves on to the status: a short one leaves the FINS model
    // data out.
    try {
        m_Model.ExtractModelInformationFromFINS0501Reply(data);
    } catch (std::out_of_range const&) {
        TransactionPrintLog(DriverLogTransactions, "Controller data of %u bytes is too short", data.GetLength());
    }
    // The status request that follows is a Host Link command, so the protocol goes back before the
    // next build.
    SetProtocolKind(OmronHostLink);
    m_Step = StepStatus;
    return false;
}

// --- read ---------------------------------------------------------------------------

unsigned int COmronTransRead::ItemsPerRequest(uint8_t protocolKind)
{
    // The limits count items, which are words or, in a flag area, single flags. Thirty words make
    // 120 hex digits, and with the 7 characters before and 4 after them a Host Link reply is 131
    // characters long.
    switch (protocolKind) {
    case OmronHostLink:
        return 30;
    case OmronFINSInHostLink:
        return 64;
    default:
        return FINSItemsPerRequest;
    }
}

COmronTransRead::COmronTransRead(TransactionHost& host, TagIdentification const& tag,
                                 COmronPLCAddress const& address, DataAddressRegs const& dataAddress,
                                 unsigned int count, TaskQueueReq* request)
    : COmronTrans(address, host, tag, 0, count, request),
      m_AddressText(AddressText(dataAddress)),
      m_Area(dataAddress),
      m_Count(count)
{
    SetReadTransactionName(m_AddressText.c_str());
}

// Splits the read into requests by the limit of the current protocol, rounding up: 70 words over
// Host Link give (70 + 29) / 30 = 3 requests, for 30, 30 and 10 words. The protocol kind must not
// change while the read runs, because PartLength works from the same limit.
bool COmronTransRead::BeginTransaction(unsigned int requestNumber)
{
    m_Request = 0;
    unsigned int const per = ItemsPerRequest(GetProtocolKind());
    m_Requests = (m_Count + per - 1) / per;
    // A count of zero must stop here, as no request could be built and no reply would ever
    // complete the read.
    if (m_Requests == 0) {
        FailTransaction(TagCompletionFailed, "No words to read");
        return false;
    }
    // A refused access returns before the base class starts the transaction.
    if (!CheckAreaAccess(m_Area, m_AddressText.c_str(), COmronPLCAddress::AccessRead))
        return false;
    return COmronTrans::BeginTransaction(requestNumber);
}

// A full request, or what is left for the last one. It holds only while m_Request is below
// m_Requests, so the process functions take the length before they call NextRequest.
unsigned int COmronTransRead::PartLength() const
{
    return std::min(ItemsPerRequest(GetProtocolKind()), m_Count - PartStart());
}

void COmronTransRead::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    unsigned int const n = PartLength();
    // Flag areas have their own command, without an area letter, and the reply gives one character
    // for each flag instead of four hex digits for each word.
    if (m_Area.IsFlagArea()) {
        PutHostLinkCommand(frame, "RG");
        frame.Put4DecimalDigits(static_cast<unsigned short>(m_Area.HostLinkNumber(PartStart())));
        frame.Put4DecimalDigits(static_cast<unsigned short>(n));
        hints.AddReplyEstimate((n + 8) * 2);
        return;
    }
    PutHostLinkCommand(frame, "R");
    PutHostLinkArea(frame, m_Area, PartStart());
    frame.Put4DecimalDigits(static_cast<unsigned short>(n));
    hints.AddReplyEstimate((n + 4) * 4);
}

void COmronTransRead::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    unsigned int const n = PartLength();
    GetPLCAddress().AddFINSAddress(frame);
    PutCommand(frame, FinsMemoryAreaRead);
    PutFinsArea(frame, m_Area, PartStart(), n);
    // A flag comes back as one byte and a word as two. The 16 bytes on top cover the 14 of header,
    // command and end code.
    hints.AddReplyEstimate(m_Area.IsFlagArea() ? n + 16 : (n + 8) * 2);
}

// Packs flags 16 to a word, lowest bit first: item 19 is bit 3 of word 1, mask 0x0008. The other
// bits of the word are kept, so flags from several requests can share one word.
void COmronTransRead::StoreFlag(unsigned int item, bool set)
{
    uint16_t& word = GetWords()[item / 16];
    uint16_t const mask = static_cast<uint16_t>(1u << (item % 16));
    word = set ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
}

// Counts a finished part. Success is set only after the last one, though the words of earlier
// parts are already stored by then.
bool COmronTransRead::NextRequest()
{
    if (++m_Request < m_Requests)
        return false;
    TransactionPrintLog(DriverLogTransactions, "Read complete");
    SetCompletionCodeSuccess();
    return true;
}

bool COmronTransRead::ProcessCModeCommandResponse(IORxFrame const& frame)
{
    unsigned int const n = PartLength();
    unsigned int const length = frame.GetLength();
    // Avoids an unsigned wrap when the reply is shorter than its own heading; available is then 0
    // and the count checks below reject it.
    unsigned int const available = length > HostLinkDataOffset ? length - HostLinkDataOffset : 0;
    if (m_Area.IsFlagArea()) {
        if (available < n) {
            TransactionPrintLog(DriverLogTransactions, "Too few data words in reply.  Expected %u, found %u", n,
                                available);
            ProcessReplyFormatError("Too few data words in reply");
            return true;
        }
        for (unsigned int i = 0; i < n; ++i)
            StoreFlag(PartStart() + i, frame.GetUint8(HostLinkDataOffset + i) == '1');
        return NextRequest();
    }
    // Whole words only, at four hex digits each. Characters left over at the end do not matter,
    // because the test is for too few words and not for an exact length.
    unsigned int const found = available / 4;
    if (found < n) {
        TransactionPrintLog(DriverLogTransactions, "Too few data words in reply.  Expected %hu, found %hu",
                            static_cast<unsigned short>(n), static_cast<unsigned short>(found));
        ProcessReplyFormatError("Too few data words in reply");
        return true;
    }
    // Each part lands at its own offset in the shared word array, so the parts join up without
    // gaps. The index in the log below counts from the start of the part.
    uint16_t* words = GetWords().data() + PartStart();
    // Asked once before the loop, so that a normal read does not format a log line for every word.
    bool const verbose = IsDriverLogLevelVerbose(DriverLogTransactions);
    for (unsigned int i = 0; i < n; ++i) {
        words[i] = frame.GetFourHexDigits(HostLinkDataOffset + 4 * i);
        if (verbose)
            TransactionPrintLog(DriverLogTransactions, "WordData[%u] = 0x%04hX", i, words[i]);
    }
    return NextRequest();
}

// The frame passed here starts at the reply's data, so offsets count from 0 and not from
// HostLinkDataOffset.
bool COmronTransRead::ProcessFinsCommandResponse(IORxFrame const& data)
{
    unsigned int const n = PartLength();
    if (m_Area.IsFlagArea()) {
        // One byte for each flag, and any value but zero means set.
        if (data.GetLength() < n) {
            TransactionPrintLog(DriverLogTransactions, "Too few data words in reply.  Expected %hu, found %hu",
                                static_cast<unsigned short>(n), static_cast<unsigned short>(data.GetLength()));
            ProcessReplyFormatError("Too few data words in reply");
            return true;
        }
        for (unsigned int i = 0; i < n; ++i)
            StoreFlag(PartStart() + i, data.GetUint8(i) != 0);
        return NextRequest();
    }
    unsigned int const found = data.GetLength() / 2;
    if (found < n) {
        TransactionPrintLog(DriverLogTransactions, "Too few data words in reply.  Expected %u, found %u", n, found);
        ProcessReplyFormatError("Too few data words in reply");
        return true;
    }
    // One copy out of the frame, then the words.
    unsigned char bytes[2 * FINSItemsPerRequest];
    // The buffer holds FINSItemsPerRequest words, so no limit that ItemsPerRequest returns for a
    // FINS protocol may exceed that constant. The length check above ensures that 2 * n bytes are
    // there.
    data.GetBytes(0, 2 * n, bytes);
    uint16_t* words = GetWords().data() + PartStart();
    // FINS sends the high byte first: 0x12 then 0x34 becomes 0x1234, whatever the byte order of
    // this machine.
    for (unsigned int i = 0; i < n; ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return NextRequest();
}

// --- write --------------------------------------------------------------------------

unsigned int COmronTransWrite::WordsPerRequest(uint8_t protocolKind)
{
    // Lower than the read limits for Host Link, since here the request carries the data: 29 words
    // with a bank number make 11 + 116 + 4 = 131 characters.
    switch (protocolKind) {
    case OmronHostLink:
        return 29;
    case OmronFINSInHostLink:
        return 62;
    default:
        return 267;
    }
}

// Copies the words and clones the address, so the caller may release both as soon as the
// constructor returns.
COmronTransWrite::COmronTransWrite(TransactionHost& host, TagIdentification const& tag,
                                   COmronPLCAddress const& address, DataAddressRegs const& dataAddress,
                                   unsigned int count, uint16_t const* words, TaskQueueReq* request)
    : COmronTrans(address, host, tag, 0, count, request),
      m_pAddress(dataAddress.CloneDataAddressRegs()),
      m_Area(dataAddress)
{
    // With a count of zero the words pointer is not touched; BeginTransaction then fails the empty
    // write.
    if (count > 0)
        std::copy(words, words + count, GetWords().begin());
    SetWriteTransactionName(AddressText(dataAddress).c_str());
}

// Rounds up as the read does: 60 words over Host Link give (60 + 28) / 29 = 3 requests, for 29, 29
// and 2 words. Parts go out in order, and those already accepted stay written if a later one
// fails.
bool COmronTransWrite::BeginTransaction(unsigned int requestNumber)
{
    m_Request = 0;
    unsigned int const per = WordsPerRequest(GetProtocolKind());
    m_Requests = static_cast<unsigned int>((GetWords().size() + per - 1) / per);
    if (m_Requests == 0) {
        FailTransaction(TagCompletionFailed, "No words to write");
        return false;
    }
    if (!CheckAreaAccess(*m_pAddress, COmronPLCAddress::AccessWriteWords))
        return false;
    return COmronTrans::BeginTransaction(requestNumber);
}

// The remainder is valid only while a request is still due; after the last NextRequest it must not
// be used.
unsigned int COmronTransWrite::PartLength() const
{
    return std::min(WordsPerRequest(GetProtocolKind()), static_cast<unsigned int>(GetWords().size()) - PartStart());
}

// Success waits for the reply to the last part; until then false asks for the next one.
bool COmronTransWrite::NextRequest()
{
    if (++m_Request < m_Requests)
        return false;
    SetCompletionCodeSuccess();
    return true;
}

void COmronTransWrite::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    PutHostLinkCommand(frame, "W");
    PutHostLinkArea(frame, m_Area, PartStart());
    // The start offset is applied to the device address above and to the source words here. Both
    // must move together, or a later part would write the wrong values.
    uint16_t const* words = GetWords().data() + PartStart();
    for (unsigned int i = 0; i < PartLength(); ++i)
        frame.Put4HexDigits(words[i]);
    hints.AddReplyEstimate(HostLinkWriteReplyEstimate);
}

void COmronTransWrite::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    unsigned int const n = PartLength();
    GetPLCAddress().AddFINSAddress(frame);
    PutCommand(frame, FinsMemoryAreaWrite);
    PutFinsArea(frame, m_Area, PartStart(), n);
    uint16_t const* words = GetWords().data() + PartStart();
    for (unsigned int i = 0; i < n; ++i)
        frame.PutUint16BE(words[i]);
    // The estimate stays the same for any number of words, because the reply only acknowledges
    // them.
    hints.AddReplyEstimate(FinsWriteReplyEstimate);
}

// The reply holds no data to check, so its arrival just completes the current part.
bool COmronTransWrite::ProcessCModeCommandResponse(IORxFrame const&)
{
    return NextRequest();
}

bool COmronTransWrite::ProcessFinsCommandResponse(IORxFrame const&)
{
    return NextRequest();
}

// --- bit ----------------------------------------------------------------------------

COmronTransWriteBit::COmronTransWriteBit(TransactionHost& host, TagIdentification const& tag,
                                         COmronPLCAddress const& address, DataAddressRegs const& dataAddress,
                                         bool value, TaskQueueReq* request)
    : COmronTrans(address, host, tag, 0, request, value),
      m_pAddress(dataAddress.CloneDataAddressRegs()),
      m_Area(dataAddress)
{
    char description[64];
    char name[96];
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0, dataAddress.GetDescription(description));
    SetTransactionName(name);
}

// A repeated transaction must read the word again, because m_Word may be out of date.
bool COmronTransWriteBit::BeginTransaction(unsigned int requestNumber)
{
    m_bWordRead = false;
    if (!CheckAreaAccess(*m_pAddress, COmronPLCAddress::AccessWriteBit))
        return false;
    return COmronTrans::BeginTransaction(requestNumber);
}

void COmronTransWriteBit::PutHostLinkWord(IOTxFrame& frame, char command) const
{
    char const text[2] = {command, '\0'};
    PutHostLinkCommand(frame, text);
    PutHostLinkArea(frame, m_Area, 0);
}

// Host Link works here on whole words, so the bit takes two requests: read the word, then write it
// back with the one bit changed.
void COmronTransWriteBit::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (!m_bWordRead) {
        PutHostLinkWord(frame, 'R');
        frame.Put4DecimalDigits(1);
        // The read reply is a write reply plus the four hex digits of one word, 15 characters.
        hints.AddReplyEstimate(HostLinkWriteReplyEstimate + 4);
        return;
    }
    // Bit 5 gives mask 0x0020, so setting it turns 0x0100 into 0x0120 and clearing it gives 0x0100
    // again. The other 15 bits go back as they were read.
    uint16_t const mask = static_cast<uint16_t>(1u << (m_Area.m_Bit & 15));
    uint16_t const word = GetValue() ? static_cast<uint16_t>(m_Word | mask) : static_cast<uint16_t>(m_Word & ~mask);
    PutHostLinkWord(frame, 'W');
    frame.Put4HexDigits(word);
    hints.AddReplyEstimate(HostLinkWriteReplyEstimate);
}

// FINS can address a single bit, so one request is enough: the bit area code, word, bit number, a
// count of 1 and one byte holding 0 or 1. m_bWordRead plays no part on this path.
void COmronTransWriteBit::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    GetPLCAddress().AddFINSAddress(frame);
    PutCommand(frame, FinsMemoryAreaWrite);
    frame.PutUint8(m_Area.m_FINSBitArea);
    frame.PutUint16BE(static_cast<unsigned short>(m_Area.FINSNumber()));
    frame.PutUint8(static_cast<unsigned char>(m_Area.m_Bit));
    frame.PutUint16BE(1);
    frame.PutUint8(GetValue() ? 1 : 0);
    hints.AddReplyEstimate(FinsWriteReplyEstimate);
}

bool COmronTransWriteBit::ProcessCModeCommandResponse(IORxFrame const& frame)
{
    // The first reply brings the word. Setting m_bWordRead and returning false makes the next
    // build send the write, and only the reply to that ends the transaction.
    if (!m_bWordRead) {
        m_Word = frame.GetFourHexDigits(HostLinkDataOffset);
        m_bWordRead = true;
        TransactionPrintLog(DriverLogTransactions, "Control completed");
        return false;
    }
    TransactionPrintLog(DriverLogTransactions, "Control completed");
    SetCompletionCodeSuccess();
    return true;
}

bool COmronTransWriteBit::ProcessFinsCommandResponse(IORxFrame const&)
{
    TransactionPrintLog(DriverLogTransactions, "Control completed");
    SetCompletionCodeSuccess();
    return true;
}

// --- clock --------------------------------------------------------------------------

COmronTransSetClockFINS::COmronTransSetClockFINS(TransactionHost& host, TagIdentification const& tag,
                                                 COmronPLCAddress const& address, TaskQueueReq* request,
                                                 int timeKind, CDriverTaskClock const* clock)
    : COmronTrans(address, host, tag, 0, request), m_TimeKind(timeKind), m_pClock(clock)
{
    SetTransactionName(ClockName(timeKind));
}

void COmronTransSetClockFINS::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    GetPLCAddress().AddHostLinkAddress(frame);
}

void COmronTransSetClockFINS::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints)
{
    // The time is taken when the frame is built and not when the transaction is created, so
    // waiting in a queue does not make it old.
    CZVTimestamp::TimestampStruct const t = ClockTime(m_pClock, m_TimeKind, GetDriverTimeZone());
    GetPLCAddress().AddFINSAddress(frame);
    PutCommand(frame, FinsClockWrite);
    // The year goes out as two digits: 2024 gives 0x24 and 1999 gives 0x99. The loop below adds
    // the rest in the fixed order of the command, with the day of the week last.
    frame.PutUint8(ToBCD(t.Year >= 2000 ? t.Year - 2000 : t.Year - 1900));
    for (unsigned int value : {t.Month, t.Day, t.Hour, t.Minute, t.Second, t.DayOfWeek})
        frame.PutUint8(ToBCD(value));
    hints.AddReplyEstimate(FinsWriteReplyEstimate);
}

bool COmronTransSetClockFINS::ProcessCModeCommandResponse(IORxFrame const&)
{
    ProcessReplyFormatError("Host Link reply to a FINS clock write");
    return true;
}

bool COmronTransSetClockFINS::ProcessFinsCommandResponse(IORxFrame const&)
{
    TransactionPrintLog(DriverLogTransactions, "Set clock complete");
    SetCompletionCodeSuccess();
    return true;
}

// Keeps only a pointer to the clock, so the clock must outlive the transaction. The protocol is
// fixed to Host Link because the sequence is made of Host Link commands.
COmronTransSetClockHostLink::COmronTransSetClockHostLink(TransactionHost& host, TagIdentification const& tag,
                                                         COmronPLCAddress const& address, TaskQueueReq* request,
                                                         int timeKind, CDriverTaskClock const* clock)
    : COmronTrans(address, host, tag, 0, request), m_TimeKind(timeKind), m_pClock(clock)
{
    SetTransactionName(ClockName(timeKind));
    SetProtocolKind(OmronHostLink);
}

// Every run starts again with the control word, even if an earlier one stopped between the two
// writes.
bool COmronTransSetClockHostLink::BeginTransaction(unsigned int requestNumber)
{
    m_bControlWordWritten = false;
    return COmronTrans::BeginTransaction(requestNumber);
}

// Two writes in a fixed order: first word 21 alone with bit 14 set, then words 18 to 21 with the
// time. The second write ends on word 21 again and replaces the control value.
void COmronTransSetClockHostLink::BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    PutHostLinkCommand(frame, "WJ");
    if (!m_bControlWordWritten) {
        frame.Put4DecimalDigits(21);
        frame.Put4HexDigits(0x4000);
    } else {
        // Read only for the second write, so the time spent on the first exchange does not make it
        // late.
        CZVTimestamp::TimestampStruct const t = ClockTime(m_pClock, m_TimeKind, GetDriverTimeZone());
        // Two values share a word, each as two BCD digits: minute 30 and second 5 become 0x3005.
        auto pair = [](unsigned int high, unsigned int low) {
            return static_cast<unsigned short>((ToBCD(high) << 8) | ToBCD(low));
        };
        frame.Put4DecimalDigits(18);
        frame.Put4HexDigits(pair(t.Minute, t.Second));
        frame.Put4HexDigits(pair(t.Day, t.Hour));
        frame.Put4HexDigits(pair(t.Year % 100, t.Month));
        // The fourth word, at 21, has bits 14 and 15 set and the day of the week in its low
        // digits: day 4 gives 0xC004.
        frame.Put4HexDigits(static_cast<unsigned short>(0xC000 + t.DayOfWeek));
    }
    hints.AddReplyEstimate(HostLinkWriteReplyEstimate);
}

void COmronTransSetClockHostLink::BuildFinsCommand(IOTxFrame& frame, MessageHintsSend&)
{
    GetPLCAddress().AddFINSAddress(frame);
}

bool COmronTransSetClockHostLink::ProcessCModeCommandResponse(IORxFrame const&)
{
    // The reply to the control word only moves the sequence on; the clock counts as set after the
    // second reply.
    if (!m_bControlWordWritten) {
        m_bControlWordWritten = true;
        return false;
    }
    TransactionPrintLog(DriverLogTransactions, "Set clock complete");
    SetCompletionCodeSuccess();
    return true;
}

bool COmronTransSetClockHostLink::ProcessFinsCommandResponse(IORxFrame const&)
{
    ProcessReplyFormatError("FINS reply to a Host Link clock write");
    return true;
}

// --- FINS/TCP node address ----------------------------------------------------------

COmronTransTCPInit::COmronTransTCPInit(TransactionHost& host, TagIdentification const& tag, uint8_t clientNode)
    : CChannelTrans(host, tag, 0), m_ClientNode(clientNode)
{
    SetTransactionName("TCP Init");
}

// The request has a fixed layout of 32-bit values, high byte first, so a one-byte node ends up in
// the last byte of its field.
void COmronTransTCPInit::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    frame.ResetTxFrame();
    frame.PutChars("FINS", 4);
    // The length counts what follows it: three fields of four bytes, namely the command, the error
    // code and the client node.
    frame.PutUint32BE(12);
    frame.PutUint32BE(0);
    frame.PutUint32BE(0);
    frame.PutUint32BE(m_ClientNode);
    hints.AddReplyEstimate(ReplyLength);
}

bool COmronTransTCPInit::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                           unsigned int&)
{
    // The error code fills bytes 12 to 15, so 16 bytes are needed to read it. It is tested before
    // the full length, which lets a short reply with an error report that error and not just a
    // wrong length.
    if (frame.GetLength() <= 15) {
        FailTransaction(TagCompletionReplyFormatError, "Reply length invalid");
        return true;
    }
    uint32_t const error = frame.GetUint32BE(12);
    if (error != 0) {
        FailTransactionBecauseOfDeviceError(COmronErrorFinsTcp(error));
        return true;
    }
    // A good reply also carries both node addresses.
    if (frame.GetLength() < ReplyLength) {
        FailTransaction(TagCompletionReplyFormatError, "Reply length invalid");
        return true;
    }
    // The nodes are 32-bit fields at 16 and 20, high byte first, so the node numbers are their
    // last bytes, 19 and 23.
    m_ReplyClientNode = frame.GetUint8(19);
    m_ReplyServerNode = frame.GetUint8(23);
    SetCompletionCodeSuccess();
    return true;
}

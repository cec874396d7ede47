/*
 * Builds the request payloads of the IDEC transactions and interprets their replies.
 * BeginTransaction resets the progress of polls and byte transfers, BuildRequestPayload writes the
 * command for the current round or part, and ProcessResponse either returns false to ask for
 * another request or records success or failure and returns true. The round and part counters are
 * shared by both sides and advance only on an accepted reply, so a resend after a time-out repeats
 * the same round or part.
 */
#include "IdecMicroTransactions.h"

#include "DriverTaskClock.h"
#include "IOTxFrameBuffer.h"
#include "IdecMicroHex.h"
#include "MessageHintsSend.h"
#include "ZVTimestamp.h"

#include <algorithm>
#include <cstdio>

namespace {

// The returned string owns its text, so it outlives the local buffer; callers use its c_str() only
// within the same expression.
std::string AddressText(DataAddressRegs const& address)
{
    char text[32];
    return address.GetAddress(text);
}

} // namespace

// --- poll ---------------------------------------------------------------------------

CIdecMicroTransPollPLC::CIdecMicroTransPollPLC(TransactionHost& host, TagIdentification const& tag,
                                               uint8_t deviceNumber, TaskQueueReq* request)
    : CIdecMicroTrans(deviceNumber, host, tag, 0, request)
{
    char name[32];
    std::snprintf(name, sizeof name, "Poll Device %u", static_cast<unsigned int>(deviceNumber));
    SetTransactionName(name);
}

bool CIdecMicroTransPollPLC::BeginTransaction(unsigned int requestNumber)
{
    // A transaction that is begun again must start with "RN" and must not show the identity from
    // an earlier run.
    m_Round = 1;
    m_Identity.ResetIdentity();
    return CIdecMicroTrans::BeginTransaction(requestNumber);
}

void CIdecMicroTransPollPLC::BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8('R');
    frame.PutUint8(m_Round == 1 ? 'N' : 'S');
}

bool CIdecMicroTransPollPLC::ProcessResponse(std::span<uint8_t const> data)
{
    if (m_Round == 1) {
        // DecodeWord receives a bare pointer and cannot check the length itself, so the four hex
        // digits of the word must be known to be there.
        if (data.size() < 4) {
            ProcessReplyFormatError("System program version of " + std::to_string(data.size()) + " bytes");
            return true;
        }
        m_SystemProgramVersion = IdecMicroHex::DecodeWord(data.data());
        TransactionPrintLog(DriverLogTransactions, "PLCSystemProgramVersion = %hu", m_SystemProgramVersion);
        // Returning false with the round advanced makes the next request "RS". Success is not set
        // until that second reply has been parsed.
        m_Round = 2;
        return false;
    }
    if (data.size() < CIdecMicroDeviceIdentity::MinimumDataLength) {
        ProcessReplyFormatError("Status reply of " + std::to_string(data.size()) + " bytes");
        return true;
    }
    m_Identity.ProcessRSCommandResponse(data);
    TransactionPrintLog(DriverLogTransactions, "Status = %s, CPUModelTypeCode = %d (%s)",
                        m_Identity.IsRunning() ? "Run" : "Stop", static_cast<int>(m_Identity.GetCPUTypeCode()),
                        m_Identity.GetCPUModelTypeName());
    SetCompletionCodeSuccess();
    return true;
}

// --- bytes --------------------------------------------------------------------------

CIdecMicroTransBytes::CIdecMicroTransBytes(TransactionHost& host, TagIdentification const& tag,
                                           uint8_t deviceNumber, DataAddressRegs const& address, unsigned int count,
                                           TaskQueueReq* request)
    : CIdecMicroTrans(deviceNumber, host, tag, 0, count, request), m_pAddress(address.CloneDataAddressRegs())
{}

bool CIdecMicroTransBytes::BeginTransaction(unsigned int requestNumber)
{
    m_Part = 0;
    // Rounds up: 450 bytes give 649 / 200 = 3 parts, 400 give 599 / 200 = 2, and 0 give 199 / 200
    // = 0, which is refused below.
    m_Parts = static_cast<unsigned int>((GetBytes().size() + MaxPartBytes - 1) / MaxPartBytes);
    if (m_Parts == 0) {
        FailTransaction(TagCompletionFailed, "No bytes to transfer");
        return false;
    }
    return CIdecMicroTrans::BeginTransaction(requestNumber);
}

unsigned int CIdecMicroTransBytes::PartLength() const
{
    // With 450 bytes the parts are 200, 200 and 50. Valid only while m_Part is below m_Parts: past
    // the last part the unsigned subtraction could wrap, so callers take the length before
    // NextPart.
    return std::min<unsigned int>(MaxPartBytes, static_cast<unsigned int>(GetBytes().size()) - PartOffset());
}

void CIdecMicroTransBytes::PutPartHeader(IOTxFrameBuffer& frame, char command) const
{
    frame.PutUint8(static_cast<unsigned char>(command));
    if (PartOffset() == 0) {
        PutOperand(frame, *m_pAddress);
    } else {
        // The offset goes into a copy because m_pAddress must stay the start of the whole
        // transfer; advancing it in place would shift again on each resend. From D0010, part 1
        // starts 200 bytes on, at D0110.
        std::unique_ptr<DataAddressRegs> part(m_pAddress->CloneDataAddressRegs());
        part->AddBytes(static_cast<int>(PartOffset()));
        PutOperand(frame, *part);
    }
    // Two hex digits hold at most 255, which bounds MaxPartBytes; a full part of 200 is sent as
    // "C8".
    IdecMicroHex::PutHex(frame, PartLength(), 2);
}

CIdecMicroTransReadBytes::CIdecMicroTransReadBytes(TransactionHost& host, TagIdentification const& tag,
                                                   uint8_t deviceNumber, DataAddressRegs const& address,
                                                   unsigned int count, TaskQueueReq* request)
    : CIdecMicroTransBytes(host, tag, deviceNumber, address, count, request)
{
    SetReadTransactionName(AddressText(address).c_str());
}

void CIdecMicroTransReadBytes::BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    PutPartHeader(frame, 'R');
    // Two characters per byte, with 16 more for the framing: a full part is estimated at (200 + 8)
    // * 2 = 416.
    hints.AddReplyEstimate((PartLength() + 8) * 2);
}

bool CIdecMicroTransReadBytes::ProcessResponse(std::span<uint8_t const> data)
{
    unsigned int const length = PartLength();
    // A 50-byte part needs 100 characters. Extra characters are ignored; a shorter reply ends the
    // transaction before anything of this part is stored.
    if (data.size() < 2 * length) {
        ProcessReplyFormatError("Read reply of " + std::to_string(data.size()) + " characters for " +
                                std::to_string(length) + " bytes");
        return true;
    }
    // Each part lands at its own offset, so part 1 fills the buffer from byte 200 on.
    uint8_t* out = GetBytes().data() + PartOffset();
    for (unsigned int i = 0; i < length; ++i)
        out[i] = IdecMicroHex::DecodeByte(&data[2 * i]);
    // NextPart moves the counter as well as testing it, so it must run once per accepted reply and
    // after the decoding, which depends on the current part.
    if (!NextPart())
        return false;
    TransactionPrintLog(DriverLogTransactions, "Scan complete, set quality etc");
    SetCompletionCodeSuccess();
    return true;
}

CIdecMicroTransWriteBytes::CIdecMicroTransWriteBytes(TransactionHost& host, TagIdentification const& tag,
                                                     uint8_t deviceNumber, DataAddressRegs const& address,
                                                     unsigned int count, uint8_t const* bytes,
                                                     TaskQueueReq* request)
    : CIdecMicroTransBytes(host, tag, deviceNumber, address, count, request)
{
    // The bytes are copied into the transaction, so the caller's buffer is needed only during
    // construction; with a count of 0 the pointer is not touched.
    if (count > 0)
        std::copy(bytes, bytes + count, GetBytes().begin());
    SetWriteTransactionName(AddressText(address).c_str());
}

void CIdecMicroTransWriteBytes::BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    PutPartHeader(frame, 'W');
    uint8_t const* bytes = GetBytes().data() + PartOffset();
    // Writing 01 FE to D0020 gives "WD00200201FE": command, operand, byte count, then two hex
    // digits per byte.
    for (unsigned int i = 0; i < PartLength(); ++i)
        IdecMicroHex::PutHex(frame, bytes[i], 2);
    hints.AddReplyEstimate(8);
}

bool CIdecMicroTransWriteBytes::ProcessResponse(std::span<uint8_t const>)
{
    // A write's reply carries no data.
    if (!NextPart())
        return false;
    // Set only after the last part. If a later part fails, the earlier ones have already been sent
    // and acknowledged.
    SetCompletionCodeSuccess();
    return true;
}

// --- bit ----------------------------------------------------------------------------

CIdecMicroTransWriteBit::CIdecMicroTransWriteBit(TransactionHost& host, TagIdentification const& tag,
                                                 uint8_t deviceNumber, DataAddressRegs const& address, bool value,
                                                 TaskQueueReq* request)
    : CIdecMicroTrans(deviceNumber, host, tag, 0, request, value), m_pAddress(address.CloneDataAddressRegs())
{
    char description[64];
    char name[96];
    // snprintf cuts a long description to fit the 96-byte buffer, terminator included.
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0, address.GetDescription(description));
    SetTransactionName(name);
}

void CIdecMicroTransWriteBit::BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    frame.PutUint8('W');
    // The last argument selects the bit form of the operand: setting M0012 sends "Wm00121", with a
    // lower-case m.
    PutOperand(frame, *m_pAddress, true);
    frame.PutUint8(GetValue() ? '1' : '0');
    hints.AddReplyEstimate(8);
}

bool CIdecMicroTransWriteBit::ProcessResponse(std::span<uint8_t const>)
{
    SetCompletionCodeSuccess();
    return true;
}

// --- clock --------------------------------------------------------------------------

CIdecMicroTransSetClock::CIdecMicroTransSetClock(TransactionHost& host, TagIdentification const& tag,
                                                 uint8_t deviceNumber, TaskQueueReq* request, int timeKind,
                                                 CDriverTaskClock const* clock)
    : CIdecMicroTrans(deviceNumber, host, tag, 0, request), m_TimeKind(timeKind), m_pClock(clock)
{
    SetTransactionName("Set Clock");
}

void CIdecMicroTransSetClock::BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The time is taken anew each time the request is built, so a resend carries the current time,
    // not that of the first try.
    CZVTimestamp now = m_pClock != nullptr ? m_pClock->Now() : CZVTimestamp::UTCNow();
    if (m_TimeKind == 1)
        now.ToLocalTime(GetDriverTimeZone());
    CZVTimestamp::TimestampStruct t;
    now.GetTimestampStruct(t);
    for (char c : {'W', 'W', '0', '0', '0', '0'})
        frame.PutUint8(static_cast<unsigned char>(c));
    // Seven values of two bytes each make 14, sent as "0E"; as hex they take 7 * 4 = 28
    // characters. Adding or dropping a value below means changing this count.
    IdecMicroHex::PutHex(frame, 14, 2);
    // A year before 2000 is sent as 0, since the unsigned subtraction would otherwise wrap; 2024
    // becomes 24, sent as "0018".
    unsigned int const year = t.Year >= 2000 ? t.Year - 2000 : 0;
    for (unsigned int value : {year, t.Month, t.Day, t.DayOfWeek, t.Hour, t.Minute, t.Second})
        IdecMicroHex::PutHex(frame, value, 4);
    hints.AddReplyEstimate(8);
}

bool CIdecMicroTransSetClock::ProcessResponse(std::span<uint8_t const>)
{
    SetCompletionCodeSuccess();
    return true;
}

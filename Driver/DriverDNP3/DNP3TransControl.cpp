// The control transactions: binary and analog output controls with their
// read-backs, and configuration activation.
#include "DNP3Trans.h"

#include "DNP3ActivateConfigStatus.h"
#include "DNP3DeviceErrors.h"
#include "DNP3Module.h"
#include "DNP3OutputCommandCROB.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"

#include <cstdio>
#include <cstring>

namespace {

// The function of a control step.
uint8_t DNP3ControlFunctionOf(int step)
{
    // Both select and operate have their own function code. The read-back step falls to the
    // default and goes out as a plain read.
    switch (step) {
    case DNP3ControlSelect: return DNP3FunctionSelect;
    case DNP3ControlOperate: return DNP3FunctionOperate;
    case DNP3ControlDirectOperate: return DNP3FunctionDirectOperate;
    default: return DNP3FunctionRead;
    }
}

// Group, variation, qualifier 0x28 (16-bit count and indexes), count 1 and
// the index: the start of a one-point control or read-back.
void PutDNP3SinglePointHeader(IOTxFrameBuffer& frame, uint8_t group, uint8_t variation, uint16_t index)
{
    frame.PutUint8(group);
    frame.PutUint8(variation);
    frame.PutUint8(0x28);
    DNP3Trans::PutUint16(frame, 1);
    DNP3Trans::PutUint16(frame, index);
}

// Returns a std::string, so a caller may use c_str() on the result within the same statement, as
// the log and name calls below do.
std::string DNP3ValueLiteral(CValue const& value)
{
    CTextOutputString text;
    value.GetAsLiteral(text);
    return text.GetString();
}

} // namespace

// --- Select/operate and read-back, shared ------------------------------------

DNP3TransControl::DNP3TransControl(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                   bool direct, char const* blockName, TaskQueueReq* request)
    : DNP3Trans(host, tag, 1, address, request), m_Step(direct ? DNP3ControlDirectOperate : DNP3ControlSelect),
      m_pBlockName(blockName)
{
}

// Keeps the status of the first output block in a reply and ignores later ones. The derived
// classes call it from their object callbacks while ParseReply runs, and ProcessReplyFrame judges
// the result afterwards.
void DNP3TransControl::NoteBlock(uint8_t status)
{
    if (m_bBlockSeen)
        return;
    m_bBlockSeen = true;
    m_BlockStatus = status;
}

// Runs during the parse of the read-back reply. If the reply holds several values, the last one
// stays.
void DNP3TransControl::OnStaticValue(int, int, int, CValue& value, unsigned short)
{
    m_ReadBack = value;
}

// Returning false asks for another request, which BuildRequestFrame builds from the advanced
// m_Step; returning true ends the transaction. A two-step control runs select, operate, read-back,
// and a direct one runs direct operate, read-back. The success code is set in the read-back step,
// so an accepted operate alone does not complete the write.
bool DNP3TransControl::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                         unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (FailOnIINError(hints))
        return true;
    // Must be cleared before each parse. NoteBlock keeps the first status it sees, so a flag left
    // over from the select would hide the status of the operate.
    m_bBlockSeen = false;
    if (!ParseReply(frame))
        return true;
    // The value read back is logged and not compared with the value written. The status of the
    // operate has already shown whether the outstation accepted the control.
    if (m_Step == DNP3ControlReadBack) {
        TransactionPrintLog(DriverLogTransactions, "ReadBack Value = %s", DNP3ValueLiteral(m_ReadBack).c_str());
        SetCompletionCodeSuccess();
        return true;
    }
    if (!m_bBlockSeen) {
        FailTransactionBecauseOfReplyFormatError("The %s was not found in the Outstation reply", m_pBlockName);
        return true;
    }
    // A refused select stops here, so the operate is not sent after it.
    if (m_BlockStatus != 0) {
        FailTransactionBecauseOfDeviceError(DNP3DeviceErrorControlStatus(m_BlockStatus));
        return true;
    }
    // Operate and direct operate both lead to the read-back.
    m_Step = m_Step == DNP3ControlSelect ? DNP3ControlOperate : DNP3ControlReadBack;
    return false;
}

// --- Binary output ----------------------------------------------------------

DNP3TransWriteBinary::DNP3TransWriteBinary(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                           bool direct, uint16_t index, bool value, TaskQueueReq* request)
    : DNP3TransControl(host, tag, address, direct, "CROB", request), m_Index(index), m_bValue(value)
{
    // With 16-bit numbers the longest name is 46 characters, for example "Bit Control OS 65535,
    // Index 65535, Value False", so nothing is cut off.
    char name[80];
    std::snprintf(name, sizeof name, "Bit Control OS %d, Index %d, Value %s", address, index,
                  value ? "True" : "False");
    SetTransactionName(name);
}

// Select and operate differ in the function code alone. The object is built from the same fields
// both times, because a DNP3 outstation accepts an operate only if it matches the preceding
// select.
void DNP3TransWriteBinary::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3ControlFunctionOf(m_Step));
    if (m_Step == DNP3ControlReadBack) {
        // Reads the binary output status, group 10. Variation 0 leaves the choice of variation to
        // the outstation.
        PutDNP3SinglePointHeader(frame, 10, 0, m_Index);
        return;
    }
    // Control relay output block: latch on or off, once, no on or off time.
    PutDNP3SinglePointHeader(frame, 12, 1, m_Index);
    // Code 3 latches on and 4 latches off. With the count, two 32-bit times and the status byte,
    // the block is 1 + 1 + 4 + 4 + 1 = 11 bytes long.
    frame.PutUint8(m_bValue ? 3 : 4);
    frame.PutUint8(1);
    PutUint32(frame, 0);
    PutUint32(frame, 0);
    frame.PutUint8(0);
}

void DNP3TransWriteBinary::OnCROBValue(int group, int, int, DNP3OutputCommandCROB const& crob)
{
    if (group == 12)
        NoteBlock(crob.Status);
}


// --- Analog output ----------------------------------------------------------

uint8_t DNP3TransWriteAnalog::ObjectVariationFor(CValue const& value)
{
    // The variation fixes the size and format of the value: 1 is a 32-bit integer, 2 a 16-bit
    // integer, 3 a single and 4 a double precision float. The result 0 marks a type that cannot be
    // written, and both CheckValueType and BeginTransaction test for it.
    switch (value.GetType()) {
    case ET_DINT: case ET_UDINT: case ET_DWORD: return 1;
    case ET_INT: case ET_UINT: case ET_WORD: return 2;
    case ET_REAL: return 3;
    case ET_LREAL: return 4;
    default: return 0;
    }
}

// Lets a caller reject a value before a transaction exists. Without a request nothing is logged or
// completed, and the false result is the sole sign of the mismatch.
bool DNP3TransWriteAnalog::CheckValueType(CValue const& value, TaskQueueReq* request)
{
    if (ObjectVariationFor(value) != 0)
        return true;
    if (request != nullptr) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_CANNOT_WRITE_TYPE, value.GetTypeName(false), "AO");
        request->SetCompletionCode(TagCompletionTypeMismatch);
    }
    return false;
}

DNP3TransWriteAnalog::DNP3TransWriteAnalog(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                           bool direct, uint16_t index, CValue const& value, TaskQueueReq* request)
    : DNP3TransControl(host, tag, address, direct, "AOB", request), m_Index(index), m_Value(value),
      m_Variation(ObjectVariationFor(value))
{
    // A long value literal is cut to fit; snprintf still ends the name with a null.
    char name[128];
    std::snprintf(name, sizeof name, "Write Analog OS %d, Index %d, Value %s", address, index,
                  DNP3ValueLiteral(value).c_str());
    SetTransactionName(name);
}

// Guards BuildRequestFrame, whose default case would otherwise send a value of variation 0 as a
// double.
bool DNP3TransWriteAnalog::BeginTransaction(unsigned int)
{
    if (m_Variation != 0)
        return true;
    // Callers check the type first; a value without an analog output
    // variation is never sent.
    FailTransaction(TagCompletionTypeMismatch, std::string("Write failed.  Cannot write a '") +
                                                   m_Value.GetTypeName(false) + "' value to a 'AO'.");
    return false;
}

void DNP3TransWriteAnalog::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3ControlFunctionOf(m_Step));
    if (m_Step == DNP3ControlReadBack) {
        PutDNP3SinglePointHeader(frame, 40, 0, m_Index);
        return;
    }
    PutDNP3SinglePointHeader(frame, 41, m_Variation, m_Index);
    switch (m_Variation) {
    case 1:
        PutUint32(frame, m_Value.GetUDINT());
        break;
    case 2:
        PutUint16(frame, m_Value.GetUINT());
        break;
    case 3: {
        // Copies the bit pattern, not the numeric value: 1.0 becomes 0x3F800000. A pointer cast
        // instead of memcpy would break the aliasing rules.
        float const real = m_Value.GetREAL();
        uint32_t bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        PutUint32(frame, bits);
        break;
    }
    // Variation 4. DNP3 sends the low-order part first, so 1.0, which is 0x3FF0000000000000, goes
    // out as the word 0 and then 0x3FF00000.
    default: {
        double const real = m_Value.GetLREAL();
        uint64_t bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        PutUint32(frame, static_cast<uint32_t>(bits));
        PutUint32(frame, static_cast<uint32_t>(bits >> 32));
        break;
    }
    }
    // The status field that ends the block is 0 in a request; the outstation's echo carries its
    // result there.
    frame.PutUint8(0);
}

void DNP3TransWriteAnalog::OnAOBValue(int group, int, int, CValue const&, unsigned char status)
{
    if (group == 41)
        NoteBlock(status);
}


// --- Activate configuration -------------------------------------------------

bool DNP3TransActivateConfig::CheckName(int type, std::string const& name, TaskQueueReq* request)
{
    // This limit concerns octet strings alone, because their length has to fit the 8-bit
    // variation. The larger limit for the other form is checked in BeginTransaction.
    if (type != TypeOctetString || name.size() <= MaxOctetStringName)
        return true;
    if (request != nullptr) {
        request->LogError(g_DriverDNP3Module, DNP3_MSG_CONFIGURATION_NAME_TOO_LONG);
        request->SetCompletionCode(TagCompletionFailed);
    }
    return false;
}

DNP3TransActivateConfig::DNP3TransActivateConfig(TransactionHost& host, TagIdentification const& tag,
                                                 uint16_t address, int type, std::string const& name,
                                                 TaskQueueReq* request)
    : DNP3Trans(host, tag, 1, address, request), m_Type(type), m_Name(name)
{
    SetTransactionName(FormatBoundedText(256, "Activate Configuration Type %d, '%s'", type, name.c_str()));
}

// Keeps the length casts in BuildRequestFrame lossless. A 256-byte octet string, for instance,
// would otherwise go out with the length 0.
bool DNP3TransActivateConfig::BeginTransaction(unsigned int)
{
    size_t const limit = m_Type == TypeOctetString ? MaxOctetStringName : 0xFFFF;
    if (m_Name.size() <= limit)
        return true;
    FailTransaction(TagCompletionFailed, m_Type == TypeOctetString
                                             ? "The configuration name is longer than 255 bytes."
                                             : "The configuration name is longer than 65535 bytes.");
    return false;
}

void DNP3TransActivateConfig::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionActivateConfig);
    auto const* bytes = reinterpret_cast<unsigned char const*>(m_Name.data());
    auto const length = static_cast<unsigned int>(m_Name.size());
    if (m_Type == TypeOctetString) {
        // Octet string 110, its length as the variation, one object.
        frame.PutUint8(110);
        // The name "ABC" is sent as 6E 03 07 01 41 42 43. Qualifier 0x07 gives a one-byte count
        // and no size prefix, so the variation is the one place that tells the length.
        frame.PutUint8(static_cast<unsigned char>(length));
        frame.PutUint8(0x07);
        frame.PutUint8(1);
    } else {
        // File specification string 70/8, one object with a 16-bit size.
        frame.PutUint8(70);
        frame.PutUint8(8);
        // Qualifier 0x5B puts a 16-bit size before the object, so "ABC" is sent as 46 08 5B 01 03
        // 00 41 42 43.
        frame.PutUint8(0x5B);
        frame.PutUint8(1);
        PutUint16(frame, static_cast<uint16_t>(length));
    }
    frame.PutBytes(bytes, length);
}

// Runs inside ParseReply, so it stores the code and text for ProcessReplyFrame instead of setting
// the result itself. Later reports are logged but do not change what was stored.
void DNP3TransActivateConfig::OnActivateConfigStatus(DNP3ActivateConfigStatus const* status)
{
    status->LogActivateConfigStatus(TransactionLog());
    if (m_bStatusSeen)
        return;
    // The first report decides; the reply's result is set once it parsed.
    m_bStatusSeen = true;
    m_bItemSeen = !status->m_Items.empty();
    if (m_bItemSeen) {
        m_FirstStatus = status->m_Items.front().m_StatusCode;
        m_FirstText = status->m_Items.front().m_Text;
    }
}

// One request and one reply make up the whole transaction, so each path returns true.
bool DNP3TransActivateConfig::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints,
                                                IORxFrame const& frame, unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (FailOnIINError(hints))
        return true;
    m_bStatusSeen = false;
    m_bItemSeen = false;
    if (!ParseReply(frame))
        return true;
    // The order matters: m_FirstStatus belongs to this reply only if a report with at least one
    // item was seen.
    if (!m_bStatusSeen)
        FailTransaction(TagCompletionReplyFormatError, std::string());
    else if (!m_bItemSeen)
        FailTransactionBecauseOfReplyFormatError("The ActivateConfigStatus report did not contain any items");
    else if (m_FirstStatus != 0)
        FailTransactionBecauseOfDeviceError(DNP3DeviceErrorActivateConfigStatus(m_FirstStatus, m_FirstText));
    else
        SetCompletionCodeSuccess();
    return true;
}

/*
 * Reads a controller's configuration in three phases: the size of the configuration file, the file
 * itself, then the I/O table. The table's size is known only from the configuration data, so the
 * phases cannot change places. m_Phase, m_Offset and the two sizes carry the state from one reply
 * to the next, and m_Info collects the data and translates the table at the end.
 */
#include "AllenBradleyTransFileReadConfig.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t IOTableFileType = 0x60;
constexpr unsigned int SizeReplyBytes = 4;

// The element of the configuration file's size, by file type.
unsigned int SizeElement(uint8_t type)
{
    return type == 3 ? 51 : type == 2 ? 46 : 34;
}

} // namespace

AllenBradleyTransFileReadConfig::AllenBradleyTransFileReadConfig(TransactionHost& host, TagIdentification const& tag,
                                                                 AllenBradleyProtocolParameters const& parameters,
                                                                 CAllenBradleyTNS& tns)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, 1), m_FileType(parameters.m_ConfigFileType)
{
    char name[48];
    std::snprintf(name, sizeof name, "Read Config File for PLC %d", parameters.m_DestinationNode);
    SetTransactionName(name);
    m_Info.SetConfigFileType(m_FileType);
}

// The subtraction is unsigned and relies on AdvanceWhenPhaseComplete, which leaves a phase as soon
// as m_Offset reaches its size. A request is therefore never built for an empty remainder.
unsigned int AllenBradleyTransFileReadConfig::GetChunkBytes() const
{
    unsigned int const size = m_Phase == PhaseConfig ? m_ConfigSize : m_IOTableSize;
    return std::min(size - m_Offset, MaxChunkBytes);
}

void AllenBradleyTransFileReadConfig::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_Phase == PhaseSize) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedReadTwoFields);
        frame.PutUint8(SizeReplyBytes);
        EncodeAddressField(0, frame);
        frame.PutUint8(m_FileType);
        EncodeAddressField(SizeElement(m_FileType), frame);
        hints.AddReplyEstimate(PCCCCode::NoDataReplyEstimate);
        return;
    }
    unsigned int const chunk = GetChunkBytes();
    PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedReadThreeFields);
    frame.PutUint8(static_cast<unsigned char>(chunk));
    EncodeAddressField(0, frame);
    frame.PutUint8(m_Phase == PhaseConfig ? m_FileType : IOTableFileType);
    EncodeAddressField(0, frame);
    // The position is sent in words while m_Offset counts bytes: byte 80 is word 40. Chunks before
    // the last must therefore have an even length.
    EncodeAddressField(m_Offset / 2, frame);
    hints.AddReplyEstimate((chunk + 8) * 2);
}

bool AllenBradleyTransFileReadConfig::ProcessPCCCReplyData(IORxFrame const& data)
{
    if (m_Phase == PhaseSize) {
        // The reply has to start with 0 and the requested file type before its last two bytes are
        // taken as the size.
        if (data.GetLength() < SizeReplyBytes || data.GetUint8(0) != 0 || data.GetUint8(1) != m_FileType) {
            FailTransactionBecauseOfReplyFormatError("Configuration size reply does not start 00 %02X", m_FileType);
            return true;
        }
        m_ConfigSize = data.GetUint16LE(2);
        TransactionPrintLog(DriverLogTransactions, "ConfigSize = %u bytes", m_ConfigSize);
        m_Info.AllocateConfigData(m_ConfigSize);
        m_Phase = PhaseConfig;
        m_Offset = 0;
        return AdvanceWhenPhaseComplete();
    }
    // Recomputed from the same phase and offset as the request, so m_Offset may move only after
    // the data is stored.
    unsigned int const chunk = GetChunkBytes();
    if (FailWhenShorterThan(data, chunk))
        return true;
    if (m_Phase == PhaseConfig)
        m_Info.SetConfigData(m_Offset, chunk, data);
    else
        m_Info.SetIOTableData(m_Offset, chunk, data);
    m_Offset += chunk;
    return AdvanceWhenPhaseComplete();
}

// Returns true when the whole transaction is finished and false when another request is needed.
bool AllenBradleyTransFileReadConfig::AdvanceWhenPhaseComplete()
{
    if (m_Phase == PhaseConfig && m_Offset >= m_ConfigSize) {
        m_IOTableSize = m_Info.GetIOTableSize();
        TransactionPrintLog(DriverLogTransactions, "I/O Table Size = %u bytes", m_IOTableSize);
        m_Info.AllocateIOTableData(m_IOTableSize);
        m_Phase = PhaseIOTable;
        m_Offset = 0;
    }
    // A separate test and not an else: an I/O table of size 0 is complete at once, and no request
    // is sent for it.
    if (m_Phase == PhaseIOTable && m_Offset >= m_IOTableSize) {
        m_Info.TranslateIOTable();
        SetCompletionCodeSuccess();
        return true;
    }
    return false;
}

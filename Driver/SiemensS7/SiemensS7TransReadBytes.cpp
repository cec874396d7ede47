/*
 * Reads a byte run from the PLC in consecutive parts, one request and one reply each.
 * BeginTransaction plans the parts from the PDU length; m_Part then selects the part for the
 * request, the reply estimate and the copy into the byte array. A good reply advances m_Part and
 * leads to the next request, while a bad return code or a short reply ends the whole transaction.
 */
#include "SiemensS7TransReadBytes.h"

#include "IORxFrame.h"
#include "MessageHintsSend.h"
#include "SiemensS7DeviceErrors.h"

#include <algorithm>

namespace {

// Return code, transport size and a two-byte length come before the data in a reply item.
constexpr unsigned int ReadDataOffset = 4;

} // namespace

SiemensS7TransReadBytes::SiemensS7TransReadBytes(TransactionHost& host, TagIdentification const& tag,
                                                 PDUProtocolParameters const& parameters,
                                                 TransactionAllocatorUint16& allocator,
                                                 DataAddressRegsSiemensS7 const& address, unsigned int byteCount,
                                                 TaskQueueReq* request)
    : SiemensS7Transaction(parameters, allocator, host, tag, 2, byteCount, request), m_Address(address)
{
    char text[32];
    SetReadTransactionName(m_Address.GetAddress(text));
}

bool SiemensS7TransReadBytes::BeginTransaction(unsigned int)
{
    m_Part = 0;
    return m_Plan.BeginParts(*this, GetPDUProtocolParameters().m_MaximumPDULength, PartOverhead,
                             static_cast<unsigned int>(GetBytes().size()));
}

void SiemensS7TransReadBytes::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    SiemensS7Transaction::BuildRequestFrame(step, frame, hints);
    hints.AddReplyEstimate(m_Plan.PartBytes(m_Part, static_cast<unsigned int>(GetBytes().size())) + ReplyOverhead);
}

void SiemensS7TransReadBytes::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    unsigned int const count = m_Plan.PartBytes(m_Part, static_cast<unsigned int>(GetBytes().size()));
    SiemensS7ItemAddress const item(m_Address, GetPDUProtocolParameters().m_bIsS7200);
    // The item takes a bit address, so the part's byte position is multiplied by 8: start byte 10,
    // part 1 and part size 200 give (10 + 200) * 8 = 1680.
    SiemensS7Request::PutSingleItem(frame, SiemensS7Request::FunctionRead, SiemensS7Request::TransportByte,
                                    static_cast<uint16_t>(count), item,
                                    (item.m_ByteOffset + m_Part * m_Plan.m_PartSize) * 8);
}

bool SiemensS7TransReadBytes::ProcessReplyPDUData(IORxFrame const&, IORxFrame const& data)
{
    uint8_t code = 0;
    if (!ReadItemReturnCode(data, code))
        return true;
    if (code != SiemensS7Request::ItemSuccess) {
        FailTransactionBecauseOfDeviceError(CDeviceErrorS7RequestItem(code));
        return true;
    }
    unsigned int const count = m_Plan.PartBytes(m_Part, static_cast<unsigned int>(GetBytes().size()));
    // Checked before the copy, which would otherwise run past a short reply; 200 data bytes need a
    // length of 204.
    if (data.GetLength() < count + ReadDataOffset) {
        FailTransactionBecauseOfReplyFormatError("Too few data bytes in reply.  Expected %u, found %u",
                                                 count + ReadDataOffset, data.GetLength());
        return true;
    }
    if (count > 0)
        data.GetBytes(ReadDataOffset, count, GetBytes().data() + m_Part * m_Plan.m_PartSize);
    // False keeps the transaction open for the next part's request, so m_Part moves on only after
    // its bytes are stored.
    if (++m_Part < m_Plan.m_PartCount)
        return false;
    TransactionPrintLog(DriverLogTransactions, "Scan complete, set quality etc");
    SetCompletionCodeSuccess();
    return true;
}

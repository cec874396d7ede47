/*
 * Writes a byte run to the PLC in consecutive parts, each acknowledged before the next is sent.
 * The constructor fills the byte array, BeginTransaction plans the parts, and m_Part selects the
 * slice that parameters and data describe.
 */
#include "SiemensS7TransWriteBytes.h"

#include "IORxFrame.h"
#include "SiemensS7DeviceErrors.h"

#include <algorithm>

namespace {

constexpr uint8_t TransportWriteBytes = 0x03;

} // namespace

SiemensS7TransWriteBytes::SiemensS7TransWriteBytes(TransactionHost& host, TagIdentification const& tag,
                                                   PDUProtocolParameters const& parameters,
                                                   TransactionAllocatorUint16& allocator,
                                                   DataAddressRegsSiemensS7 const& address, unsigned int byteCount,
                                                   unsigned char const* bytes, TaskQueueReq* request)
    : SiemensS7Transaction(parameters, allocator, host, tag, 2, byteCount, request), m_Address(address)
{
    // Without source bytes the array keeps the contents the base class gave it.
    if (bytes != nullptr)
        std::copy(bytes, bytes + byteCount, GetBytes().begin());
    char text[32];
    SetWriteTransactionName(m_Address.GetAddress(text));
}

bool SiemensS7TransWriteBytes::BeginTransaction(unsigned int)
{
    m_Part = 0;
    return m_Plan.BeginParts(*this, GetPDUProtocolParameters().m_MaximumPDULength, PartOverhead,
                             static_cast<unsigned int>(GetBytes().size()));
}

void SiemensS7TransWriteBytes::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    SiemensS7ItemAddress const item(m_Address, GetPDUProtocolParameters().m_bIsS7200);
    // Part 1 with part size 200 and start byte 4 goes to bit address (200 + 4) * 8 = 1632.
    SiemensS7Request::PutSingleItem(frame, SiemensS7Request::FunctionWrite, TransportWriteBytes,
                                    static_cast<uint16_t>(PartBytes()), item,
                                    (m_Part * m_Plan.m_PartSize + item.m_ByteOffset) * 8);
}

void SiemensS7TransWriteBytes::BuildPDUData(IOTxFrameBuffer& frame)
{
    // The same count as in the parameters; the item and its data must agree on the length.
    unsigned int const count = PartBytes();
    frame.PutUint8(0);
    frame.PutUint8(SiemensS7Request::DataTransportOctets);
    SiemensS7Request::PutUint16(frame, count);
    frame.PutBytes(GetBytes().data() + m_Part * m_Plan.m_PartSize, count);
}

bool SiemensS7TransWriteBytes::ProcessReplyPDUData(IORxFrame const&, IORxFrame const& data)
{
    uint8_t code = 0;
    if (!ReadItemReturnCode(data, code))
        return true;
    // A refused part ends the transaction, but parts acknowledged earlier stay written in the PLC.
    if (code != SiemensS7Request::ItemSuccess) {
        FailTransactionBecauseOfDeviceError(CDeviceErrorS7RequestItem(code));
        return true;
    }
    // False asks for another request, built from the advanced m_Part; success is set only after
    // the last part's acknowledgement.
    if (++m_Part < m_Plan.m_PartCount)
        return false;
    SetCompletionCodeSuccess();
    return true;
}

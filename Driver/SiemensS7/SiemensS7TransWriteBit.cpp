/*
 * Writes a single bit with one request and one reply. The parameters address the bit, the data
 * part carries its value, and the item's return code decides between success and a device error.
 */
#include "SiemensS7TransWriteBit.h"

#include "DeviceError.h"
#include "SiemensS7DeviceErrors.h"

namespace {

// The item and the data part use different codes for a bit, so the two constants are not
// interchangeable.
constexpr uint8_t TransportBit = 0x01;
constexpr uint8_t DataTransportBit = 0x03;

} // namespace

SiemensS7TransWriteBit::SiemensS7TransWriteBit(TransactionHost& host, TagIdentification const& tag,
                                               PDUProtocolParameters const& parameters,
                                               TransactionAllocatorUint16& allocator,
                                               DataAddressRegsSiemensS7 const& address, bool value,
                                               TaskQueueReq* request)
    : SiemensS7Transaction(parameters, allocator, host, tag, 2, request, value), m_Address(address)
{
    char description[64];
    SetTransactionName(FormatBoundedText(128, "Write %d -> %s", value ? 1 : 0, m_Address.GetDescription(description)));
}

void SiemensS7TransWriteBit::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    SiemensS7ItemAddress const item(m_Address, GetPDUProtocolParameters().m_bIsS7200);
    // The count is one bit, and the address keeps the bit number: byte 10, bit 3 gives 10 * 8 + 3
    // = 83.
    SiemensS7Request::PutSingleItem(frame, SiemensS7Request::FunctionWrite, TransportBit, 1, item,
                                    item.m_ByteOffset * 8 + item.m_Bit);
}

void SiemensS7TransWriteBit::BuildPDUData(IOTxFrameBuffer& frame)
{
    frame.PutUint8(0);
    frame.PutUint8(DataTransportBit);
    // With the bit transport size this length counts bits, not bytes, although the value below
    // fills a whole byte.
    SiemensS7Request::PutUint16(frame, 1);
    frame.PutUint8(GetValue() ? 1 : 0);
}

bool SiemensS7TransWriteBit::ProcessReplyPDUData(IORxFrame const&, IORxFrame const& data)
{
    uint8_t code = 0;
    // An empty item has already failed the transaction; true just ends it.
    if (!ReadItemReturnCode(data, code))
        return true;
    if (code == SiemensS7Request::ItemSuccess)
        SetCompletionCodeSuccess();
    else
        FailTransactionBecauseOfDeviceError(CDeviceErrorS7RequestItem(code));
    return true;
}

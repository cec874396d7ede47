#pragma once

// The frame of every S7 transaction: a driver-kit transaction class (Base)
// joined with the S7 PDU layer. Each request is built by the PDU layer in
// the transport of the protocol parameters and each reply goes back through
// it; errors the reply reports fail the transaction with their completion
// code unless the transaction handles them itself.
#include "ChannelTrans.h"
#include "DataAddressRegsSiemensS7.h"
#include "DeviceError.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "SiemensS7ProtocolPDU.h"

#include <cstdint>
#include <string>
#include <utility>

// Where a request item points: the S7 area, data-block number and byte and
// bit of an address.
struct SiemensS7ItemAddress {
    explicit SiemensS7ItemAddress(DataAddressRegsSiemensS7 const& address, bool isS7200 = false)
        : m_Area(address.GetSiemensS7MemoryArea(isS7200)), m_Block(address.GetSiemensS7BlockNumber()),
          m_ByteOffset(address.GetSiemensS7Offset()), m_Bit(address.GetSiemensS7BitNumber())
    {}
    SiemensS7ItemAddress(uint8_t area, uint16_t block, unsigned int byteOffset, unsigned int bit = 0)
        : m_Area(area), m_Block(block), m_ByteOffset(byteOffset), m_Bit(bit)
    {}

    uint8_t m_Area;
    uint16_t m_Block;
    unsigned int m_ByteOffset;
    unsigned int m_Bit;
};

namespace SiemensS7Request {

constexpr uint8_t FunctionRead = 0x04;
constexpr uint8_t FunctionWrite = 0x05;
constexpr uint8_t ItemSuccess = 0xFF;
// Item transport size of byte reads.
constexpr uint8_t TransportByte = 0x02;
// Transport size of data given as a byte count.
constexpr uint8_t DataTransportOctets = 0x09;

// One read or write item: variable specification 0x12, length 0x0A, syntax
// 0x10 (S7 any), transport size, count, data block, area, and the bit
// address (byte x 8 + bit) in 24 bits.
inline void PutItem(IOTxFrameBuffer& frame, uint8_t transportSize, uint16_t count, SiemensS7ItemAddress const& address,
                    unsigned int bitAddress)
{
    unsigned char const item[] = {
        0x12,
        0x0A,
        0x10,
        transportSize,
        static_cast<unsigned char>(count >> 8),
        static_cast<unsigned char>(count),
        static_cast<unsigned char>(address.m_Block >> 8),
        static_cast<unsigned char>(address.m_Block),
        address.m_Area,
        static_cast<unsigned char>(bitAddress >> 16),
        static_cast<unsigned char>(bitAddress >> 8),
        static_cast<unsigned char>(bitAddress),
    };
    frame.PutBytes(item, sizeof item);
}

// Function and one item.
inline void PutSingleItem(IOTxFrameBuffer& frame, uint8_t function, uint8_t transportSize, uint16_t count,
                          SiemensS7ItemAddress const& address, unsigned int bitAddress)
{
    frame.PutUint8(function);
    frame.PutUint8(1);
    PutItem(frame, transportSize, count, address, bitAddress);
}

inline void PutUint16(IOTxFrameBuffer& frame, unsigned int value)
{
    frame.PutUint8(static_cast<unsigned char>(value >> 8));
    frame.PutUint8(static_cast<unsigned char>(value));
}

} // namespace SiemensS7Request

template <typename Base>
class SiemensS7Transaction : public Base, public SiemensS7ProtocolPDU {
public:
    template <typename... BaseArguments>
    SiemensS7Transaction(PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                         BaseArguments&&... arguments)
        : Base(std::forward<BaseArguments>(arguments)...), SiemensS7ProtocolPDU(parameters, allocator)
    {}

    void BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        BuildRequest(frame, hints);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        return ProcessReply(frame);
    }

protected:
    bool ProcessReplyPDUError(uint8_t completionCode, CDeviceError const& error) override
    {
        this->FailTransactionBecauseOfDeviceError(completionCode, error);
        return true;
    }
    bool FailReplyFormat(std::string const& text) override
    {
        this->FailTransactionBecauseOfReplyFormatError("%s", text.c_str());
        return true;
    }
    // The first byte of an item's reply data, its return code; false (the
    // transaction failed as a reply-format error) when there is none.
    bool ReadItemReturnCode(IORxFrame const& data, uint8_t& code)
    {
        if (data.GetLength() == 0) {
            FailReplyFormat("Reply has no item data");
            return false;
        }
        code = data.GetUint8(0);
        return true;
    }
};

// Modbus RTU, ASCII and TCP wrapping and unwrapping.
#include "CommProtocolModbus.h"

#include "CalculateLRC.h"
#include "Crc16.h"
#include "ZVChar.h"

#include <algorithm>

namespace {

int HexValue(unsigned char c)
{
    return CZVChar::HexDigitValue(c);
}

constexpr unsigned int MbapHeaderLength = 6;
// An MBAP length counts the unit identifier and the PDU: at least a unit
// and a function code, at most a unit and the 253-byte PDU.
constexpr unsigned int MbapMinLength = 2;
constexpr unsigned int MbapMaxLength = 254;
// ':', address, function, LRC (two digits each), CR, LF.
constexpr unsigned int AsciiMinMessage = 9;
constexpr unsigned int AsciiMaxDecoded = 256;

} // namespace

CommProtocolModbus::CommProtocolModbus(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                       std::string const& name, bool master, ModbusProtocolType type, bool verbose)
    : CommProtocol(io, handler, protocolId, name, verbose), m_bMaster(master), m_Type(type)
{
}

void CommProtocolModbus::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    ResetInputBuffer();
    m_TxFrame.ResetTxFrame();
    unsigned char const* bytes = frame.GetFirstBuffer();
    unsigned int const length = bytes != nullptr ? std::min(frame.GetLength(), IOTxFrameBuffer::BlockSize) : 0;
    switch (m_Type) {
    case ModbusProtocolTypeRTU: {
        CCrc16 crc(0xFFFF);
        for (unsigned int i = 0; i < length; ++i)
            crc.AddByte(bytes[i]);
        m_TxFrame.PutBytes(bytes, length);
        m_TxFrame.PutUint8(crc.GetLo());
        m_TxFrame.PutUint8(crc.GetHi());
        break;
    }
    case ModbusProtocolTypeASCII:
        m_TxFrame.PutUint8(':');
        for (unsigned int i = 0; i < length; ++i)
            m_TxFrame.Put2HexDigits(bytes[i]);
        m_TxFrame.Put2HexDigits(CalculateLRC(bytes, length));
        m_TxFrame.PutUint8('\r');
        m_TxFrame.PutUint8('\n');
        break;
    case ModbusProtocolTypeTCP:
    case ModbusProtocolTypeTCPAlternate:
    default:
        if (m_bMaster)
            ++m_TransactionId;
        m_TxFrame.PutUint16BE(m_TransactionId);
        m_TxFrame.PutUint16BE(0);
        m_TxFrame.PutUint16BE(static_cast<unsigned short>(length & 0xFFFF));
        m_TxFrame.PutBytes(bytes, length);
        break;
    }
    GetIO()->IOSendData(0, nullptr, 0, &m_TxFrame);
}

bool CommProtocolModbus::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    bool const taken = AppendIOReceiveDataInSlices(count, bytes, [this] { FrameBuffered(); });
    if (!m_bMaster && GetRxByteCount() > 0)
        SetCommProtocolTimer(SlaveRequestTimeoutMs);
    else
        CancelCommProtocolTimer();
    return taken;
}

void CommProtocolModbus::IOLinkFailed()
{
    DiscardRxBytes(GetRxByteCount(), true);
    CancelCommProtocolTimer();
}

void CommProtocolModbus::ProcessCommProtocolTimeout()
{
    DiscardRxBytes(GetRxByteCount(), true);
}

unsigned int CommProtocolModbus::ExpectedRTULength(bool master, unsigned char const* bytes, unsigned int held)
{
    unsigned char const function = bytes[1];
    if (master) {
        if (function & 0x80)
            return 3;
        switch (function) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 17:
            return held < 3 ? 3 : 3 + bytes[2];
        case 5:
        case 6:
        case 8:
        case 11:
        case 15:
        case 16:
            return 6;
        case 22:
            return 8;
        default:
            return 2;
        }
    }
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return 6;
    case 15:
    case 16:
        return held < 7 ? 7 : 7 + bytes[6];
    case 22:
        return 8;
    case 23:
        return held < 11 ? 11 : 11 + bytes[10];
    default:
        return 2;
    }
}

void CommProtocolModbus::FrameBuffered()
{
    switch (m_Type) {
    case ModbusProtocolTypeRTU:
        UnwrapRTU();
        break;
    case ModbusProtocolTypeASCII:
        UnwrapASCII();
        break;
    default:
        UnwrapTCP();
        break;
    }
}

// Copies the unwrapped message into the receive frame; the caller removes
// the wrapped bytes and then forwards the frame.
void CommProtocolModbus::Forward(unsigned char const* bytes, unsigned int count)
{
    GetReceiveMessageHints()->ResetHints();
    m_RxFrame.ResetBuffer();
    m_RxFrame.AddOctets(bytes, std::min(count, ReceiveFrameSize));
}

void CommProtocolModbus::UnwrapRTU()
{
    while (GetRxByteCount() >= 4) {
        unsigned char const* buffer = GetRxBuffer();
        unsigned int const held = GetRxByteCount();
        unsigned int const length = ExpectedRTULength(m_bMaster, buffer, held);
        if (held < length + 2)
            return;
        CCrc16 crc(0xFFFF);
        for (unsigned int i = 0; i < length; ++i)
            crc.AddByte(buffer[i]);
        if (crc.GetLo() != buffer[length] || crc.GetHi() != buffer[length + 1]) {
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
            DiscardRxBytes(length + 2, true);
            continue;
        }
        Forward(buffer, length);
        DiscardRxBytes(length + 2, false);
        ForwardRxMessageToMessageHandler(*GetReceiveMessageHints(), m_RxFrame);
    }
}

void CommProtocolModbus::UnwrapASCII()
{
    while (GetRxByteCount() >= AsciiMinMessage) {
        unsigned char const* buffer = GetRxBuffer();
        unsigned int const held = GetRxByteCount();
        unsigned int start = 0;
        while (start < held && buffer[start] != ':')
            ++start;
        if (start > 0) {
            DiscardRxBytes(start, true);
            continue;
        }

        unsigned char decoded[AsciiMaxDecoded];
        unsigned int count = 0;
        unsigned int position = 1;
        while (count < AsciiMaxDecoded) {
            if (position >= held)
                return;
            int const high = HexValue(buffer[position]);
            if (high < 0)
                break;
            if (position + 1 >= held)
                return;
            int const low = HexValue(buffer[position + 1]);
            // An unpaired digit ends the data at that digit, which then
            // fails as the terminator.
            if (low < 0)
                break;
            decoded[count++] = static_cast<unsigned char>(high << 4 | low);
            position += 2;
        }
        if (position >= held)
            return;
        unsigned int bad = position;
        if (buffer[position] == '\r') {
            if (position + 1 >= held)
                return;
            bad = buffer[position + 1] == '\n' ? 0 : position + 1;
        }
        if (bad != 0) {
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            DiscardRxBytes(bad, true);
            continue;
        }
        unsigned int const total = position + 2;
        if (count == 0) {
            // ':' CR LF: no LRC to check, no message.
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            DiscardRxBytes(total, true);
            continue;
        }
        if (decoded[count - 1] != CalculateLRC(decoded, count - 1)) {
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
            DiscardRxBytes(total, true);
            continue;
        }
        Forward(decoded, count - 1);
        DiscardRxBytes(total, false);
        ForwardRxMessageToMessageHandler(*GetReceiveMessageHints(), m_RxFrame);
    }
}

void CommProtocolModbus::UnwrapTCP()
{
    while (GetRxByteCount() >= MbapHeaderLength) {
        unsigned char const* buffer = GetRxBuffer();
        unsigned int const length = static_cast<unsigned int>(buffer[4]) << 8 | buffer[5];
        if (length < MbapMinLength || length > MbapMaxLength) {
            PrintLog("*** Rx Modbus TCP length %u is outside 2 to 254", length);
            ReportFramingError();
            return;
        }
        unsigned int const total = MbapHeaderLength + length;
        if (GetRxByteCount() < total)
            return;
        unsigned short const id = static_cast<unsigned short>(buffer[0] << 8 | buffer[1]);
        if (m_bMaster && id != m_TransactionId) {
            PrintLog("Rx Modbus TCP Transaction Id %hu when expecting %hu", id, m_TransactionId);
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
            DiscardRxBytes(total, true);
            continue;
        }
        if (!m_bMaster)
            m_TransactionId = id;
        Forward(buffer + MbapHeaderLength, length);
        DiscardRxBytes(total, false);
        ForwardRxMessageToMessageHandler(*GetReceiveMessageHints(), m_RxFrame);
    }
}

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

namespace {

// The longest RTU message without its CRC: the address and a 253-byte PDU.
constexpr unsigned int RTUMaxLength = 254;
// What ExpectedRTULength gives a function code it has no rule for: the
// address and the code alone.
constexpr unsigned int RTUUnknownLength = 2;
// Function 43 with this MEI type: Read Device Identification.
constexpr unsigned char MeiReadDeviceIdentification = 14;

// A length of countAt + 1 bytes before the byte count at countAt plus the
// bytes it counts; countAt + 1 while the count is not held.
unsigned int CountedLength(unsigned char const* bytes, unsigned int held, unsigned int countAt)
{
    return held <= countAt ? countAt + 1 : countAt + 1 + bytes[countAt];
}

bool CrcFollows(unsigned char const* bytes, unsigned int length, CCrc16 const& crc)
{
    return crc.GetLo() == bytes[length] && crc.GetHi() == bytes[length + 1];
}

// Diagnostics (function 8): a 2-byte sub-function and data in 2-byte units.
// Return Query Data (sub-function 0) carries data of any such length and its
// reply echoes it; every other sub-function has 2 bytes. With no count in
// the message, the end of a Return Query Data message is the first length
// from 6 on, in steps of 2, that the CRC after it confirms; a message that
// no length up to the longest confirms is framed at 6 (and fails its CRC).
unsigned int DiagnosticsLength(unsigned char const* bytes, unsigned int held)
{
    unsigned int const fixed = 6;
    if (held < 4 || bytes[2] != 0 || bytes[3] != 0)
        return fixed;
    CCrc16 crc(0xFFFF);
    unsigned int length = 0;
    for (unsigned int candidate = fixed; candidate <= RTUMaxLength; candidate += 2) {
        if (held < candidate + 2)
            return candidate;
        for (; length < candidate; ++length)
            crc.AddByte(bytes[length]);
        if (CrcFollows(bytes, candidate, crc))
            return candidate;
    }
    return fixed;
}

// Read FIFO Queue reply (function 24): a 16-bit big-endian byte count.
unsigned int FifoReplyLength(unsigned char const* bytes, unsigned int held)
{
    if (held < 4)
        return 4;
    unsigned int const length = 4 + (static_cast<unsigned int>(bytes[2]) << 8 | bytes[3]);
    return length <= RTUMaxLength ? length : RTUUnknownLength;
}

// Read Device Identification reply (function 43, MEI type 14): seven bytes
// after the address up to the number of objects, then each object as its
// id, its length and its value.
unsigned int DeviceIdentificationReplyLength(unsigned char const* bytes, unsigned int held)
{
    unsigned int length = 8;
    if (held < length)
        return length;
    for (unsigned int objects = bytes[7]; objects > 0; --objects) {
        if (held < length + 2)
            return length + 2;
        length += 2 + bytes[length + 1];
        if (length > RTUMaxLength)
            return RTUUnknownLength;
    }
    return length;
}

unsigned int ReplyLength(unsigned char const* bytes, unsigned int held)
{
    unsigned char const function = bytes[1];
    if (function & 0x80)
        return 3;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 20:
    case 21:
    case 23:
        return CountedLength(bytes, held, 2);
    case 5:
    case 6:
    case 11:
    case 15:
    case 16:
        return 6;
    case 7:
        return 3;
    case 8:
        return DiagnosticsLength(bytes, held);
    case 22:
        return 8;
    case 24:
        return FifoReplyLength(bytes, held);
    case 43:
        if (held < 3)
            return 3;
        return bytes[2] == MeiReadDeviceIdentification ? DeviceIdentificationReplyLength(bytes, held)
                                                       : RTUUnknownLength;
    default:
        return RTUUnknownLength;
    }
}

unsigned int RequestLength(unsigned char const* bytes, unsigned int held)
{
    switch (bytes[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 6;
    case 7:
    case 11:
    case 12:
    case 17:
        return 2;
    case 8:
        return DiagnosticsLength(bytes, held);
    case 15:
    case 16:
        return CountedLength(bytes, held, 6);
    case 20:
    case 21:
        return CountedLength(bytes, held, 2);
    case 22:
        return 8;
    case 23:
        return CountedLength(bytes, held, 10);
    case 24:
        return 4;
    case 43:
        if (held < 3)
            return 3;
        return bytes[2] == MeiReadDeviceIdentification ? 5 : RTUUnknownLength;
    default:
        return RTUUnknownLength;
    }
}

} // namespace

unsigned int CommProtocolModbus::ExpectedRTULength(bool master, unsigned char const* bytes, unsigned int held)
{
    return master ? ReplyLength(bytes, held) : RequestLength(bytes, held);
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
        if (!CrcFollows(buffer, length, crc)) {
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

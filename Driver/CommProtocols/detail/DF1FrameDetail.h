#pragma once

// Writes DF1 data into a transmit frame the way every DF1 link sends it:
// each DLE doubled, the BCC (two's complement of the 8-bit sum) or the
// CRC-16/ARC (over the undoubled bytes, then ETX) kept on the way.
#include "AsciiControlCharacters.h"
#include "Crc16.h"
#include "IOTxFrameBuffer.h"

namespace DF1FrameDetail {

using AsciiControlCharacters::ACK;
using AsciiControlCharacters::DLE;
using AsciiControlCharacters::ENQ;
using AsciiControlCharacters::EOT;
using AsciiControlCharacters::ETX;
using AsciiControlCharacters::NAK;
using AsciiControlCharacters::SOH;
using AsciiControlCharacters::STX;

class StuffingWriter {
public:
    explicit StuffingWriter(IOTxFrameBuffer& frame) : m_Frame(frame) {}

    // A byte of the message: sent (doubled when DLE) and checked.
    void Data(unsigned char b)
    {
        m_Frame.PutUint8(b);
        if (b == DLE)
            m_Frame.PutUint8(DLE);
        Check(b);
    }
    // A byte that is checked but not sent as data (the STX of a half-duplex
    // message, which travels as DLE STX).
    void Check(unsigned char b)
    {
        m_Sum = static_cast<unsigned char>(m_Sum + b);
        m_Crc.AddByte(b);
    }
    // DLE ETX and the check.
    void Finish(bool crc)
    {
        m_Frame.PutUint8(DLE);
        m_Frame.PutUint8(ETX);
        if (crc) {
            m_Crc.AddByte(ETX);
            m_Frame.PutUint8(m_Crc.GetLo());
            m_Frame.PutUint8(m_Crc.GetHi());
        } else {
            m_Frame.PutUint8(static_cast<unsigned char>(0u - m_Sum));
        }
    }

private:
    IOTxFrameBuffer& m_Frame;
    unsigned char m_Sum = 0;
    CCrc16 m_Crc {0};
};

// The message's reply key: destination, command and transaction number as
// received (bytes 0, 2, 4 and 5).
inline void ReplyKey(unsigned char const* message, unsigned char key[4])
{
    key[0] = message[0];
    key[1] = message[2];
    key[2] = message[4];
    key[3] = message[5];
}

} // namespace DF1FrameDetail

#include "MessageDecoderDF1.h"

#include "Crc16.h"
#include "detail/DF1FrameDetail.h"

using namespace DF1FrameDetail;

CMessageDecoderDF1::CMessageDecoderDF1(bool crc, DF1Type type, unsigned int outputSize)
    : m_bCrc(crc), m_Type(type), m_OutputSize(outputSize), m_pOutput(new unsigned char[outputSize == 0 ? 1 : outputSize])
{
}

CMessageDecoderDF1::~CMessageDecoderDF1()
{
    delete[] m_pOutput;
}

unsigned char CMessageDecoderDF1::CalcBCC(unsigned char initial, unsigned char const* bytes, unsigned int count)
{
    unsigned int sum = initial;
    for (unsigned int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<unsigned char>((0u - sum) & 0xFF);
}

int CMessageDecoderDF1::DecodeMessage(unsigned int count, unsigned char const* bytes, unsigned int& consumed)
{
    if (count < 2)
        return DF1Incomplete;
    switch (bytes[1]) {
    case ACK:
        consumed = 2;
        return DF1Ack;
    case NAK:
        consumed = 2;
        return DF1Nak;
    case EOT:
        consumed = 2;
        return DF1Eot;
    case ENQ:
        if (m_Type != DF1HalfDuplexStationPoll) {
            consumed = 2;
            return DF1Enq;
        }
        // DLE ENQ station check, the station byte doubled when it is DLE.
        if (count < 4)
            return DF1Incomplete;
        if (bytes[2] == DLE) {
            if (count < 5)
                return DF1Incomplete;
            consumed = 5;
        } else {
            consumed = 4;
        }
        return DF1Enq;
    case STX:
    case SOH:
        return DecodeFrame(count, bytes, consumed);
    default:
        consumed = 1;
        return DF1Unexpected;
    }
}

int CMessageDecoderDF1::DecodeFrame(unsigned int count, unsigned char const* bytes, unsigned int& consumed)
{
    bool const soh = bytes[1] == SOH;
    unsigned int const trailer = m_bCrc ? 4 : 3; // DLE ETX and the check
    if (count < trailer + (soh ? 11u : 8u))
        return DF1Incomplete;

    // Find the closing DLE ETX, stepping over doubled DLEs.
    unsigned int end = 0;
    bool found = false;
    for (unsigned int j = soh ? 5 : 2; j <= count - trailer;) {
        if (bytes[j] == DLE) {
            if (bytes[j + 1] == ETX) {
                end = j;
                found = true;
                break;
            }
            j += 2;
        } else {
            ++j;
        }
    }
    if (!found)
        return DF1Incomplete;
    consumed = end + trailer;

    // Unstuff from index 2: a DLE passes on the byte after it (a doubled DLE
    // becomes one; for SOH frames the DLE before STX drops out).
    m_OutputLength = 0;
    for (unsigned int k = 2; k < end;) {
        unsigned char b = bytes[k];
        if (b == DLE && k + 1 < end) {
            b = bytes[k + 1];
            k += 2;
        } else {
            ++k;
        }
        if (m_OutputLength == m_OutputSize) {
            // More data than the output buffer holds: refuse the frame whole.
            m_OutputLength = 0;
            return DF1CheckError;
        }
        m_pOutput[m_OutputLength++] = b;
    }

    bool good;
    if (m_bCrc) {
        CCrc16 crc(0);
        crc.AddBytes(m_pOutput, m_OutputLength);
        crc.AddByte(ETX);
        good = bytes[end + 2] == crc.GetLo() && bytes[end + 3] == crc.GetHi();
    } else {
        good = bytes[end + 2] == CalcBCC(0, m_pOutput, m_OutputLength);
    }
    return good ? DF1FrameGood : DF1CheckError;
}

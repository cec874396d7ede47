#pragma once

// The character-level framing of DF1, shared by the DF1 links and
// auto-detection: classifies the start of a receive buffer (a control pair or
// a DLE STX / DLE SOH frame), unstuffs a frame's data into an owned output
// buffer and checks its BCC or CRC-16.
#include "CommProtocolsExport.h"

enum DF1Type : int {
    DF1FullDuplex = 0,
    DF1HalfDuplex = 1,
    // Half duplex whose polls (DLE ENQ) carry a station byte and a check.
    DF1HalfDuplexStationPoll = 2,
};

class COMMPROTOCOLS_API CMessageDecoderDF1 {
public:
    // Results of DecodeMessage.
    enum : int {
        DF1Incomplete = 0,     // wait for more bytes; nothing consumed
        DF1CheckError = 1,     // bad BCC/CRC, or data too long for the output buffer
        DF1Unexpected = 2,     // DLE followed by an unexpected character
        DF1Nak = 3,
        DF1Ack = 4,
        DF1Enq = 5,
        DF1Eot = 6,
        DF1FrameGood = 7,      // the unstuffed data is in the output buffer
    };

    // crc: 16-bit CRC, else 8-bit BCC; outputSize: bytes of the output
    // buffer (the drivers use 1024).
    CMessageDecoderDF1(bool crc, DF1Type type, unsigned int outputSize);
    virtual ~CMessageDecoderDF1();
    CMessageDecoderDF1(CMessageDecoderDF1 const&) = delete;
    CMessageDecoderDF1& operator=(CMessageDecoderDF1 const&) = delete;

    // Classifies the count bytes at bytes, which begin at a DLE. On every
    // result but DF1Incomplete, consumed receives the bytes the caller
    // removes. Never fails otherwise: malformed input is a result code.
    virtual int DecodeMessage(unsigned int count, unsigned char const* bytes, unsigned int& consumed);

    unsigned char const* GetOutputBuffer() const { return m_pOutput; }
    unsigned int GetOutputLength() const { return m_OutputLength; }
    unsigned int GetOutputSize() const { return m_OutputSize; }

    // The two's complement of (initial + the 8-bit sum of the bytes), kept to
    // 8 bits: the DF1 block check.
    static unsigned char CalcBCC(unsigned char initial, unsigned char const* bytes, unsigned int count);

private:
    int DecodeFrame(unsigned int count, unsigned char const* bytes, unsigned int& consumed);

    bool m_bCrc;
    DF1Type m_Type;
    unsigned int m_OutputLength = 0;
    unsigned int m_OutputSize;
    unsigned char* m_pOutput;
};

#pragma once

// The abstract transmit-frame writer: one virtual byte writer and typed
// writers, all appending through PutUint8, for the encodings device
// protocols use. As a ZVDataSink it can take the output of a checksum routine
// or a stream.
#include "CommProtocolsExport.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API IOTxFrame : public ZVDataSink {
public:
    // The sink operation: PutUint8(byte).
    void AddByte(unsigned char byte) override;
    virtual ~IOTxFrame() = default;
    // Appends one byte.
    virtual void PutUint8(unsigned char byte) = 0;

    void PutBytes(unsigned char const* bytes, unsigned int count);
    void PutChars(char const* chars, unsigned int count);
    // ((v / 10) << 4) | (v % 10), kept to 8 bits; meaningful for 0-99.
    void PutBCDUint8(unsigned char v);
    void PutUint16BE(unsigned short v);
    void PutUint16LE(unsigned short v);
    // The low 24 bits, 3 bytes.
    void PutUint24BE(unsigned int v);
    void PutUint24LE(unsigned int v);
    void PutUint32BE(unsigned int v);
    void PutUint32LE(unsigned int v);
    // The low 48 bits, 6 bytes, low byte first.
    void PutUint48LE(unsigned long long v);
    void PutUint64BE(unsigned long long v);
    void PutUint64LE(unsigned long long v);
    // 1 byte for count 1, 2 bytes LE for count 2, 4 bytes LE for any other.
    void PutUintVariableLengthLE(int byteCount, unsigned int value);
    // Upper-case ASCII hex digits, most significant first.
    void Put2HexDigits(unsigned char v);
    void Put4HexDigits(unsigned short v);
    // '0' + v / 10, '0' + v % 10; meaningful for 0-99.
    void Put2DecimalDigits(unsigned char v);
    // Thousands, hundreds, tens and units of v, each modulo 10, as ASCII:
    // values of 10000 and more lose their top digit.
    void Put4DecimalDigits(unsigned short v);

protected:
    IOTxFrame() = default;
    IOTxFrame(IOTxFrame const&) = default;
    IOTxFrame& operator=(IOTxFrame const&) = default;
};

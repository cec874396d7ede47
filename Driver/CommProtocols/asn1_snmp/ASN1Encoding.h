#pragma once

// One ASN.1 value being built for DER output: an identifier (class, tag
// number, constructed flag), a definite length and contents. Encodings form
// a tree (constructed encodings own their children) that is sized and
// serialised once the message is complete.
#include "CommProtocolsExport.h"

class ZVDataSink;

class COMMPROTOCOLS_API ASN1Encoding {
public:
    // Identifier classes.
    static constexpr unsigned char ClassUniversal = 0;
    static constexpr unsigned char ClassApplication = 1;
    static constexpr unsigned char ClassContextSpecific = 2;
    static constexpr unsigned char ClassPrivate = 3;

    // Universal tag numbers used by the encoder and the parser.
    static constexpr unsigned int TagEndOfContents = 0;
    static constexpr unsigned int TagBoolean = 1;
    static constexpr unsigned int TagInteger = 2;
    static constexpr unsigned int TagOctetString = 4;
    static constexpr unsigned int TagNull = 5;
    static constexpr unsigned int TagObjectId = 6;
    static constexpr unsigned int TagReal = 9;
    static constexpr unsigned int TagUTF8String = 12;
    static constexpr unsigned int TagSequence = 16;
    static constexpr unsigned int TagUniversalTime = 23;
    static constexpr unsigned int TagGeneralizedTime = 24;
    static constexpr unsigned int TagBMPString = 30;

    ASN1Encoding(unsigned char cls, unsigned int tag) : m_Class(cls), m_TagNumber(tag) {}
    virtual ~ASN1Encoding() = default;
    ASN1Encoding(ASN1Encoding const&) = delete;
    ASN1Encoding& operator=(ASN1Encoding const&) = delete;

    virtual bool IsConstructed() const = 0;
    // The whole encoding: identifier + length + contents.
    virtual unsigned int GetSize() const = 0;
    // Writes the whole encoding to destination (GetSize() bytes); returns the
    // bytes written.
    virtual unsigned int GetData(unsigned char* destination) const = 0;
    // With offset holding this encoding's offset in the output: true, and
    // offset set to the target's identifier offset, when target is this
    // encoding or lies inside it; false (offset unspecified) otherwise.
    virtual bool GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int& offset) const;
    // Feeds the whole encoding to the sink.
    virtual void CopyToDataSink(ZVDataSink& sink) const = 0;
    // The number of content bytes.
    virtual unsigned int GetContentLength() const = 0;

    unsigned char GetClass() const { return m_Class; }
    unsigned int GetTagNumber() const { return m_TagNumber; }

    // 1 byte for tag numbers up to 30, else 1 + the base-128 groups.
    unsigned int GetIdentifierSize() const;
    // Returns the bytes written.
    unsigned int EncodeIdentifier(unsigned char* destination) const;
    void EncodeIdentifier(ZVDataSink& sink) const;
    // 1 byte below 128, else 0x81-0x84 and 1-4 big-endian bytes.
    static unsigned int GetLengthSize(unsigned int length);
    static unsigned int EncodeLength(unsigned int length, unsigned char* destination);
    static void EncodeLength(unsigned int length, ZVDataSink& sink);
    // Identifier + length bytes (0 for raw data, which has neither).
    virtual unsigned int GetHeaderSize() const;

protected:
    // Identifier and length for contentLength bytes of contents; returns the
    // bytes written.
    unsigned int WriteHeader(unsigned int contentLength, unsigned char* destination) const;
    void WriteHeader(unsigned int contentLength, ZVDataSink& sink) const;

private:
    unsigned char m_Class;
    unsigned int m_TagNumber;
};

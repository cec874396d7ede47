#pragma once

// A primitive encoding whose contents (at most 64 bytes) are held inside the
// object, so the common short values of a message need no heap copy. Longer
// contents belong in ASN1EncodingPrimitiveEx.
#include "ASN1Encoding.h"
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API ASN1EncodingPrimitive : public ASN1Encoding {
public:
    static constexpr unsigned int MaxLength = 64;

    // Empty contents.
    ASN1EncodingPrimitive(unsigned char cls, unsigned int tag);
    // The given contents; more than MaxLength bytes is a fatal assertion
    // "Length <= MaxLength".
    ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned char const* bytes, unsigned int count);
    // A signed integer in minimal two's complement (1-4 bytes).
    ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, int value);
    // An unsigned value as a non-negative INTEGER: the fewest bytes n whose
    // signed range holds it (1-5 bytes; a leading 0x00 when bit 31 is set).
    ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned int value);
    // The same for 64-bit values (1-9 bytes).
    ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned long long value);

    unsigned char const* GetContents() const { return m_Contents; }

    bool IsConstructed() const override { return false; }
    unsigned int GetSize() const override;
    unsigned int GetData(unsigned char* destination) const override;
    void CopyToDataSink(ZVDataSink& sink) const override;
    unsigned int GetContentLength() const override { return m_Length; }

private:
    void SetUnsigned(unsigned long long value);

    unsigned char m_Contents[MaxLength];
    unsigned int m_Length = 0;
};

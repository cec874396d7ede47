#pragma once

// Bytes that are already encoded (a caller's variable-binding list): emitted
// as they are, without identifier or length. Holds its own copy.
#include "ASN1Encoding.h"
#include "CommProtocolsExport.h"

#include <vector>

class COMMPROTOCOLS_API ASN1EncodingRaw : public ASN1Encoding {
public:
    ASN1EncodingRaw(unsigned char const* bytes, unsigned int count);

    bool IsConstructed() const override { return false; }
    unsigned int GetSize() const override { return GetContentLength(); }
    unsigned int GetData(unsigned char* destination) const override;
    void CopyToDataSink(ZVDataSink& sink) const override;
    unsigned int GetContentLength() const override { return static_cast<unsigned int>(m_Bytes.size()); }
    unsigned int GetHeaderSize() const override { return 0; }

private:
    std::vector<unsigned char> m_Bytes;
};

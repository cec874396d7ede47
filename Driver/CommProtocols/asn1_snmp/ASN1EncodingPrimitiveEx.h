#pragma once

// A primitive encoding with contents of any length, held in its own heap
// copy (long octet strings, long object identifiers).
#include "ASN1Encoding.h"
#include "CommProtocolsExport.h"

#include <vector>

class COMMPROTOCOLS_API ASN1EncodingPrimitiveEx : public ASN1Encoding {
public:
    ASN1EncodingPrimitiveEx(unsigned char cls, unsigned int tag, unsigned char const* bytes, unsigned int count);

    unsigned char const* GetContents() const { return m_Contents.data(); }

    bool IsConstructed() const override { return false; }
    unsigned int GetSize() const override;
    unsigned int GetData(unsigned char* destination) const override;
    void CopyToDataSink(ZVDataSink& sink) const override;
    unsigned int GetContentLength() const override { return static_cast<unsigned int>(m_Contents.size()); }

private:
    std::vector<unsigned char> m_Contents;
};

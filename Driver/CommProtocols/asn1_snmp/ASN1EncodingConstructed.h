#pragma once

// A constructed encoding (SEQUENCE, a context-specific choice, ...): its
// contents are its children, in order, which it owns.
#include "ASN1Encoding.h"
#include "CommProtocolsExport.h"

#include <memory>
#include <vector>

class COMMPROTOCOLS_API ASN1EncodingConstructed : public ASN1Encoding {
public:
    ASN1EncodingConstructed(unsigned char cls, unsigned int tag) : ASN1Encoding(cls, tag) {}

    // Appends a child; ownership passes to this encoding.
    void AddEncoding(ASN1Encoding* child);

    bool IsConstructed() const override { return true; }
    unsigned int GetSize() const override;
    unsigned int GetData(unsigned char* destination) const override;
    bool GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int& offset) const override;
    void CopyToDataSink(ZVDataSink& sink) const override;
    // The sum of the children's sizes, computed each time.
    unsigned int GetContentLength() const override;

private:
    std::vector<std::unique_ptr<ASN1Encoding>> m_Children;
};

/*
 * Copies bytes that are already encoded and emits them unchanged, with no header; they are not
 * checked, so the caller must supply complete encodings.
 */
#include "ASN1EncodingRaw.h"

#include "ZVDataSink.h"

#include <cstring>

ASN1EncodingRaw::ASN1EncodingRaw(unsigned char const* bytes, unsigned int count)
    : ASN1Encoding(ClassUniversal, 0), m_Bytes(bytes, bytes + count)
{
}

unsigned int ASN1EncodingRaw::GetData(unsigned char* destination) const
{
    if (!m_Bytes.empty())
        std::memcpy(destination, m_Bytes.data(), m_Bytes.size());
    return GetContentLength();
}

void ASN1EncodingRaw::CopyToDataSink(ZVDataSink& sink) const
{
    sink.AddBytes(m_Bytes.data(), GetContentLength());
}

/*
 * Keeps primitive contents of any length in a vector and writes them behind the common header. The
 * constructor copies the bytes, so the caller's buffer need not outlive the call.
 */
#include "ASN1EncodingPrimitiveEx.h"

#include "ZVDataSink.h"

#include <cstring>

ASN1EncodingPrimitiveEx::ASN1EncodingPrimitiveEx(unsigned char cls, unsigned int tag, unsigned char const* bytes,
                                                 unsigned int count)
    : ASN1Encoding(cls, tag), m_Contents(bytes, bytes + count)
{
}

unsigned int ASN1EncodingPrimitiveEx::GetSize() const
{
    unsigned int const length = GetContentLength();
    return GetIdentifierSize() + GetLengthSize(length) + length;
}

unsigned int ASN1EncodingPrimitiveEx::GetData(unsigned char* destination) const
{
    unsigned int const length = GetContentLength();
    unsigned int const n = WriteHeader(length, destination);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0)
        std::memcpy(destination + n, m_Contents.data(), length);
    return n + length;
}

void ASN1EncodingPrimitiveEx::CopyToDataSink(ZVDataSink& sink) const
{
    unsigned int const length = GetContentLength();
    WriteHeader(length, sink);
    sink.AddBytes(m_Contents.data(), length);
}

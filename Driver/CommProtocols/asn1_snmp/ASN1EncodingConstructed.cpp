/*
 * Sizes, writes and searches an encoding whose contents are other encodings, by recursing through
 * the children in the order they were added. No size is cached, so children may be added at any
 * time before output, at the cost of walking the subtree again for each request.
 */
#include "ASN1EncodingConstructed.h"

void ASN1EncodingConstructed::AddEncoding(ASN1Encoding* child)
{
    m_Children.emplace_back(child);
}

unsigned int ASN1EncodingConstructed::GetContentLength() const
{
    unsigned int total = 0;
    for (auto const& child : m_Children)
        total += child->GetSize();
    return total;
}

unsigned int ASN1EncodingConstructed::GetSize() const
{
    unsigned int const content = GetContentLength();
    return GetIdentifierSize() + GetLengthSize(content) + content;
}

unsigned int ASN1EncodingConstructed::GetData(unsigned char* destination) const
{
    unsigned int n = WriteHeader(GetContentLength(), destination);
    for (auto const& child : m_Children)
        n += child->GetData(destination + n);
    return n;
}

bool ASN1EncodingConstructed::GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int& offset) const
{
    if (target == this)
        return true;
    // Children start after this header. In a short sequence at offset 0 holding a NULL and an
    // integer, the header takes 2 bytes, so the NULL is at 2 and the integer at 4.
    unsigned int childOffset = offset + GetHeaderSize();
    for (auto const& child : m_Children) {
        unsigned int found = childOffset;
        if (child->GetOffsetOfEncoding(target, found)) {
            offset = found;
            return true;
        }
        childOffset += child->GetSize();
    }
    return false;
}

void ASN1EncodingConstructed::CopyToDataSink(ZVDataSink& sink) const
{
    WriteHeader(GetContentLength(), sink);
    for (auto const& child : m_Children)
        child->CopyToDataSink(sink);
}

/*
 * Reads the head of a page file in stream order, gathering the references aside so that a failed
 * read leaves an empty list.
 */
#include "GraphicPageFile.h"

#include "BinaryInput.h"
#include "InputBytesLeft.h"

#include <utility>

namespace {

// A reference of two empty strings.
constexpr uint64_t kMinimumReferenceBytes = 2;

} // namespace

void GraphicPageFile::Load(CBinaryInput& in)
{
    m_References.clear();
    in >> m_Version;
    if (m_Version > kLastVersionWithoutFormatWords)
        in >> m_FormatWords[0] >> m_FormatWords[1];
    uint32_t count = 0;
    in >> count;
    // Checked before the reserve below: a count of 10 needs at least 20 bytes left.
    RequireInputEntries(in, count, kMinimumReferenceBytes, "graphic page reference count");
    std::vector<Reference> references;
    references.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Reference& reference = references.emplace_back();
        in >> reference.m_TagName >> reference.m_Extension;
    }
    m_References = std::move(references);
}

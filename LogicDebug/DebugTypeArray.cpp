/*
 * Reads an array type from the image, shows and prints its elements from memory, and builds the
 * smaller array types that a partial index leaves. Load must have succeeded before the viewer,
 * print, dump and slice operations run, because they use the element type without a null test.
 * Elements lie one after another, so element i starts at byte i times the element size; a dump
 * turns the position back into indexes by means of the strides. Bounds and counts may hold any
 * 64-bit value, so the memory limits how many elements are visited.
 */
#include "DebugTypeArray.h"

#include <cinttypes>
#include <cstdio>

#include "BinaryInput.h"
#include "MemoryRef.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Index arithmetic on values from an image wraps instead of overflowing.
long long Wrap(unsigned long long v) { return static_cast<long long>(v); }
long long Add(long long a, long long b) { return Wrap(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b)); }
long long Sub(long long a, long long b) { return Wrap(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)); }
long long Mul(long long a, long long b) { return Wrap(static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b)); }

// The number of elements a print or dump visits: all of them while they lie
// in the memory, and no more than one when elements take no bytes.
long long VisitedElements(long long count, unsigned elementSize, CMemoryRef const& memory)
{
    if (count <= 0)
        return 0;
    // With a size of 0 every element has offset 0, so the end of the memory could not stop the
    // loop below at a later element.
    if (elementSize == 0)
        return 1;
    long long visited = 0;
    // The offset is tested in 64 bits before the cast to 32 bits can cut it. With 4-byte elements,
    // a count of 10 and 12 bytes of memory, offsets 0, 4 and 8 pass and 12 does not, so the result
    // is 3.
    while (visited < count && uint64_t(visited) * elementSize <= UINT32_MAX &&
           memory.IsDataWithinBlock(static_cast<unsigned>(visited * elementSize), elementSize))
        ++visited;
    return visited;
}

} // namespace

// The element type is cloned because each array deletes its own; it is null when the source was
// never loaded.
CDebugTypeArray::CDebugTypeArray(CDebugTypeArray const& other)
    : CDebugType(other), m_Dimensions(other.m_Dimensions), m_ElementCount(other.m_ElementCount),
      m_pElementType(other.m_pElementType != nullptr ? other.m_pElementType->Clone() : nullptr)
{
}

CDebugTypeArray::~CDebugTypeArray() { delete m_pElementType; }

CDebugType* CDebugTypeArray::Clone() const { return new CDebugTypeArray(*this); }

bool CDebugTypeArray::Load(CBinaryInput& in, unsigned short version)
{
    unsigned count = 0;
    in >> count;
    // A dimension takes three 8-byte numbers and the element count another 8, so two dimensions
    // need 56 bytes. The test comes before the resize, so that a huge count is refused before
    // memory is allocated for it.
    RequireInputBytes(in, uint64_t{count} * 24 + 8);
    m_Dimensions.resize(count);
    for (Dimension& dimension : m_Dimensions) {
        dimension.m_Low = in.ReadInt64();
        dimension.m_High = in.ReadInt64();
        dimension.m_Stride = in.ReadInt64();
    }
    m_ElementCount = in.ReadInt64();
    m_pElementType = LoadNewType(in, version);
    return m_pElementType != nullptr;
}

void CDebugTypeArray::ResolveTypeNames(CDebugTypeList const& types) { m_pElementType->ResolveTypeNames(types); }

void CDebugTypeArray::GetMemberNames(std::list<MemberInfo>& members) const
{
    if (m_Dimensions.empty())
        return;
    Dimension const& first = m_Dimensions.front();
    char name[64];
    // Bounds 0..99 differ by 99 and give 100 single rows, while 0..100 is shown in groups. A high
    // bound below the low one gives no rows.
    if (Sub(first.m_High, first.m_Low) < 100) {
        // Indexing one of several dimensions still leaves an array, so the element's icon fits
        // only the last dimension.
        unsigned const icon = m_Dimensions.size() > 1 ? GetIcon() : m_pElementType->GetIcon();
        for (long long i = first.m_Low; i <= first.m_High; ++i) {
            std::snprintf(name, sizeof name, "[%lld]", i);
            members.push_back({name, icon});
            // Stepping past the largest value would overflow, and the loop condition could never
            // become false.
            if (i == INT64_MAX)
                break;
        }
        return;
    }
    for (long long group = first.m_Low; group <= first.m_High;) {
        // Bounds 0..249 give [0..99], [100..199] and [200..249]. The addition cannot overflow,
        // since it is reached only when the high bound lies at least 99 above the group.
        long long const last = Sub(first.m_High, group) < 99 ? first.m_High : group + 99;
        std::snprintf(name, sizeof name, "[%lld..%lld]", group, last);
        members.push_back({name, IconArray});
        if (last == first.m_High)
            break;
        group = last + 1;
    }
}

void CDebugTypeArray::PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                                 CTextOutput& out) const
{
    unsigned const elementSize = m_pElementType->GetSize();
    long long const visited = VisitedElements(m_ElementCount, elementSize, memory);
    out.Print("[ ");
    for (long long i = 0; i < visited; ++i) {
        if (i > 0)
            out.Print(", ");
        // The cast loses nothing, as VisitedElements admits only offsets that fit 32 bits.
        m_pElementType->PrintValue(zone, declaration, CMemoryRef(&memory, static_cast<unsigned>(i * elementSize)),
                                   out);
    }
    out.Print(" ]");
}

void CDebugTypeArray::DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const
{
    unsigned const elementSize = m_pElementType->GetSize();
    long long const visited = VisitedElements(m_ElementCount, elementSize, memory);
    std::string indices;
    for (long long i = 0; i < visited; ++i) {
        GetElementIndicesFromOffset(i, indices);
        m_pElementType->DumpValues(name + indices, CMemoryRef(&memory, static_cast<unsigned>(i * elementSize)), out);
    }
}

CDebugTypeArray::Dimension const* CDebugTypeArray::GetDimension(unsigned index) const
{
    return index < m_Dimensions.size() ? &m_Dimensions[index] : nullptr;
}

CDebugTypeArray* CDebugTypeArray::MakeSlice(std::vector<Dimension>&& dimensions) const
{
    auto* slice = new CDebugTypeArray(0);
    slice->m_Dimensions = std::move(dimensions);
    // The count is the product of the extents: 1..3 and 0..4 give 3 * 5 = 15, or 60 bytes with
    // 4-byte elements. Without dimensions it stays 1, a slice of a single element.
    unsigned count = 1;
    for (Dimension const& dimension : slice->m_Dimensions)
        count *= static_cast<unsigned>(Add(Sub(dimension.m_High, dimension.m_Low), 1));
    slice->m_ElementCount = count;
    slice->m_pElementType = m_pElementType->Clone();
    slice->m_Size = count * m_pElementType->GetSize();
    return slice;
}

CDebugTypeArray* CDebugTypeArray::SliceArray(unsigned first) const
{
    std::vector<Dimension> dimensions;
    // The remaining dimensions keep their strides, which depend only on the dimensions after them.
    if (first < m_Dimensions.size())
        dimensions.assign(m_Dimensions.begin() + first, m_Dimensions.end());
    return MakeSlice(std::move(dimensions));
}

CDebugTypeArray* CDebugTypeArray::SliceArray(unsigned first, long long low, long long high) const
{
    std::vector<Dimension> dimensions{{low, high, 0}};
    if (first < m_Dimensions.size())
        dimensions.insert(dimensions.end(), m_Dimensions.begin() + first, m_Dimensions.end());
    CDebugTypeArray* slice = MakeSlice(std::move(dimensions));
    long long const extent = Add(Sub(high, low), 1);
    // The new first dimension steps over everything behind it: 2..4 before a dimension of 5 has 15
    // elements and extent 3, hence stride 5. The extent is 0 when high is low - 1, which must not
    // reach the division.
    slice->m_Dimensions.front().m_Stride = extent != 0 ? slice->m_ElementCount / extent : 0;
    return slice;
}

// Each stride splits off one index and leaves the rest to the next dimension. With 1..3 at stride
// 5 and 0..4 at stride 1, element 7 gives 7 / 5 = 1, rest 2, and so "[2,2]" once the low bounds
// are added.
void CDebugTypeArray::GetElementIndicesFromOffset(long long element, std::string& text) const
{
    text = "[";
    long long remaining = element;
    char number[24];
    for (size_t i = 0; i < m_Dimensions.size(); ++i) {
        Dimension const& dimension = m_Dimensions[i];
        long long index = 0;
        // Division by zero and the smallest value divided by -1 are undefined; the index then
        // stays 0 and the low bound is shown.
        if (dimension.m_Stride != 0 && !(remaining == INT64_MIN && dimension.m_Stride == -1))
            index = remaining / dimension.m_Stride;
        remaining = Sub(remaining, Mul(index, dimension.m_Stride));
        std::snprintf(number, sizeof number, "%lld", Add(index, dimension.m_Low));
        if (i > 0)
            text += ',';
        text += number;
    }
    text += ']';
}

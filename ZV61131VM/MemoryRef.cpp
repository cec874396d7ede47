/*
 * Implements a view into logic memory: a target plus a 32-bit offset. The general calls add that
 * offset to the caller's and pass the request on to the target, which checks the bounds. The typed
 * getters and setters instead obtain a raw pointer from Address and move little-endian bytes
 * through it; when the range does not fit, a setter writes nothing and a getter returns zero,
 * false or a null pointer value. Building a reference copies no memory, so the target must still
 * exist whenever the reference is used.
 */
#include "MemoryRef.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "BooleanEdge.h"
#include "MemoryBlock.h"
#include "Utf8String.h"
#include "Value.h"

namespace {

// The sum of a reference's offset and an offset into it, when it is still a
// 32-bit position.
bool AddOffsets(uint32_t base, unsigned offset, unsigned& sum)
{
    // Summed in 64 bits because a wrapped position could look valid: 0xFFFFFFF0 + 0x20 would
    // become 0x10, near the start of the block.
    uint64_t total = static_cast<uint64_t>(base) + offset;
    if (total > UINT32_MAX)
        return false;
    sum = static_cast<unsigned>(total);
    return true;
}

// Byte-wise shifts make the layout independent of host byte order and alignment: 0x1234 is stored
// as 34 12.
template <typename T> void StoreLE(unsigned char* at, T v)
{
    for (unsigned i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
}

// Inverse of StoreLE. The bytes are gathered in an unsigned 64-bit value, so no shift touches a
// sign bit.
template <typename T> T LoadLE(unsigned char const* at)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(v);
}

}  // namespace

CMemoryRef::CMemoryRef(CMemoryBlock const* target, unsigned offset)
    : m_pTarget(static_cast<CVMMemoryInterface const*>(target)), m_Offset(offset)
{
}

// Copies the base's target instead of pointing at the base, so the base may go away afterwards and
// no extra link is added. A base at offset 16 with displacement 8 gives offset 24 in the same
// target. A null base gives a reference without a target.
CMemoryRef::CMemoryRef(CMemoryRef const* base, unsigned displacement) : m_pTarget(nullptr), m_Offset(0)
{
    if (base == nullptr)
        return;
    unsigned sum;
    if (AddOffsets(base->m_Offset, displacement, sum)) {
        m_pTarget = base->m_pTarget;
        m_Offset = sum;
    } else {
        m_Offset = base->m_Offset + displacement;   // designates nothing
    }
}

void CMemoryRef::AdjustOffset(int delta)
{
    // Signed 64-bit arithmetic shows both ends of the range: offset 10 moved by -12 gives -2 and
    // drops the target. Moving back later does not restore it.
    int64_t total = static_cast<int64_t>(m_Offset) + delta;
    if (total < 0 || total > static_cast<int64_t>(UINT32_MAX))
        m_pTarget = nullptr;   // a position outside every memory
    m_Offset = static_cast<uint32_t>(total);
}

bool CMemoryRef::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    unsigned at;
    // The target is tested before it is used, and the position is set only when the sum fits, so
    // the order of these conditions matters.
    return m_pTarget != nullptr && AddOffsets(m_Offset, offset, at) && m_pTarget->IsDataWithinBlock(at, size);
}

bool CMemoryRef::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const
{
    unsigned at;
    if (m_pTarget == nullptr || !AddOffsets(m_Offset, offset, at)) {
        out.SetUndefined();
        return false;
    }
    return m_pTarget->GetValueAtOffset(at, type, size, out);
}

bool CMemoryRef::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                           CValue& out) const
{
    unsigned at;
    // Leaves out untouched on failure, whereas GetValueAtOffset above sets it to undefined.
    if (m_pTarget == nullptr || !AddOffsets(m_Offset, offset, at))
        return false;
    return m_pTarget->GetCompositeValueAtOffset(at, elementType, count, out);
}

unsigned CMemoryRef::SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                                      CValue const& value, ErrorLocation const& where, CErrorLog& log) const
{
    unsigned at;
    // Returns the same code 2 as a memory block does for a bad range, and likewise logs nothing.
    if (m_pTarget == nullptr || !AddOffsets(m_Offset, offset, at))
        return 2;
    return m_pTarget->SetValueAtOffset(who, at, size, value, where, log);
}

unsigned CMemoryRef::GetOffset() const
{
    // Adds up the offsets along the chain; a memory block contributes 0. The result counts from
    // the pointer that GetVMData returns, so the two belong together.
    return m_pTarget != nullptr ? m_pTarget->GetOffset() + m_Offset : m_Offset;
}

// Gives the start of the underlying memory, not the referenced position; the caller has to add
// GetOffset.
unsigned char* CMemoryRef::GetVMData() const { return m_pTarget != nullptr ? m_pTarget->GetVMData() : nullptr; }

bool CMemoryRef::CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const
{
    unsigned at;
    if (m_pTarget == nullptr || !AddOffsets(m_Offset, offset, at))
        return false;
    // Only the destination is resolved here. The source goes on unchanged, and the block at the
    // end of the chain walks it.
    return m_pTarget->CopyDataFrom(at, source, size);
}

unsigned char* CMemoryRef::Address(unsigned offset, unsigned n) const
{
    // A reference straight to a memory block, the usual case, is resolved
    // here rather than through three calls of the interface (a derived type
    // never matches and takes the general way).
    if (m_pTarget != nullptr && &typeid(*m_pTarget) == &typeid(CMemoryBlock)) {
        auto const* block = static_cast<CMemoryBlock const*>(m_pTarget);
        uint64_t const at = static_cast<uint64_t>(m_Offset) + offset;
        uint64_t const length = block->GetDataLength();
        unsigned char* data = block->CMemoryBlock::GetVMData();
        // With reference offset 8, offset 4 and n 4 in a block of 16 bytes, the position is 12 and
        // exactly 4 bytes remain, so it fits. The null test matters for an empty block, where a
        // zero-byte range passes the bounds.
        if (at > length || n > length - at || data == nullptr)
            return nullptr;
        return data + at;
    }
    if (!IsDataWithinBlock(offset, n))
        return nullptr;
    unsigned char* data = GetVMData();
    if (data == nullptr)
        return nullptr;
    return data + (static_cast<size_t>(GetOffset()) + offset);
}

void CMemoryRef::SetBOOLAtOffset(unsigned offset, bool v) const
{
    if (unsigned char* at = Address(offset, 1))
        *at = v ? 1 : 0;
}

bool CMemoryRef::GetBOOLAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 1);
    // Any non-zero byte reads as true, though the setter stores just 0 or 1.
    return at != nullptr && *at != 0;
}

void CMemoryRef::SetSINTAtOffset(unsigned offset, char v) const
{
    if (unsigned char* at = Address(offset, 1))
        *at = static_cast<unsigned char>(v);
}

char CMemoryRef::GetSINTAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 1);
    return at != nullptr ? static_cast<char>(*at) : 0;
}

void CMemoryRef::SetINTAtOffset(unsigned offset, short v) const
{
    // The unsigned cast keeps the two's complement pattern: -2 is stored as FE FF.
    if (unsigned char* at = Address(offset, 2))
        StoreLE<uint16_t>(at, static_cast<uint16_t>(v));
}

short CMemoryRef::GetINTAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 2);
    return at != nullptr ? static_cast<short>(LoadLE<uint16_t>(at)) : 0;
}

void CMemoryRef::SetDINTAtOffset(unsigned offset, int v) const
{
    if (unsigned char* at = Address(offset, 4))
        StoreLE<uint32_t>(at, static_cast<uint32_t>(v));
}

int CMemoryRef::GetDINTAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 4);
    return at != nullptr ? static_cast<int>(LoadLE<uint32_t>(at)) : 0;
}

void CMemoryRef::SetLINTAtOffset(unsigned offset, long long v) const
{
    if (unsigned char* at = Address(offset, 8))
        StoreLE<uint64_t>(at, static_cast<uint64_t>(v));
}

long long CMemoryRef::GetLINTAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 8);
    return at != nullptr ? static_cast<long long>(LoadLE<uint64_t>(at)) : 0;
}

void CMemoryRef::SetREALAtOffset(unsigned offset, float v) const
{
    uint32_t bits;
    // Copies the bit pattern rather than converting the number: 1.0 becomes 0x3F800000, stored as
    // 00 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    if (unsigned char* at = Address(offset, 4))
        StoreLE(at, bits);
}

float CMemoryRef::GetREALAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 4);
    // All-zero bits are the float 0.0, so a failed read needs no separate return.
    uint32_t bits = at != nullptr ? LoadLE<uint32_t>(at) : 0;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void CMemoryRef::SetLREALAtOffset(unsigned offset, double v) const
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (unsigned char* at = Address(offset, 8))
        StoreLE(at, bits);
}

double CMemoryRef::GetLREALAtOffset(unsigned offset) const
{
    unsigned char const* at = Address(offset, 8);
    uint64_t bits = at != nullptr ? LoadLE<uint64_t>(at) : 0;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

PointerValue CMemoryRef::GetPointerAddressAtOffset(unsigned offset) const
{
    PointerValue p;
    // Set first, so an offset without 8 readable bytes yields the null pointer value. Otherwise
    // the fields come from bytes 0-1 (area), 2-3 (frame) and 4-7 (offset).
    p.SetNull();
    if (unsigned char const* at = Address(offset, 8)) {
        p.m_Area = LoadLE<uint16_t>(at);
        p.m_Frame = LoadLE<uint16_t>(at + 2);
        p.m_Offset = LoadLE<uint32_t>(at + 4);
    }
    return p;
}

void CMemoryRef::SetSTRINGAtOffset(unsigned offset, unsigned maxLength, unsigned count,
                                   unsigned char const* bytes) const
{
    // The text is cut to the smallest limit: 12 bytes into a maximum of 10 store 10.
    unsigned n = std::min({maxLength, count, ZV_IEC_STRING_MAX_LENGTH});
    if (bytes == nullptr)
        n = 0;
    // Checks the length word and the bytes to be written, not the full declared maximum. Bytes
    // behind a shorter text keep their old contents.
    unsigned char* at = Address(offset, 2 + n);
    if (at == nullptr)
        return;
    StoreLE<uint16_t>(at, static_cast<uint16_t>(n));
    if (n != 0)
        std::memmove(at + 2, bytes, n);
}

void CMemoryRef::SetSTRINGAtOffset(unsigned offset, unsigned maxLength, Utf8String const* s) const
{
    if (s == nullptr)
        SetSTRINGAtOffset(offset, maxLength, 0, nullptr);
    else
        SetSTRINGAtOffset(offset, maxLength, s->m_Length, s->m_Data);
}

void CMemoryRef::SetWSTRINGAtOffset(unsigned offset, unsigned maxLength, unsigned count,
                                    unsigned short const* units) const
{
    unsigned n = std::min({maxLength, count, ZV_IEC_STRING_MAX_LENGTH});
    if (units == nullptr)
        n = 0;
    // Lengths count 16-bit units, so 10 units need 2 + 20 = 22 bytes.
    unsigned char* at = Address(offset, 2 + 2 * n);
    if (at == nullptr)
        return;
    StoreLE<uint16_t>(at, static_cast<uint16_t>(n));
    for (unsigned i = 0; i < n; ++i)
        StoreLE<uint16_t>(at + 2 + 2 * i, units[i]);
}

void CMemoryRef::SetWSTRINGAtOffset(unsigned offset, unsigned maxLength, Utf16String const* s) const
{
    if (s == nullptr)
        SetWSTRINGAtOffset(offset, maxLength, 0, nullptr);
    else
        SetWSTRINGAtOffset(offset, maxLength, s->m_Length, s->m_Data);
}

unsigned CMemoryRef::GetWSTRINGAtOffset(unsigned offset, unsigned short* buffer, unsigned capacity) const
{
    unsigned char const* at = Address(offset, 2);
    if (at == nullptr || buffer == nullptr)
        return 0;
    // The stored length is limited to the buffer first, and just the units to be copied are then
    // checked: with 6 stored and room for 4, the 8 bytes after the length word must be inside. No
    // terminator is added, and 0 means either an empty string or a failed read.
    unsigned n = std::min<unsigned>(LoadLE<uint16_t>(at), capacity);
    unsigned second;
    if (!AddOffsets(offset, 2, second) || Address(second, 2 * n) == nullptr)
        return 0;
    for (unsigned i = 0; i < n; ++i)
        buffer[i] = LoadLE<uint16_t>(at + 2 + 2 * i);
    return n;
}

bool CMemoryRef::SetEdgeAtOffset(unsigned offset, bool rising, bool input) const
{
    unsigned char* at = Address(offset, sizeof(BooleanEdge));
    if (at == nullptr)
        return false;
    BooleanEdge edge;
    // The edge state lives in logic memory between calls, so it is copied out, given the new
    // input, processed and written back. Going through a local copy avoids any alignment demand on
    // the address.
    std::memcpy(&edge, at, sizeof edge);
    edge.m_Input = input ? 1 : 0;
    if (rising)
        edge.ProcessRisingEdge();
    else
        edge.ProcessFallingEdge();
    std::memcpy(at, &edge, sizeof edge);
    return true;
}

/*
 * Keeps a heap buffer of data bytes plus a trailing guard word, and gives bounds-checked access to
 * the data. The buffer is filled with zeros, from caller bytes, from a stream or from another
 * block; replacing it frees the old one first, so a failure leaves the block empty rather than
 * with its former contents. Reads, writes and copies test their range against the data length,
 * which excludes the guard. The accessors are const yet change the bytes, since constness covers
 * the pointer and lengths but not what they designate.
 */
#include "MemoryBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "BinaryInput.h"
#include "CompositeValue.h"
#include "MemoryRef.h"
#include "OutputLog.h"
#include "detail/VMByteCodeRead.h"
#include "Value.h"

namespace {

// Bytes read into memory at a time while loading, so that a length claimed by
// a file never allocates more than the stream actually delivers.
constexpr unsigned LoadChunkSize = 0x10000;

// Whether size bytes at offset lie inside length bytes, without wrapping.
bool RangeWithin(uint64_t offset, uint64_t size, uint64_t length)
{
    // Comparing the offset first keeps the subtraction from going below zero. With length 8,
    // offset 6 and size 4 fail because 4 exceeds the 2 bytes left, while offset 8 with size 0
    // passes as an empty range at the end.
    return offset <= length && size <= length - offset;
}

// Shifts make the stored order independent of the host, and byte writes need no alignment: after 5
// data bytes the guard starts at an odd offset.
void WriteGuard(unsigned char* at)
{
    at[0] = static_cast<unsigned char>(CMemoryBlock::GuardWord);
    at[1] = static_cast<unsigned char>(CMemoryBlock::GuardWord >> 8);
    at[2] = static_cast<unsigned char>(CMemoryBlock::GuardWord >> 16);
    at[3] = static_cast<unsigned char>(CMemoryBlock::GuardWord >> 24);
}

using VMByteCodeRead::ReadU16;

}  // namespace

// Delegates to the default constructor first because the assignment frees m_pData, which must
// already be null by then.
CMemoryBlock::CMemoryBlock(CMemoryBlock const& other) : CMemoryBlock() { *this = other; }

CMemoryBlock& CMemoryBlock::operator=(CMemoryBlock const& other)
{
    if (this == &other)
        return *this;
    FreeMemoryBlock();
    if (other.m_pData != nullptr) {
        m_pData = new (std::nothrow) unsigned char[other.m_AllocatedLength];
        if (m_pData != nullptr) {
            // The guard is copied as it stands, so a damaged guard stays detectable in the copy.
            std::memcpy(m_pData, other.m_pData, other.m_AllocatedLength);
            m_DataLength = other.m_DataLength;
            m_AllocatedLength = other.m_AllocatedLength;
        }
    }
    return *this;
}

bool CMemoryBlock::AllocateNewData(unsigned length)
{
    if (length == m_DataLength)
        return true;
    FreeMemoryBlock();
    if (length == 0)
        return true;
    // Without this test the addition would wrap: 0xFFFFFFFD + 4 is 1, and a tiny buffer would pass
    // for a huge one.
    if (length > UINT32_MAX - GuardSize)
        return false;
    // The trailing parentheses zero the whole array, so the logic starts from cleared data.
    m_pData = new (std::nothrow) unsigned char[length + GuardSize]();
    if (m_pData == nullptr)
        return false;
    m_DataLength = length;
    m_AllocatedLength = length + GuardSize;
    SetGuardBytes();
    return true;
}

bool CMemoryBlock::CopyData(unsigned length, unsigned char const* bytes)
{
    // The old buffer goes before the bytes are read, so the source must not point into this block.
    FreeMemoryBlock();
    if (length == 0)
        return true;
    if (length > UINT32_MAX - GuardSize || bytes == nullptr)
        return false;
    m_pData = new (std::nothrow) unsigned char[length + GuardSize];
    if (m_pData == nullptr)
        return false;
    std::memcpy(m_pData, bytes, length);
    m_DataLength = length;
    m_AllocatedLength = length + GuardSize;
    SetGuardBytes();
    return true;
}

bool CMemoryBlock::LoadData(unsigned allocatedLength, CBinaryInput& in)
{
    FreeMemoryBlock();
    if (allocatedLength == 0)
        return true;
    if (allocatedLength < GuardSize)
        return false;
    // Up to 65536 bytes are read straight into the final buffer. The guard is not rewritten
    // afterwards, so CheckGuardBytes can reveal a bad stored one.
    if (allocatedLength <= LoadChunkSize) {
        m_pData = new (std::nothrow) unsigned char[allocatedLength];
        if (m_pData == nullptr)
            return false;
        m_DataLength = allocatedLength - GuardSize;
        m_AllocatedLength = allocatedLength;
        if (!in.TryRead(m_pData, allocatedLength)) {
            FreeMemoryBlock();
            return false;
        }
        return true;
    }
    // A large block is gathered chunk by chunk: a truncated stream fails after
    // at most one chunk more than it holds.
    std::vector<unsigned char> bytes;
    try {
        while (bytes.size() < allocatedLength) {
            size_t done = bytes.size();
            // The last chunk is whatever remains: 150000 bytes arrive as 65536, 65536 and 18928.
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(LoadChunkSize, allocatedLength - done));
            bytes.resize(done + chunk);
            if (!in.TryRead(bytes.data() + done, chunk))
                return false;
        }
    } catch (std::bad_alloc const&) {
        return false;
    }
    // The gathered bytes need a new[] array of their own, as FreeMemoryBlock releases m_pData with
    // delete[]. Both copies exist until the return.
    m_pData = new (std::nothrow) unsigned char[allocatedLength];
    if (m_pData == nullptr)
        return false;
    std::memcpy(m_pData, bytes.data(), allocatedLength);
    m_DataLength = allocatedLength - GuardSize;
    m_AllocatedLength = allocatedLength;
    return true;
}

void CMemoryBlock::SetGuardBytes()
{
    if (m_pData != nullptr && m_AllocatedLength >= GuardSize)
        WriteGuard(m_pData + m_AllocatedLength - GuardSize);
}

bool CMemoryBlock::CheckGuardBytes() const
{
    if (m_pData == nullptr)
        return true;
    if (m_AllocatedLength < GuardSize)
        return false;
    unsigned char expected[GuardSize];
    WriteGuard(expected);
    return std::memcmp(m_pData + m_AllocatedLength - GuardSize, expected, GuardSize) == 0;
}

bool CMemoryBlock::CopyDataFrom(unsigned count, unsigned dstOffset, CMemoryBlock const* source,
                                unsigned srcOffset) const
{
    if (source == nullptr || !IsDataWithinBlock(dstOffset, count) || !source->IsDataWithinBlock(srcOffset, count))
        return false;
    // Two empty blocks pass the range tests with a count of 0, but their data pointers are null,
    // so the copy is skipped.
    if (count != 0)
        std::memmove(m_pData + dstOffset, source->m_pData + srcOffset, count);
    return true;
}

void CMemoryBlock::PrintData(char const* title, COutputLog& log) const
{
    log.PrintData(title, m_AllocatedLength, m_pData);
}

bool CMemoryBlock::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    return RangeWithin(offset, size, m_DataLength);
}

bool CMemoryBlock::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const
{
    (void)size;
    // A string's extent comes from its length word: the word and every
    // character it counts must be inside the data.
    uint64_t extent;
    if (type == ET_STRING || type == ET_WSTRING) {
        if (!IsDataWithinBlock(offset, 2)) {
            out.SetUndefined();
            return false;
        }
        unsigned count = ReadU16(m_pData + offset);
        // Counted in 64 bits together with the length word: a WSTRING of 5 characters takes 2 + 5
        // * 2 = 12 bytes.
        extent = 2 + static_cast<uint64_t>(count) * (type == ET_WSTRING ? 2 : 1);
    } else {
        extent = CValueType::GetSize(type);
    }
    if (!RangeWithin(offset, extent, m_DataLength)) {
        // Clears the result so that a caller ignoring the return value does not go on with an old
        // one.
        out.SetUndefined();
        return false;
    }
    unsigned char const* at = m_pData != nullptr ? m_pData + offset : nullptr;
    if (at == nullptr) {
        // Nothing to read from: only a type of no bytes (Undefined) can load.
        static unsigned char const none[8] = {};
        at = none;
    }
    return out.SetFromDataBytes(type, at, size);
}

bool CMemoryBlock::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                             CValue& out) const
{
    // Widened before multiplying, as a large count times the element size could wrap in 32 bits
    // and pass the range test. On failure out is left as it was, unlike in GetValueAtOffset.
    uint64_t extent = static_cast<uint64_t>(count) * CValueType::GetSize(elementType);
    if (!RangeWithin(offset, extent, m_DataLength))
        return false;
    unsigned char const* at = m_pData != nullptr ? m_pData + offset : nullptr;
    CCompositeValue* composite = new (std::nothrow) CCompositeValue(elementType, extent != 0 ? count : 0, at);
    if (composite == nullptr)
        return false;
    out.SetCompositeValue(composite);
    return true;
}

unsigned CMemoryBlock::SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                                        CValue const& value, ErrorLocation const& where, CErrorLog& log) const
{
    (void)who;
    (void)where;
    (void)log;
    if (!IsDataWithinBlock(offset, size))
        return 2;
    // Handled apart so that no offset is added to the null pointer of an empty block.
    if (size == 0)
        return value.GetRawData(nullptr, 0) ? 0 : 2;
    return value.GetRawData(m_pData + offset, size) ? 0 : 2;
}

bool CMemoryBlock::CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const
{
    // Walk the chain of references down to the memory it ends in.
    uint64_t sourceOffset = 0;
    CVMMemoryInterface const* memory = &source;
    // Offsets add up on the way down: references at 8 and 4 give position 12 in the block. A null
    // target ends the loop, since the cast then yields null, and the block test below rejects it.
    // Testing the sum at each step keeps the final narrowing lossless.
    while (auto ref = dynamic_cast<CMemoryRef const*>(memory)) {
        sourceOffset += ref->GetTargetMemOffset();
        memory = ref->GetTargetMem();
        if (sourceOffset > UINT32_MAX)
            return false;
    }
    auto block = dynamic_cast<CMemoryBlock const*>(memory);
    if (block == nullptr)
        return false;
    return CopyDataFrom(size, offset, block, static_cast<unsigned>(sourceOffset));
}

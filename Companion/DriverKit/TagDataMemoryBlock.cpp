#include "TagDataMemoryBlock.h"

#include "TagBytesMemory.h"

#include <algorithm>
#include <cstring>

unsigned int CTagDataMemoryBlock::GetSize() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<unsigned int>(m_Bytes.size());
}

void CTagDataMemoryBlock::Reset(unsigned int size)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Bytes.assign(size, 0);
}

std::vector<uint8_t> CTagDataMemoryBlock::GetData() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Bytes;
}

void CTagDataMemoryBlock::UpdateData(uint8_t const* bytes, unsigned int size)
{
    UpdateData(0, bytes, size);
}

void CTagDataMemoryBlock::UpdateData(unsigned int offset, uint8_t const* bytes, unsigned int n)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (offset >= m_Bytes.size())
        return;
    size_t const count = std::min<size_t>(n, m_Bytes.size() - offset);
    if (count > 0)
        std::memcpy(m_Bytes.data() + offset, bytes, count);
}

bool CTagDataMemoryBlock::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return TagBytesMemory::IsWithin(m_Bytes.size(), offset, size);
}

bool CTagDataMemoryBlock::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return TagBytesMemory::GetValue(m_Bytes.data(), m_Bytes.size(), offset, type, size, out);
}

bool CTagDataMemoryBlock::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                                    CValue& out) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return TagBytesMemory::GetComposite(m_Bytes.data(), m_Bytes.size(), offset, elementType, count, out);
}

unsigned CTagDataMemoryBlock::SetValueAtOffset(CClientAccessContext const&, unsigned, unsigned, CValue const&,
                                               ErrorLocation const& where, CErrorLog& log) const
{
    return TagBytesMemory::RefuseWrite(where, log);
}

bool CTagDataMemoryBlock::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}

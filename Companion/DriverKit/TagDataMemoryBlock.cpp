/*
 * Guards a tag's run-time bytes with one mutex that the size, reset, copy and update methods take
 * for themselves. An update that alters bytes sets a mark, which TakeChangedForTransfer collects.
 */
#include "TagDataMemoryBlock.h"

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
    // In a 10-byte block, 4 bytes at offset 8 are cut to 2. The comparison below keeps an update
    // with equal bytes from setting the mark.
    size_t const count = std::min<size_t>(n, m_Bytes.size() - offset);
    if (count > 0 && std::memcmp(m_Bytes.data() + offset, bytes, count) != 0) {
        std::memcpy(m_Bytes.data() + offset, bytes, count);
        m_bChangedForTransfer = true;
    }
}

bool CTagDataMemoryBlock::TakeChangedForTransfer()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    bool const changed = m_bChangedForTransfer;
    m_bChangedForTransfer = false;
    return changed;
}

// Takes no lock: the pointer holds only while the caller keeps the one from LockBytes, since Reset
// may move the bytes.
uint8_t const* CTagDataMemoryBlock::GetBytes(size_t& length) const
{
    length = m_Bytes.size();
    return m_Bytes.data();
}

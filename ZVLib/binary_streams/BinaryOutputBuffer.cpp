/*
 * Appends bytes to the last block of a list and adds a block when that one is full. Every block
 * but the last is therefore full, and m_TotalSize is the sum of the blocks' m_Used. Reading moves
 * a separate cursor, m_ReadBlock with m_ReadOffset, which rests at the end of the list until
 * BeginRead.
 */
#include "BinaryOutputBuffer.h"

#include <algorithm>
#include <cstring>

#include "ZVRandomGenerator.h"
#include "detail/BinaryStreamDetail.h"

BinaryOutputBuffer::BinaryOutputBuffer(BinaryStringLength mode) : CBinaryOutput(mode)
{
    m_Blocks.emplace_back(0);
    m_ReadBlock = m_Blocks.end();
}

BinaryOutputBuffer::BinaryOutputBuffer(BinaryOutputBuffer const& other) : CBinaryOutput(other), ZVDataSink()
{
    for (Block const& block : other.m_Blocks) {
        Block& copy = m_Blocks.emplace_back(block.m_StartOffset);
        copy.m_Used = block.m_Used;
        // Only the used bytes are copied, as the rest of a block may never have been written.
        std::memcpy(copy.m_Data, block.m_Data, block.m_Used);
    }
    m_TotalSize = other.m_TotalSize;
    m_ReadBlock = m_Blocks.end();
}

BinaryOutputBuffer::BinaryOutputBuffer(BinaryOutputBuffer&& other) noexcept
    : CBinaryOutput(other), ZVDataSink(), m_Blocks(std::move(other.m_Blocks)), m_TotalSize(other.m_TotalSize)
{
    // A moved-from list is valid but not guaranteed empty, so it is cleared. Both cursors are set
    // anew because an end iterator does not travel with the list's elements.
    other.m_Blocks.clear();
    other.m_TotalSize = 0;
    other.m_ReadBlock = other.m_Blocks.end();
    other.m_ReadOffset = 0;
    m_ReadBlock = m_Blocks.end();
}

BinaryOutputBuffer::~BinaryOutputBuffer() = default;

BinaryOutputBuffer::Block& BinaryOutputBuffer::AppendBlock()
{
    // This holds only while the last block is full, which Write checks first: blocks start at 0,
    // 8192, 16384 and so on.
    uint32_t start = m_Blocks.empty() ? 0 : m_Blocks.back().m_StartOffset + BlockSize;
    return m_Blocks.emplace_back(start);
}

bool BinaryOutputBuffer::Write(void const* data, unsigned n)
{
    unsigned char const* p = static_cast<unsigned char const*>(data);
    if (n > 0 && m_Blocks.empty())
        AppendBlock();
    while (n > 0) {
        Block* last = &m_Blocks.back();
        if (last->m_Used == BlockSize)
            last = &AppendBlock();
        // 10000 bytes written to an empty buffer become 8192 in the first block and 1808 in a
        // second.
        unsigned k = std::min(n, BlockSize - last->m_Used);
        std::memcpy(last->m_Data + last->m_Used, p, k);
        last->m_Used += k;
        m_TotalSize += k;
        p += k;
        n -= k;
    }
    return true;
}

void BinaryOutputBuffer::AddByte(unsigned char byte)
{
    if (!m_Blocks.empty()) {
        Block& last = m_Blocks.back();
        if (last.m_Used < BlockSize) {
            last.m_Data[last.m_Used++] = byte;
            ++m_TotalSize;
            return;
        }
    }
    // A full last block or an empty list is left to Write, which adds the block.
    Write(&byte, 1);
}

void BinaryOutputBuffer::Clear()
{
    // A single block is reused instead of being freed and allocated again; its old bytes stay in
    // memory.
    if (m_Blocks.size() == 1) {
        m_Blocks.front().m_Used = 0;
        m_Blocks.front().m_StartOffset = 0;
    } else {
        m_Blocks.clear();
        m_Blocks.emplace_back(0);
    }
    m_TotalSize = 0;
    m_ReadBlock = m_Blocks.end();
    m_ReadOffset = 0;
}

void BinaryOutputBuffer::SecureClearBuffer()
{
    // This must precede Clear, which may free the blocks. It covers the whole block because an
    // earlier Clear can leave old bytes beyond m_Used.
    for (Block& block : m_Blocks)
        ZVRandomGenerator::ClearMemory(block.m_Data, BlockSize);
    Clear();
}

unsigned char* BinaryOutputBuffer::ClearAndReserveHeader(unsigned n)
{
    ZV_BINARY_STREAM_ASSERT(n <= BlockSize);
    Clear();
    Block& first = m_Blocks.front();
    // The header counts as written data: after n = 4 the body starts at offset 4.
    first.m_Used = n;
    m_TotalSize = n;
    return first.m_Data;
}

unsigned char* BinaryOutputBuffer::ToByteArray() const
{
    unsigned char* array = new unsigned char[m_TotalSize];
    uint32_t position = 0;
    for (Block const& block : m_Blocks) {
        uint32_t k = std::min(block.m_Used, m_TotalSize - position);
        std::memcpy(array + position, block.m_Data, k);
        position += k;
    }
    return array;
}

unsigned char* BinaryOutputBuffer::GetAsByteArray() const
{
    return ToByteArray();
}

void BinaryOutputBuffer::BeginRead() const
{
    m_ReadBlock = m_Blocks.begin();
    m_ReadOffset = 0;
}

bool BinaryOutputBuffer::ReadNoCopy(unsigned char const*& data, unsigned& length) const
{
    // Passing over used-up and empty blocks means that a true result gives at least one byte.
    // After BeginRead on an empty buffer IsEof is still false, and this call moves the cursor to
    // the end.
    while (m_ReadBlock != m_Blocks.end() && m_ReadOffset >= m_ReadBlock->m_Used) {
        ++m_ReadBlock;
        m_ReadOffset = 0;
    }
    if (m_ReadBlock == m_Blocks.end())
        return false;
    data = m_ReadBlock->m_Data + m_ReadOffset;
    length = m_ReadBlock->m_Used - m_ReadOffset;
    return true;
}

void BinaryOutputBuffer::ReadAdvance(unsigned n) const
{
    if (m_ReadBlock == m_Blocks.end())
        return;
    // The step stops at the end of the current block: with 100 bytes used and the offset at 90, n
    // = 50 moves by 10 and the other 40 are not carried over.
    m_ReadOffset += std::min(n, m_ReadBlock->m_Used - std::min(m_ReadOffset, m_ReadBlock->m_Used));
    // Once the cursor has left the last block, bytes written later are seen only after another
    // BeginRead.
    if (m_ReadOffset >= m_ReadBlock->m_Used) {
        ++m_ReadBlock;
        m_ReadOffset = 0;
    }
}

bool BinaryOutputBuffer::IsEof() const
{
    return m_ReadBlock == m_Blocks.end();
}

void BinaryOutputBuffer::CopyAllDataToDataSink(ZVDataSink& sink) const
{
    for (Block const& block : m_Blocks)
        sink.AddBytes(block.m_Data, block.m_Used);
}

void BinaryOutputBuffer::CopyAllDataToBinaryOutput(CBinaryOutput& out) const
{
    for (Block const& block : m_Blocks)
        if (block.m_Used > 0)
            out.Write(block.m_Data, block.m_Used);
}

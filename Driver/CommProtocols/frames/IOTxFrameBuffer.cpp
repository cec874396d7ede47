/*
 * Stores an outgoing message in blocks reached through a pointer table. Appends and patches obtain
 * their block from BlockFor, which grows the table and allocates on demand, while readers use
 * ExistingBlock, which throws instead of allocating. The redacted zone steers both printing and
 * wiping, so wiping has to happen while the zone is still set and before blocks are released. Call
 * SetRedactedZone after ResetTxFrame, since a reset removes the zone.
 */
#include "IOTxFrameBuffer.h"

#include "TextOutput.h"
#include "ZVDataSink.h"
#include "ZVRandomGenerator.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// One hook shared by all frames.
IOTxFrameBuffer::BlockReleaseHook g_BlockReleaseHook = nullptr;

// The shift yields the block index and the mask the position inside it: offset 5000 is block 1,
// position 904. BlockSize must stay a power of two, and BlockShift must change along with it.
constexpr unsigned int BlockShift = 12;
constexpr unsigned int BlockMask = IOTxFrameBuffer::BlockSize - 1;

[[noreturn]] void ThrowOffsetOutOfRange()
{
    throw std::out_of_range("Offset out of range");
}

} // namespace

void IOTxFrameBuffer::SetBlockReleaseHook(BlockReleaseHook hook)
{
    g_BlockReleaseHook = hook;
}

IOTxFrameBuffer::IOTxFrameBuffer(IOTxFrameBuffer const& other)
    : IOTxFrame(other), CopyDataToZVDataSink(other), m_CurrentOffset(other.m_CurrentOffset),
      m_RedactedOffset(other.m_RedactedOffset), m_RedactedLength(other.m_RedactedLength)
{
    if (other.m_ppBuffers == nullptr)
        return;
    // The trailing parentheses null every entry, which marks the blocks skipped below as absent.
    m_ppBuffers = new unsigned char*[other.m_BufferCount]();
    m_BufferCount = other.m_BufferCount;
    for (unsigned int k = 0; k < m_BufferCount; ++k) {
        unsigned long long const start = static_cast<unsigned long long>(k) << BlockShift;
        if (start >= m_CurrentOffset || other.m_ppBuffers[k] == nullptr)
            continue;
        // For length 5000, block 0 copies 4096 bytes and block 1 copies 904; the rest of the new
        // block is left unset.
        unsigned long long const n = std::min<unsigned long long>(BlockSize, m_CurrentOffset - start);
        m_ppBuffers[k] = new unsigned char[BlockSize];
        std::memcpy(m_ppBuffers[k], other.m_ppBuffers[k], n);
    }
}

IOTxFrameBuffer::IOTxFrameBuffer(IOTxFrameBuffer&& other) noexcept : IOTxFrame(other), CopyDataToZVDataSink(other)
{
    TakeOver(other);
}

IOTxFrameBuffer& IOTxFrameBuffer::operator=(IOTxFrameBuffer const& other)
{
    if (this != &other) {
        // Copying first means a failed allocation leaves this frame unchanged.
        IOTxFrameBuffer copy(other);
        // Must precede TakeOver, which overwrites the table pointer without freeing it, and needs
        // the old zone to know what to wipe.
        ClearBuffers();
        TakeOver(copy);
    }
    return *this;
}

IOTxFrameBuffer& IOTxFrameBuffer::operator=(IOTxFrameBuffer&& other) noexcept
{
    if (this != &other) {
        ClearBuffers();
        TakeOver(other);
    }
    return *this;
}

IOTxFrameBuffer::~IOTxFrameBuffer()
{
    ClearBuffers();
}

// Precondition: this frame owns no table, either newly constructed or just cleared.
void IOTxFrameBuffer::TakeOver(IOTxFrameBuffer& other) noexcept
{
    m_CurrentOffset = other.m_CurrentOffset;
    m_ppBuffers = other.m_ppBuffers;
    m_BufferCount = other.m_BufferCount;
    m_RedactedOffset = other.m_RedactedOffset;
    m_RedactedLength = other.m_RedactedLength;
    // Emptying the source keeps its destructor from freeing the blocks that now belong here.
    other.m_CurrentOffset = 0;
    other.m_ppBuffers = nullptr;
    other.m_BufferCount = 0;
    other.m_RedactedOffset = 0;
    other.m_RedactedLength = 0;
}

void IOTxFrameBuffer::ReleaseBlock(unsigned int index)
{
    unsigned char*& block = m_ppBuffers[index];
    if (block == nullptr)
        return;
    // The block is still readable here, and callers have already wiped the redacted ones.
    if (g_BlockReleaseHook != nullptr)
        g_BlockReleaseHook(block);
    delete[] block;
    // A null entry makes a repeated release harmless and lets BlockFor allocate the block again.
    block = nullptr;
}

void IOTxFrameBuffer::WipeRedactedBlocks()
{
    if (m_RedactedLength == 0 || m_ppBuffers == nullptr)
        return;
    unsigned long long const first = m_RedactedOffset >> BlockShift;
    // The 64-bit sum cannot wrap. A zone at 4090 of length 10 ends at 4099, so blocks 0 and 1 are
    // both wiped, each as a whole.
    unsigned long long const last =
        (static_cast<unsigned long long>(m_RedactedOffset) + m_RedactedLength - 1) >> BlockShift;
    // The zone may reach past the table, so the block count bounds the loop too.
    for (unsigned long long k = first; k <= last && k < m_BufferCount; ++k) {
        if (m_ppBuffers[k] != nullptr)
            ZVRandomGenerator::ClearMemory(m_ppBuffers[k], BlockSize);
    }
}

// The current offset and the zone keep their values; TakeOver or ResetTxFrame replaces them.
void IOTxFrameBuffer::ClearBuffers()
{
    WipeRedactedBlocks();
    for (unsigned int k = 0; k < m_BufferCount; ++k)
        ReleaseBlock(k);
    delete[] m_ppBuffers;
    m_ppBuffers = nullptr;
    m_BufferCount = 0;
}

void IOTxFrameBuffer::ResetTxFrame()
{
    m_CurrentOffset = 0;
    if (m_ppBuffers != nullptr) {
        WipeRedactedBlocks();
        for (unsigned int k = 1; k < m_BufferCount; ++k)
            ReleaseBlock(k);
        // Block 0 can be missing when the first write was a patch further on, such as at offset
        // 5000.
        if (m_ppBuffers[0] == nullptr)
            m_ppBuffers[0] = new unsigned char[BlockSize];
    } else {
        m_ppBuffers = new unsigned char*[1];
        m_ppBuffers[0] = new unsigned char[BlockSize];
        m_BufferCount = 1;
    }
    // Block 0 is zeroed wherever the zone lay. The zone is dropped only now because
    // WipeRedactedBlocks needed it above.
    if (m_RedactedLength != 0) {
        ZVRandomGenerator::ClearMemory(m_ppBuffers[0], BlockSize);
        m_RedactedOffset = 0;
        m_RedactedLength = 0;
    }
}

unsigned char* IOTxFrameBuffer::BlockFor(unsigned int offset)
{
    unsigned int const index = offset >> BlockShift;
    if (index >= m_BufferCount) {
        // Doubling keeps table growth rare, and index + 1 covers a far jump: with 1 entry, offset
        // 20000 needs index 4, so the table gets 5.
        unsigned int const count = std::max(2 * m_BufferCount, index + 1);
        unsigned char** table = new unsigned char*[count]();
        // Only the pointers move, so block addresses obtained earlier stay valid.
        if (m_BufferCount != 0)
            std::memcpy(table, m_ppBuffers, m_BufferCount * sizeof *table);
        delete[] m_ppBuffers;
        m_ppBuffers = table;
        m_BufferCount = count;
    }
    if (m_ppBuffers[index] == nullptr)
        m_ppBuffers[index] = new unsigned char[BlockSize];
    return m_ppBuffers[index];
}

void IOTxFrameBuffer::PutUint8(unsigned char byte)
{
    unsigned int const index = m_CurrentOffset >> BlockShift;
    // Appending into an existing block skips the BlockFor call.
    unsigned char* block = index < m_BufferCount ? m_ppBuffers[index] : nullptr;
    if (block == nullptr)
        block = BlockFor(m_CurrentOffset);
    block[m_CurrentOffset & BlockMask] = byte;
    ++m_CurrentOffset;
}

void IOTxFrameBuffer::PutBytes(unsigned char const* bytes, unsigned int count)
{
    while (count > 0) {
        unsigned int const at = m_CurrentOffset & BlockMask;
        // Never crosses a block end: 200 bytes at offset 4000 are written as 96 and then 104.
        unsigned int const n = std::min(count, BlockSize - at);
        std::memcpy(BlockFor(m_CurrentOffset) + at, bytes, n);
        m_CurrentOffset += n;
        bytes += n;
        count -= n;
    }
}

// Bytes patched beyond the current offset do not count in GetLength, and later appends overwrite
// them.
void IOTxFrameBuffer::PutUint8AtOffset(unsigned int offset, unsigned char byte)
{
    BlockFor(offset)[offset & BlockMask] = byte;
}

void IOTxFrameBuffer::PutUint16BEAtOffset(unsigned int offset, unsigned short value)
{
    // Each byte finds its own block, so a value may straddle two: at offset 4095 the high byte
    // ends block 0 and the low byte starts block 1.
    PutUint8AtOffset(offset, static_cast<unsigned char>(value >> 8));
    PutUint8AtOffset(offset + 1, static_cast<unsigned char>(value));
}

void IOTxFrameBuffer::PutUint16LEAtOffset(unsigned int offset, unsigned short value)
{
    PutUint8AtOffset(offset, static_cast<unsigned char>(value));
    PutUint8AtOffset(offset + 1, static_cast<unsigned char>(value >> 8));
}

void IOTxFrameBuffer::PutUint32BEAtOffset(unsigned int offset, unsigned int value)
{
    for (unsigned int i = 0; i < 4; ++i)
        PutUint8AtOffset(offset + i, static_cast<unsigned char>(value >> (24 - 8 * i)));
}

unsigned char const* IOTxFrameBuffer::ExistingBlock(unsigned long long offset) const
{
    unsigned long long const index = offset >> BlockShift;
    if (index >= m_BufferCount || m_ppBuffers[index] == nullptr)
        ThrowOffsetOutOfRange();
    return m_ppBuffers[index];
}

unsigned char IOTxFrameBuffer::GetByte(unsigned int offset) const
{
    return ExistingBlock(offset)[offset & BlockMask];
}

unsigned char const* IOTxFrameBuffer::GetBuffer(unsigned int index) const
{
    return index < m_BufferCount ? m_ppBuffers[index] : nullptr;
}

void IOTxFrameBuffer::CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const
{
    unsigned long long position = offset;
    unsigned long long const end = position + count;
    // A missing block throws only when reached, after the sink has received the runs before it.
    while (position < end) {
        unsigned char const* block = ExistingBlock(position);
        unsigned long long const inBlock = position & BlockMask;
        unsigned long long const n = std::min<unsigned long long>(BlockSize - inBlock, end - position);
        sink->AddBytes(block + inBlock, static_cast<unsigned>(n));
        position += n;
    }
}

// Only records the range, so it may be set before the bytes are written. There is a single zone:
// another call replaces it.
void IOTxFrameBuffer::SetRedactedZone(unsigned int offset, unsigned int length)
{
    m_RedactedOffset = offset;
    m_RedactedLength = length;
}

void IOTxFrameBuffer::PrintRun(unsigned long long offset, unsigned long long count, DataPrinter* printer) const
{
    if (count == 0)
        return;
    unsigned long long const inBlock = offset & BlockMask;
    // A run inside one block is passed on in place, without a copy.
    if (inBlock + count <= BlockSize) {
        printer->PrintTxData(ExistingBlock(offset) + inBlock, static_cast<unsigned int>(count));
        return;
    }
    // The run crosses blocks: gather it so the printer sees it whole.
    std::vector<unsigned char> run;
    unsigned long long position = offset;
    unsigned long long const end = offset + count;
    while (position < end) {
        unsigned char const* block = ExistingBlock(position);
        unsigned long long const at = position & BlockMask;
        unsigned long long const n = std::min<unsigned long long>(BlockSize - at, end - position);
        run.insert(run.end(), block + at, block + at + n);
        position += n;
    }
    printer->PrintTxData(run.data(), static_cast<unsigned int>(run.size()));
}

void IOTxFrameBuffer::PrintTxDataWithRedaction(unsigned int offset, unsigned int count, DataPrinter* printer) const
{
    unsigned long long const start = offset;
    unsigned long long const end = start + count;
    unsigned long long const zoneStart = m_RedactedOffset;
    unsigned long long const zoneEnd = zoneStart + m_RedactedLength;
    // The ranges are half-open, so a print that ends exactly where the zone starts does not
    // overlap it.
    if (m_RedactedLength == 0 || end <= zoneStart || zoneEnd <= start) {
        PrintRun(start, count, printer);
        return;
    }
    if (start < zoneStart)
        PrintRun(start, zoneStart - start, printer);
    // Counts only the overlap: printing 30 to 100 with a zone from 20 to 36 reports 6 hidden
    // bytes, then prints 64 visible ones.
    printer->PrintRedactedData(static_cast<unsigned int>(std::min(end, zoneEnd) - std::max(start, zoneStart)));
    if (end > zoneEnd)
        PrintRun(zoneEnd, end - zoneEnd, printer);
}

void IOTxFrameBuffer::PrintBufferState(CTextOutput& output) const
{
    output.Print("CurrentOffset %d, BufferCount %d", static_cast<int>(m_CurrentOffset),
                 static_cast<int>(m_BufferCount));
    if (m_ppBuffers != nullptr) {
        output.Print(", ppBuffers [");
        // After a lone patch at offset 5000 on an empty frame this shows ".*" with CurrentOffset
        // 0.
        for (unsigned int k = 0; k < m_BufferCount; ++k)
            output.PrintChar(m_ppBuffers[k] != nullptr ? '*' : '.');
        output.Print("]");
    } else {
        output.Print(", ppBuffers nullptr");
    }
    if (m_RedactedLength != 0)
        output.Print(", RedactedOffset %d, Length %d", static_cast<int>(m_RedactedOffset),
                     static_cast<int>(m_RedactedLength));
}

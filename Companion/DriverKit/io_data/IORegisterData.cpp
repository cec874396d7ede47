/*
 * Keeps the registers last read from a device and extracts numbers and texts from them.
 * SetExternalBuffer or ResetCount sets the layout and marks the image empty; StoreWords and
 * StoreBytes then fill it, making a buffer first when none was supplied. Read and ReadText both go
 * through Locate, which turns an item's address into a bit offset and checks it against the size.
 * The read type decides whether the units are bytes, words or packed bits, so sizes, offsets and
 * stores all depend on it.
 */
#include "IORegisterData.h"

#include "DataAddressRegs.h"

#include <algorithm>
#include <cstring>

// Defined here, where DataAddressRegs is complete, as the unique_ptr needs to delete it.
CIORegisterData::CIORegisterData() = default;
CIORegisterData::~CIORegisterData() = default;
CIORegisterData::CIORegisterData(CIORegisterData&&) noexcept = default;
CIORegisterData& CIORegisterData::operator=(CIORegisterData&&) noexcept = default;

void CIORegisterData::SetExternalBuffer(DataAddressRegs const& address, unsigned int count, int readType,
                                        void* buffer)
{
    m_pAddress.reset(address.CloneDataAddressRegs());
    m_Count = count;
    m_ReadType = readType;
    m_bHasData = false;
    if (buffer != nullptr) {
        m_Own.clear();
        m_pBuffer = buffer;
    } else {
        // Made when the first read is stored: a plan of many groups costs
        // no buffers until it is read.
        m_Own.clear();
        m_pBuffer = nullptr;
    }
}

void CIORegisterData::ResetCount(unsigned int count, int readType)
{
    m_Count = count;
    m_ReadType = readType;
    m_bHasData = false;
    // A caller's buffer is let go as well, since its size matched the old count; the next store
    // allocates for the new one.
    m_Own.clear();
    m_pBuffer = nullptr;
}

unsigned int CIORegisterData::GetBufferSize() const
{
    if (IsByteImage())
        return m_Count;
    // Bits are rounded up to whole words: 20 coils take 2 words, 4 bytes.
    if (m_ReadType == 3 && m_pAddress && m_pAddress->IsBitAddress())
        return 2 * ((m_Count + 15) / 16);
    return 2 * m_Count;
}

uint64_t CIORegisterData::GetSizeInBits() const
{
    if (m_ReadType == 3 && m_pAddress && m_pAddress->IsBitAddress())
        return m_Count;
    return IsByteImage() ? 8ull * m_Count : 16ull * m_Count;
}

int CIORegisterData::Locate(DataAddressRegs const& item, unsigned int bits, uint64_t& offset) const
{
    if (!m_pAddress || !m_pAddress->IsSameAddressTypeAndMemoryBlock(&item))
        return ErrorOtherArea;
    long long const relative = item.GetBitOffset() - m_pAddress->GetBitOffset();
    if (relative < 0)
        return ErrorOutsideBlock;
    offset = static_cast<uint64_t>(relative);
    // A value of whole registers starts at its register; a bit is just itself.
    uint64_t end = offset + bits;
    // The end is counted from the start of the unit that holds the offset, as Read does. In a word
    // image, offset 35 with 16 bits ends at 32 + 16 = 48; an 8-bit value still needs its whole
    // word.
    if (bits > 1 && !item.IsBitAddress()) {
        unsigned int const unit = IsByteImage() ? 8 : 16;
        end = offset / unit * unit + std::max<uint64_t>(bits, unit);
    }
    return end <= GetSizeInBits() ? 0 : ErrorOutsideBlock;
}

bool CIORegisterData::Bit(uint64_t offset) const
{
    if (IsByteImage())
        return (GetBytes()[offset / 8] >> (offset % 8)) & 1;
    return (GetWords()[offset / 16] >> (offset % 16)) & 1;
}

uint64_t CIORegisterData::Unit(uint64_t index) const
{
    return IsByteImage() ? GetBytes()[index] : GetWords()[index];
}

int CIORegisterData::Read(DataAddressRegs const& item, unsigned int bits, uint64_t& raw) const
{
    uint64_t offset = 0;
    // The place is checked before the data, so a wrong address is reported even when nothing has
    // been read yet.
    if (int const code = Locate(item, bits, offset); code != 0)
        return code;
    if (!m_bHasData)
        return ErrorNotRead;
    raw = 0;
    if (bits == 1 || item.IsBitAddress()) {
        // Bits of a bit area: packed from the item's bit on, lowest first.
        for (unsigned int i = 0; i < bits; ++i)
            raw |= static_cast<uint64_t>(Bit(offset + i)) << i;
        return 0;
    }
    unsigned int const unit = IsByteImage() ? 8 : 16;
    uint64_t const first = offset / unit;
    unsigned int const units = (bits + unit - 1) / unit;
    // Words 0x1234, 0x5678 read as 32 bits give shifts 16 and 0 when big-endian, so 0x12345678;
    // otherwise 0 and 16, so 0x56781234.
    for (unsigned int i = 0; i < units; ++i) {
        uint64_t const value = Unit(first + i);
        unsigned int const shift = m_bBigEndian ? unit * (units - 1 - i) : unit * i;
        raw |= value << shift;
    }
    // Cuts what the last whole unit brought beyond the requested bits. 64 is left out because
    // shifting a 64-bit value by 64 is undefined.
    if (bits < 64)
        raw &= (1ull << bits) - 1;
    return 0;
}

int CIORegisterData::ReadText(DataAddressRegs const& item, unsigned int bytes, std::string& text) const
{
    uint64_t offset = 0;
    if (int const code = Locate(item, 8 * bytes, offset); code != 0)
        return code;
    if (!m_bHasData)
        return ErrorNotRead;
    text.clear();
    for (unsigned int i = 0; i < bytes; ++i) {
        char c;
        if (IsByteImage()) {
            c = static_cast<char>(GetBytes()[offset / 8 + i]);
        } else {
            // The high byte comes first whatever m_bBigEndian says; that flag only orders the
            // units of numbers.
            uint16_t const word = GetWords()[offset / 16 + i / 2];
            c = static_cast<char>(i % 2 == 0 ? word >> 8 : word & 0xFF);
        }
        if (c == '\0')
            break;
        text += c;
    }
    return 0;
}

void CIORegisterData::MakeOwnBuffer()
{
    // Allocates only when the pointer is null, which is why a change of layout must clear it: a
    // kept buffer would have the old size.
    if (m_pBuffer == nullptr) {
        m_Own.assign(GetBufferSize(), 0);
        m_pBuffer = m_Own.data();
    }
}

void CIORegisterData::StoreWords(unsigned int first, uint16_t const* words, size_t count)
{
    MakeOwnBuffer();
    size_t const capacity = GetBufferSize() / 2;
    // Returning here leaves m_bHasData as it was. The test also keeps capacity - first below from
    // wrapping around.
    if (IsByteImage() || first >= capacity)
        return;
    // Words past the end are dropped: 10 words stored from word 6 of an 8-word image copy only 2.
    count = std::min(count, capacity - first);
    if (count > 0)
        std::memcpy(static_cast<uint16_t*>(m_pBuffer) + first, words, 2 * count);
    m_bHasData = true;
}

void CIORegisterData::StoreBytes(unsigned int first, uint8_t const* bytes, size_t count)
{
    MakeOwnBuffer();
    // Counted in bytes for every read type, so a word image can be filled this way too, in memory
    // order.
    size_t const capacity = GetBufferSize();
    if (first >= capacity)
        return;
    count = std::min(count, capacity - first);
    if (count > 0)
        std::memcpy(static_cast<uint8_t*>(m_pBuffer) + first, bytes, count);
    m_bHasData = true;
}

#pragma once

// Owned logic memory: data bytes followed by a 4-byte guard word (EF BE 0D 60)
// that the interpreter checks after every instruction to notice writes past
// the end of the data.
#include <cstdint>

#include "VMMemoryInterface.h"

class CBinaryInput;
class COutputLog;

class ZV61131VM_API CMemoryBlock : public CVMMemoryInterface {
public:
    // The guard word behind the data, stored little-endian.
    static constexpr uint32_t GuardWord = 0x600DBEEF;
    // Bytes of the guard word.
    static constexpr unsigned GuardSize = 4;

    // Empty: no allocation, both lengths 0.
    CMemoryBlock() : m_pData(nullptr), m_DataLength(0), m_AllocatedLength(0) {}
    // Copies the whole allocation (data and guard) into a fresh one.
    CMemoryBlock(CMemoryBlock const& other);
    CMemoryBlock& operator=(CMemoryBlock const& other);
    // Takes the other's allocation; the other is left empty. Inline, as
    // every user-function call and return moves a Temp area.
    CMemoryBlock(CMemoryBlock&& other) noexcept
        : CVMMemoryInterface(), m_pData(other.m_pData), m_DataLength(other.m_DataLength),
          m_AllocatedLength(other.m_AllocatedLength)
    {
        other.m_pData = nullptr;
        other.m_DataLength = 0;
        other.m_AllocatedLength = 0;
    }
    CMemoryBlock& operator=(CMemoryBlock&& other) noexcept
    {
        if (this != &other) {
            FreeMemoryBlock();
            m_pData = other.m_pData;
            m_DataLength = other.m_DataLength;
            m_AllocatedLength = other.m_AllocatedLength;
            other.m_pData = nullptr;
            other.m_DataLength = 0;
            other.m_AllocatedLength = 0;
        }
        return *this;
    }
    ~CMemoryBlock() override { FreeMemoryBlock(); }

    // With the current data length: nothing changes (the data is kept).
    // Otherwise frees and, for a non-zero length, allocates length zero bytes
    // and the guard word. False (the block then empty) when the memory cannot
    // be allocated.
    bool AllocateNewData(unsigned length);
    // Frees, then for a non-zero length allocates length + 4 bytes, copies
    // length bytes and sets the guard word. False (block empty) when the memory
    // cannot be allocated.
    bool CopyData(unsigned length, unsigned char const* bytes);
    // Frees, then reads allocatedLength bytes (data and stored guard word) from
    // the stream; the data length is allocatedLength - 4 and the guard word is
    // taken as stored. 0 leaves the block empty and succeeds. False, block
    // empty, for a length of 1 to 3 or when the stream holds fewer bytes (it
    // never allocates more than the stream can deliver).
    bool LoadData(unsigned allocatedLength, CBinaryInput& in);
    // Releases the allocation; both lengths 0.
    void FreeMemoryBlock()
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_DataLength = 0;
        m_AllocatedLength = 0;
    }
    // Writes the guard word into the last 4 allocated bytes (nothing when empty).
    void SetGuardBytes();
    // True for an empty block, else whether the last 4 bytes hold the guard word.
    bool CheckGuardBytes() const;
    // Copies count bytes from the source's data at srcOffset to this block's
    // data at dstOffset (the ranges may overlap). False, nothing copied, when
    // either range is outside its block or the source is null.
    bool CopyDataFrom(unsigned count, unsigned dstOffset, CMemoryBlock const* source, unsigned srcOffset) const;
    // Hex dump of the whole allocation, guard included.
    void PrintData(char const* title, COutputLog& log) const;

    unsigned GetDataLength() const { return m_DataLength; }
    unsigned GetAllocatedDataLength() const { return m_AllocatedLength; }

    // --- CVMMemoryInterface ---------------------------------------------------
    // offset <= data length and size <= data length - offset.
    bool IsDataWithinBlock(unsigned offset, unsigned size) const override;
    // Reads the type's bytes (STRING and WSTRING: the length word and the
    // characters it counts, all of which must lie inside the data).
    bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override;
    bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                   CValue& out) const override;
    // 2 without a message when the range is outside the data or the value has
    // no raw form of that size; who, where and log are not used.
    unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                              CValue const& value, ErrorLocation const& where, CErrorLog& log) const override;
    unsigned GetOffset() const override { return 0; }
    unsigned char* GetVMData() const override { return m_pData; }
    // Follows source down its chain of CMemoryRef targets (offsets summed
    // without wrapping); copies only when the chain ends in a CMemoryBlock.
    bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const override;

private:
    unsigned char* m_pData;       // owned array; null when empty
    uint32_t m_DataLength;        // bytes the logic may use
    uint32_t m_AllocatedLength;   // data length + 4, or 0 when empty
};

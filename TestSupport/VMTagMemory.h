/*
 * Serves typed reads and writes of tag values from one byte vector, addressed by offset. The typed
 * accessors test the range through IsDataWithinBlock before touching a byte; a refused read
 * returns false, a refused write 2.
 */
#pragma once

// Tag data for tests: a fixed run of bytes behind the virtual machine's
// memory interface, optionally refusing writes. Values are read and written
// in logic-memory layout; it is not a memory block, so nothing copies from it.
#include <vector>

#include "CompositeValue.h"
#include "Value.h"
#include "VMMemoryInterface.h"

class VMTagMemory : public CVMMemoryInterface {
public:
    explicit VMTagMemory(unsigned size = 16, bool readOnly = false) : m_Data(size), m_ReadOnly(readOnly) {}

    std::vector<unsigned char> m_Data;
    bool m_ReadOnly;

    bool IsDataWithinBlock(unsigned offset, unsigned size) const override
    {
        // Subtracting after the first test avoids an offset + size that could wrap. With 16 bytes,
        // offset 12 and size 8 compares 8 with 4 and fails; offset 16 passes only for size 0.
        return offset <= m_Data.size() && size <= m_Data.size() - offset;
    }
    bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override
    {
        if (type == ET_STRING || type == ET_WSTRING || !IsDataWithinBlock(offset, size) ||
            CValueType::GetSize(type) > size)
            return false;
        return out.SetFromDataBytes(type, m_Data.data() + offset, size);
    }
    bool GetCompositeValueAtOffset(unsigned offset, ElementaryType type, unsigned count, CValue& out) const override
    {
        // The 64-bit product keeps a huge count from wrapping: 0x20000001 elements of 8 bytes
        // would become 8 in 32 bits.
        unsigned long long const bytes = static_cast<unsigned long long>(count) * CValueType::GetSize(type);
        if (bytes > m_Data.size() || !IsDataWithinBlock(offset, static_cast<unsigned>(bytes)))
            return false;
        out.SetCompositeValue(new CCompositeValue(type, count, m_Data.data() + offset));
        return true;
    }
    unsigned SetValueAtOffset(CClientAccessContext const&, unsigned offset, unsigned size, CValue const& value,
                              ErrorLocation const&, CErrorLog&) const override
    {
        if (m_ReadOnly || !IsDataWithinBlock(offset, size))
            return 2;
        // The interface's setter is const, hence the cast to write m_Data.
        return value.GetRawData(const_cast<unsigned char*>(m_Data.data()) + offset, size) ? 0 : 2;
    }
    unsigned GetOffset() const override { return 0; }
    // Resizing m_Data may invalidate this pointer.
    unsigned char* GetVMData() const override { return const_cast<unsigned char*>(m_Data.data()); }
    bool CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const override { return false; }
};

#pragma once

// The memory interface of a tag's configuration or data block: logic
// programs read tag properties through a memory reference into the block.
// They change a tag only through its write command, which applies the tag's
// rules and rights, so the blocks refuse writes and hand out no data pointer.
#include "DriverKitExport.h"
#include "VMMemoryInterface.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

class DRIVERKIT_API TagBytesMemory : public CVMMemoryInterface {
public:
    bool IsDataWithinBlock(unsigned offset, unsigned size) const override;
    // A STRING or WSTRING only when its length word and every character it
    // counts are inside; false, out undefined, otherwise.
    bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override;
    bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                   CValue& out) const override;
    // Always 2, logged at where.
    unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size, CValue const& value,
                              ErrorLocation const& where, CErrorLog& log) const override;
    unsigned GetOffset() const override { return 0; }
    // Null: the bytes are read only through the operations above.
    unsigned char* GetVMData() const override { return nullptr; }
    bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const override;

protected:
    TagBytesMemory() = default;
    TagBytesMemory(TagBytesMemory const&) = default;
    TagBytesMemory& operator=(TagBytesMemory const&) = default;

    // What guards the bytes while they are read (an empty lock when nothing
    // changes them meanwhile).
    virtual std::unique_lock<std::mutex> LockBytes() const = 0;
    // The bytes and their number, valid while that lock is held.
    virtual uint8_t const* GetBytes(size_t& length) const = 0;
};

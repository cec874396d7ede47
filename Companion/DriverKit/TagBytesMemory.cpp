/*
 * Gives bounds-checked, read-only access to a tag's bytes, which a derived class supplies through
 * LockBytes and GetBytes. Each read takes the lock first, fetches the bytes, checks the range and
 * copies the value out before the lock is released. Writes and copies into the block are refused.
 */
#include "TagBytesMemory.h"

#include "CompositeValue.h"
#include "DriverKitModule.h"
#include "ErrorLog.h"
#include "Value.h"

#include <new>

namespace {

bool IsWithin(size_t length, uint64_t offset, uint64_t size)
{
    // Written as a subtraction so that a large offset plus size cannot wrap round. With length 10,
    // offset 8 and size 4, 4 is more than the 2 bytes left, so it fails.
    return offset <= length && size <= length - offset;
}

} // namespace

bool TagBytesMemory::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    std::unique_lock<std::mutex> const lock = LockBytes();
    size_t length = 0;
    GetBytes(length);
    return IsWithin(length, offset, size);
}

bool TagBytesMemory::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const
{
    std::unique_lock<std::mutex> const lock = LockBytes();
    size_t length = 0;
    uint8_t const* const bytes = GetBytes(length);
    uint64_t extent = CValueType::GetSize(type);
    if (type == ET_STRING || type == ET_WSTRING) {
        // The length word itself must be inside before its two bytes are read.
        if (!IsWithin(length, offset, 2)) {
            out.SetUndefined();
            return false;
        }
        unsigned const count = bytes[offset] | (bytes[offset + 1] << 8);
        // The count is in characters, low byte first: a WSTRING of 3 takes 2 + 3 * 2 = 8 bytes.
        extent = 2 + static_cast<uint64_t>(count) * (type == ET_WSTRING ? 2 : 1);
    }
    if (!IsWithin(length, offset, extent)) {
        out.SetUndefined();
        return false;
    }
    // A type of no bytes (Undefined) reads from nothing.
    static unsigned char const none[8] = {};
    return out.SetFromDataBytes(type, length != 0 ? bytes + offset : none, size);
}

bool TagBytesMemory::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                               CValue& out) const
{
    std::unique_lock<std::mutex> const lock = LockBytes();
    size_t length = 0;
    uint8_t const* const bytes = GetBytes(length);
    uint64_t const extent = static_cast<uint64_t>(count) * CValueType::GetSize(elementType);
    // Unlike GetValueAtOffset, a failure here leaves out unchanged.
    if (!IsWithin(length, offset, extent))
        return false;
    // An element type of no bytes gives an empty composite whatever count was asked for, so it
    // never claims elements without data.
    auto* composite =
        new (std::nothrow) CCompositeValue(elementType, extent != 0 ? count : 0, length != 0 ? bytes + offset : nullptr);
    if (composite == nullptr)
        return false;
    out.SetCompositeValue(composite);
    return true;
}

unsigned TagBytesMemory::SetValueAtOffset(CClientAccessContext const&, unsigned, unsigned, CValue const&,
                                          ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, g_DriverKitModule, DK_MSG_TAG_BLOCK_READ_ONLY);
    return 2;
}

bool TagBytesMemory::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}

#include "TagBytesMemory.h"

#include "CompositeValue.h"
#include "DriverKitModule.h"
#include "ErrorLog.h"
#include "Value.h"

#include <new>

bool TagBytesMemory::IsWithin(size_t length, uint64_t offset, uint64_t size)
{
    return offset <= length && size <= length - offset;
}

bool TagBytesMemory::GetValue(uint8_t const* bytes, size_t length, unsigned offset, ElementaryType type,
                              unsigned size, CValue& out)
{
    uint64_t extent = CValueType::GetSize(type);
    if (type == ET_STRING || type == ET_WSTRING) {
        if (!IsWithin(length, offset, 2)) {
            out.SetUndefined();
            return false;
        }
        unsigned const count = bytes[offset] | (bytes[offset + 1] << 8);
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

bool TagBytesMemory::GetComposite(uint8_t const* bytes, size_t length, unsigned offset, ElementaryType elementType,
                                  unsigned count, CValue& out)
{
    uint64_t const extent = static_cast<uint64_t>(count) * CValueType::GetSize(elementType);
    if (!IsWithin(length, offset, extent))
        return false;
    auto* composite =
        new (std::nothrow) CCompositeValue(elementType, extent != 0 ? count : 0, length != 0 ? bytes + offset : nullptr);
    if (composite == nullptr)
        return false;
    out.SetCompositeValue(composite);
    return true;
}

unsigned TagBytesMemory::RefuseWrite(ErrorLocation const& where, CErrorLog& log)
{
    log.LogError(where, g_DriverKitModule, DK_MSG_TAG_BLOCK_READ_ONLY);
    return 2;
}

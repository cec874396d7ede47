#pragma once

// Logic-memory reads over the bytes of a tag's configuration or data block,
// for the blocks' own memory interfaces. Logic programs read tag properties
// through a memory reference into these blocks; they change a tag only
// through its write command, which applies the tag's rules and rights, so the
// blocks refuse writes and hand out no data pointer.
#include "DriverKitExport.h"
#include "ElementaryType.h"

#include <cstddef>
#include <cstdint>

class CErrorLog;
class CValue;
class ErrorLocation;

class DRIVERKIT_API TagBytesMemory {
public:
    // Whether size bytes at offset lie inside length bytes (never wraps).
    static bool IsWithin(size_t length, uint64_t offset, uint64_t size);
    // out = the value of type at offset (a STRING or WSTRING: its length
    // word and every character it counts must be inside). False, out
    // undefined, when the bytes are outside or the type has no byte form.
    static bool GetValue(uint8_t const* bytes, size_t length, unsigned offset, ElementaryType type, unsigned size,
                         CValue& out);
    // out = a COMPOSITE holding a copy of count elements at offset; false,
    // out unchanged, when they are outside.
    static bool GetComposite(uint8_t const* bytes, size_t length, unsigned offset, ElementaryType elementType,
                             unsigned count, CValue& out);
    // A write refused: logs why at where; 2.
    static unsigned RefuseWrite(ErrorLocation const& where, CErrorLog& log);
};

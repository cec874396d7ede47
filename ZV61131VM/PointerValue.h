#pragma once

// The payload of a POINTER value: a location in logic memory. A plain 8-byte
// structure, copied bit for bit; its logic-memory form is u16 area, u16 frame,
// u32 offset, little-endian.
#include <cstdint>

#include "ZV61131VMExport.h"

struct ZV61131VM_API PointerValue {
    // Memory areas.
    enum Area : uint16_t {
        Null = 0,
        Global = 1,
        Local = 2,
        Temp = 3,
        Tag = 4,
        GlobalConstant = 5,
        MemBlockPtr = 6,
    };

    uint16_t m_Area;     // an Area
    uint16_t m_Frame;    // call frame (Local, Temp), offset within the tag (Tag), block type (MemBlockPtr)
    uint32_t m_Offset;   // byte offset (Global, GlobalConstant, Local, Temp), tag id (Tag), block id (MemBlockPtr)

    void SetNull() { m_Area = Null; m_Frame = 0; m_Offset = 0; }
    bool IsNull() const { return m_Area == Null; }
    bool operator==(PointerValue const& other) const
    {
        return m_Area == other.m_Area && m_Frame == other.m_Frame && m_Offset == other.m_Offset;
    }

    // Moves the pointer n bytes on: a Tag pointer's 16-bit frame field (the
    // offset within the tag) wraps; a Null pointer stays; every other area
    // adds to the 32-bit offset (wrapping).
    void AddOffset(unsigned int n);

    // The pointer's text ("Null", "Global: 12", "Tag: Id 5 Offset 2", ...)
    // into buffer (at least 64 bytes); returns buffer.
    char* FormatPointerValue(char* buffer) const;
};

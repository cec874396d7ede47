#pragma once

// A non-owning typed view at an offset into any logic memory. A reference may
// target another reference; its position is then the sum of the offsets down
// the chain. Every access fetches the data pointer anew, so a reference stays
// valid when the block behind it is reallocated.
//
// A reference whose offset would leave the 32-bit range (through the
// displacement constructor or AdjustOffset) designates nothing: no sum of
// offsets ever wraps around to a position inside the memory.
#include <cstdint>

#include "PointerValue.h"
#include "VMMemoryInterface.h"

class CMemoryBlock;
struct Utf8String;
struct Utf16String;

class ZV61131VM_API CMemoryRef : public CVMMemoryInterface {
public:
    // A reference to nothing, offset 0.
    CMemoryRef() : m_pTarget(nullptr), m_Offset(0) {}
    CMemoryRef(CVMMemoryInterface const* target, unsigned offset) : m_pTarget(target), m_Offset(offset) {}
    CMemoryRef(CMemoryBlock const* target, unsigned offset);
    // Same target as base, offset = base's offset + displacement.
    CMemoryRef(CMemoryRef const* base, unsigned displacement);
    CMemoryRef(CMemoryRef const& other) : CVMMemoryInterface(), m_pTarget(other.m_pTarget), m_Offset(other.m_Offset) {}
    CMemoryRef& operator=(CMemoryRef const& other)
    {
        m_pTarget = other.m_pTarget;
        m_Offset = other.m_Offset;
        return *this;
    }
    ~CMemoryRef() override = default;

    // Adds delta to the offset.
    void AdjustOffset(int delta);
    CVMMemoryInterface const* GetTargetMem() const { return m_pTarget; }
    unsigned GetTargetMemOffset() const { return m_Offset; }

    // --- CVMMemoryInterface: forwarded to the target with the offset added ---
    // False when there is no target.
    bool IsDataWithinBlock(unsigned offset, unsigned size) const override;
    bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override;
    bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                   CValue& out) const override;
    // 2 without a message when there is no target.
    unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                              CValue const& value, ErrorLocation const& where, CErrorLog& log) const override;
    // The target's GetOffset() plus this offset (0 with no target).
    unsigned GetOffset() const override;
    // The target's data (null with no target).
    unsigned char* GetVMData() const override;
    bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const override;

    // --- Typed accessors --------------------------------------------------------
    // The byte address is GetVMData() + GetOffset() + offset; values are
    // little-endian and need no alignment. Each accessor checks that the bytes
    // it touches lie inside the memory: a getter outside gives 0 (false, a
    // Null pointer), a setter outside writes nothing.
    void SetBOOLAtOffset(unsigned offset, bool v) const;
    bool GetBOOLAtOffset(unsigned offset) const;        // true when the byte is non-zero
    void SetSINTAtOffset(unsigned offset, char v) const;
    char GetSINTAtOffset(unsigned offset) const;
    void SetINTAtOffset(unsigned offset, short v) const;
    short GetINTAtOffset(unsigned offset) const;
    void SetDINTAtOffset(unsigned offset, int v) const;
    int GetDINTAtOffset(unsigned offset) const;
    void SetLINTAtOffset(unsigned offset, long long v) const;
    long long GetLINTAtOffset(unsigned offset) const;
    void SetREALAtOffset(unsigned offset, float v) const;
    float GetREALAtOffset(unsigned offset) const;
    void SetLREALAtOffset(unsigned offset, double v) const;
    double GetLREALAtOffset(unsigned offset) const;
    // The 8-byte pointer stored at offset.
    PointerValue GetPointerAddressAtOffset(unsigned offset) const;

    // A logic STRING: min(maxLength, count, 65535) as the 16-bit length, then
    // that many bytes. Nothing is written when the bytes would leave the memory.
    void SetSTRINGAtOffset(unsigned offset, unsigned maxLength, unsigned count, unsigned char const* bytes) const;
    // The same from a string; null stores an empty string.
    void SetSTRINGAtOffset(unsigned offset, unsigned maxLength, Utf8String const* s) const;
    // A logic WSTRING: min(maxLength, count, 65535) as the 16-bit count, then
    // that many UTF-16 units.
    void SetWSTRINGAtOffset(unsigned offset, unsigned maxLength, unsigned count, unsigned short const* units) const;
    void SetWSTRINGAtOffset(unsigned offset, unsigned maxLength, Utf16String const* s) const;
    // Copies min(stored count, capacity) units into buffer and returns that
    // number; 0 when the stored units do not lie inside the memory.
    unsigned GetWSTRINGAtOffset(unsigned offset, unsigned short* buffer, unsigned capacity) const;
    // Runs the edge detector (3 bytes: Q, input, previous) at offset with the
    // new input. False when there is no data or the detector lies outside it.
    bool SetEdgeAtOffset(unsigned offset, bool rising, bool input) const;

private:
    // The address of n bytes at offset, or null when they are not all inside.
    unsigned char* Address(unsigned offset, unsigned n) const;

    CVMMemoryInterface const* m_pTarget;   // not owned; null for a reference to nothing
    uint32_t m_Offset;                     // byte displacement inside the target
};

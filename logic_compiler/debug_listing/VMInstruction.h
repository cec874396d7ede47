#pragma once

// One encoded virtual-machine instruction: its opcode byte, then its operands
// little-endian, and its byte offset in the code once offsets are known.
#include <cstdint>
#include <vector>

#include "LogicCompilerExport.h"

class CBinaryOutput;
class CValue;

class LOGIC_COMPILER_API CVMInstruction {
public:
    CVMInstruction() = default;

    // The value's type code, then its payload: STRING a u16 byte count and the
    // bytes, WSTRING a u16 unit count and the units, any other type its raw
    // bytes (the type's size). False when the value has no raw form.
    bool AddImmediateValue(CValue const& value);
    void AddDINT(int32_t v) { AddLE(static_cast<uint32_t>(v), 4); }
    void AddUDINT(uint32_t v) { AddLE(v, 4); }
    void AddUINT(uint16_t v) { AddLE(v, 2); }
    void AddUSINT(uint8_t v) { m_OpCodes.push_back(v); }
    void AddData(unsigned size, unsigned char const* bytes);
    void SaveCode(CBinaryOutput& out) const;

    unsigned GetSize() const { return static_cast<unsigned>(m_OpCodes.size()); }
    unsigned char GetOpCode() const { return m_OpCodes.empty() ? 0 : m_OpCodes[0]; }

    std::vector<unsigned char> m_OpCodes;
    uint32_t m_ByteOffset = 0;

private:
    void AddLE(uint32_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            m_OpCodes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
};

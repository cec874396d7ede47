#pragma once

// One encoded virtual-machine instruction: its opcode byte, then its operands
// little-endian, and its byte offset in the code once offsets are known.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "LogicCompilerExport.h"

class CBinaryOutput;
class CValue;

// The bytes of one instruction. Nearly every instruction fits the inline
// bytes, so a compile does not allocate once per instruction; longer ones
// (string immediates, initial data) keep their bytes in a vector of their
// own, as does one read as a std::vector<unsigned char>. The store is 12
// bytes aligned to 1 (the vector's address is kept in the inline bytes), so
// an instruction with its offset takes 16 bytes: a large module holds
// millions of them.
class LOGIC_COMPILER_API VMOpCodeBytes {
public:
    using value_type = unsigned char;
    using const_iterator = unsigned char const*;
    using iterator = const_iterator;

    VMOpCodeBytes() = default;
    VMOpCodeBytes(VMOpCodeBytes const& other) { Assign(other.data(), other.size()); }
    VMOpCodeBytes(VMOpCodeBytes&& other) noexcept { *this = std::move(other); }
    VMOpCodeBytes& operator=(VMOpCodeBytes const& other);
    VMOpCodeBytes& operator=(VMOpCodeBytes&& other) noexcept;
    VMOpCodeBytes& operator=(std::vector<unsigned char> const& bytes);
    ~VMOpCodeBytes();

    std::size_t size() const { return m_bVector ? Vector()->size() : m_Size; }
    bool empty() const { return size() == 0; }
    unsigned char const* data() const { return m_bVector ? Vector()->data() : m_Inline; }
    unsigned char* data() { return m_bVector ? Vector()->data() : m_Inline; }
    unsigned char operator[](std::size_t i) const { return data()[i]; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    void clear();
    void reserve(std::size_t capacity);
    void push_back(unsigned char byte)
    {
        if (!m_bVector && m_Size < kInline)
            m_Inline[m_Size++] = byte;
        else
            ToVector().push_back(byte);
    }
    // Makes room for count more bytes at the end and returns them (unset).
    unsigned char* Extend(std::size_t count);

    operator std::vector<unsigned char> const&() const { return ToVector(); }

    friend bool operator==(VMOpCodeBytes const& bytes, std::vector<unsigned char> const& other)
    {
        return bytes.size() == other.size() && std::equal(bytes.begin(), bytes.end(), other.begin());
    }

private:
    // An LREAL or LINT immediate (opcode, type code, 8 bytes) still fits.
    static constexpr unsigned kInline = 10;
    static_assert(kInline >= sizeof(std::vector<unsigned char>*));
    void Assign(unsigned char const* bytes, std::size_t count);
    // The bytes moved into a vector of their own (kept from then on).
    std::vector<unsigned char>& ToVector() const;
    std::vector<unsigned char>* Vector() const
    {
        std::vector<unsigned char>* vector;
        std::memcpy(&vector, m_Inline, sizeof vector);
        return vector;
    }
    void SetVector(std::vector<unsigned char>* vector) const { std::memcpy(m_Inline, &vector, sizeof vector); }

    // The bytes, or once m_bVector is set the address of their vector.
    mutable unsigned char m_Inline[kInline]{};
    uint8_t m_Size = 0;             // of the inline bytes
    mutable bool m_bVector = false;
};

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

    VMOpCodeBytes m_OpCodes;
    uint32_t m_ByteOffset = 0;

private:
    void AddLE(uint32_t v, unsigned n)
    {
        unsigned char* out = m_OpCodes.Extend(n);
        for (unsigned i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

/*
 * Stores the bytes of encoded instructions and appends operands to them. Bytes stay inline until
 * they outgrow that space or are asked for as a vector; from then on the inline bytes hold the
 * address of an owned vector, and m_bVector decides which reading is valid. Appends of raw data go
 * through Extend, which hands out the place to write to.
 */
#include "VMInstruction.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "BinaryOutput.h"
#include "Value.h"

VMOpCodeBytes::~VMOpCodeBytes()
{
    if (m_bVector)
        delete Vector();
}

VMOpCodeBytes& VMOpCodeBytes::operator=(VMOpCodeBytes const& other)
{
    if (this != &other)
        Assign(other.data(), other.size());
    return *this;
}

VMOpCodeBytes& VMOpCodeBytes::operator=(VMOpCodeBytes&& other) noexcept
{
    if (this == &other)
        return *this;
    // The old vector must go first, since the copy below overwrites its address.
    if (m_bVector)
        delete Vector();
    std::memcpy(m_Inline, other.m_Inline, kInline);
    m_Size = other.m_Size;
    m_bVector = other.m_bVector;
    // The source gives up the vector here; otherwise both destructors would delete it.
    other.m_Size = 0;
    other.m_bVector = false;
    return *this;
}

VMOpCodeBytes& VMOpCodeBytes::operator=(std::vector<unsigned char> const& bytes)
{
    Assign(bytes.data(), bytes.size());
    return *this;
}

void VMOpCodeBytes::Assign(unsigned char const* bytes, std::size_t count)
{
    clear();
    if (count > 0)
        std::memcpy(Extend(count), bytes, count);
}

std::vector<unsigned char>& VMOpCodeBytes::ToVector() const
{
    if (!m_bVector) {
        // The vector is built from the inline bytes before SetVector overwrites them with its
        // address.
        SetVector(new std::vector<unsigned char>(m_Inline, m_Inline + m_Size));
        m_bVector = true;
    }
    return *Vector();
}

void VMOpCodeBytes::clear()
{
    if (m_bVector)
        Vector()->clear();
    m_Size = 0;
}

void VMOpCodeBytes::reserve(std::size_t capacity)
{
    if (capacity > kInline)
        ToVector().reserve(capacity);
}

unsigned char* VMOpCodeBytes::Extend(std::size_t count)
{
    // With 2 bytes stored, 8 more still fit the 10 inline bytes; 9 more move everything to the
    // vector.
    if (!m_bVector && m_Size + count <= kInline) {
        unsigned char* const at = m_Inline + m_Size;
        m_Size = static_cast<uint8_t>(m_Size + count);
        return at;
    }
    std::vector<unsigned char>& vector = ToVector();
    std::size_t const at = vector.size();
    vector.resize(at + count);
    // The address is taken after the resize, which may have moved the bytes.
    return vector.data() + at;
}

bool CVMInstruction::AddImmediateValue(CValue const& value)
{
    unsigned const size = value.GetRawDataSize();
    m_OpCodes.reserve(m_OpCodes.size() + 1 + size);
    m_OpCodes.push_back(static_cast<unsigned char>(value.GetType()));
    if (size == 0)
        return true;
    return value.GetRawData(m_OpCodes.Extend(size), size);
}

void CVMInstruction::AddData(unsigned size, unsigned char const* bytes)
{
    if (size > 0)
        std::memcpy(m_OpCodes.Extend(size), bytes, size);
}

void CVMInstruction::SaveCode(CBinaryOutput& out) const
{
    if (!m_OpCodes.empty())
        out.Write(m_OpCodes.data(), static_cast<unsigned>(m_OpCodes.size()));
}

static_assert(sizeof(CVMInstruction) == 16, "an instruction with its offset fits 16 bytes");

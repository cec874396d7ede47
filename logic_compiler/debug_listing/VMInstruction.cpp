#include "VMInstruction.h"

#include "BinaryOutput.h"
#include "Value.h"

bool CVMInstruction::AddImmediateValue(CValue const& value)
{
    unsigned const size = value.GetRawDataSize();
    m_OpCodes.reserve(m_OpCodes.size() + 1 + size);
    m_OpCodes.push_back(static_cast<unsigned char>(value.GetType()));
    if (size == 0)
        return true;
    std::size_t const at = m_OpCodes.size();
    m_OpCodes.resize(at + size);
    return value.GetRawData(m_OpCodes.data() + at, size);
}

void CVMInstruction::AddData(unsigned size, unsigned char const* bytes)
{
    m_OpCodes.reserve(m_OpCodes.size() + size);
    m_OpCodes.insert(m_OpCodes.end(), bytes, bytes + size);
}

void CVMInstruction::SaveCode(CBinaryOutput& out) const
{
    if (!m_OpCodes.empty())
        out.Write(m_OpCodes.data(), static_cast<unsigned>(m_OpCodes.size()));
}

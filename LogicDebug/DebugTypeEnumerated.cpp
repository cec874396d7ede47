/*
 * Reads the names of an enumeration and shows a value by using its byte in memory as an index into
 * them. A byte past the last name appears as a number.
 */
#include "DebugTypeEnumerated.h"

#include "BinaryInput.h"
#include "MemoryRef.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

bool CDebugTypeEnumerated::Load(CBinaryInput& in, unsigned short)
{
    unsigned count = 0;
    in >> count;
    // A name takes at least one byte, so an impossible count is refused before the vector grows.
    RequireInputBytes(in, count);
    m_ValueNames.resize(count);
    for (std::string& name : m_ValueNames)
        in >> name;
    return true;
}

void CDebugTypeEnumerated::PrintValue(CZVTimeZone const*, bool, CMemoryRef const& memory, CTextOutput& out) const
{
    // Without the unsigned cast a byte of 200 would be read as -56.
    unsigned const value = static_cast<unsigned char>(memory.GetSINTAtOffset(0));
    if (value < m_ValueNames.size())
        out.Print("%s", m_ValueNames[value].c_str());
    else
        out.Print("%u", value);
}

void CDebugTypeEnumerated::DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const
{
    unsigned const value = static_cast<unsigned char>(memory.GetSINTAtOffset(0));
    if (value < m_ValueNames.size())
        out.PrintLine("%s : %s", name.c_str(), m_ValueNames[value].c_str());
    else
        out.PrintLine("%s : %u", name.c_str(), value);
}

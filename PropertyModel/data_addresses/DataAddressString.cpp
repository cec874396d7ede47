/*
 * Keeps a free-text address as one string: parsing takes the rest of the input, and printing
 * writes the stored bytes back by count.
 */
#include "DataAddressString.h"

#include "TextInput.h"
#include "TextOutput.h"

DataAddressString::~DataAddressString() = default;

bool DataAddressString::ParseAddress(CTextInput& in)
{
    in.ReadAllInput(m_Text);
    return !m_Text.empty();
}

void DataAddressString::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    out.PrintUtf8String(reinterpret_cast<uint8_t const*>(m_Text.data()), static_cast<unsigned int>(m_Text.size()));
}

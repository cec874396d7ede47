#include "DataAddressOID.h"

#include "TextInput.h"

#include <string>

DataAddressOID::~DataAddressOID() = default;

bool DataAddressOID::ParseAddress(CTextInput& in)
{
    std::string text;
    in.ReadAllInput(text);
    // The identifier parser reads a C string: a NUL inside the text would
    // end it early and let the rest pass unread.
    if (text.find('\0') != std::string::npos) {
        m_OID.Clear();
        return false;
    }
    return m_OID.Parse(text.c_str());
}

void DataAddressOID::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    m_OID.Print(out);
}

#pragma once

// Helpers shared by the register address tests and their fuzz target:
// parsing in a scheme, the printed text, and the comparison that a printed
// address must survive.
#include "DataAddressRegs.h"
#include "TextOutputString.h"

#include <memory>
#include <string>

namespace dataaddresstest {

// A new address of the scheme's class; null for an unknown scheme.
inline std::unique_ptr<DataAddressRegs> NewAddress(unsigned int scheme)
{
    return std::unique_ptr<DataAddressRegs>(DataAddressRegs::CreateDataAddressFromAddressSchemeType(
        static_cast<DataAddressRegs::AddressSchemeType>(scheme)));
}

inline std::string Printed(DataAddressRegs const& address)
{
    CTextOutputString out;
    address.PrintAddressUsingDefaultPrecision(out);
    return out.GetString();
}

// "N<value>" / "A<value>" / "D" per used field (GetOffsetDiagnostic).
inline std::string Diagnostic(DataAddressRegs const& address)
{
    char buffer[128];
    return address.GetOffsetDiagnostic(buffer, sizeof(buffer));
}

// Same scheme, type, table entry and field values, and the same fields set.
// Whether a field was set by number or by name is not compared: an address
// prints a value by its name when the field lists one.
inline bool SameAddress(DataAddressRegs const& a, DataAddressRegs const& b)
{
    if (a.GetAddressScheme() != b.GetAddressScheme() || a.GetAddressType() != b.GetAddressType()
        || a.GetDataAddressMetadata() != b.GetDataAddressMetadata())
        return false;
    for (int i = 0; i < DataAddressRegs::MaxFields; ++i)
        if (a.GetFieldValue(i) != b.GetFieldValue(i))
            return false;
    std::string setA = Diagnostic(a);
    std::string setB = Diagnostic(b);
    for (std::string* text : {&setA, &setB})
        for (char& c : *text)
            if (c == 'A')
                c = 'N';
    return setA == setB;
}

// Prints the address and parses the text in its scheme: an empty text when
// that gives the same address, else what went wrong.
inline std::string RoundTripFailure(DataAddressRegs const& address)
{
    std::string const text = Printed(address);
    std::unique_ptr<DataAddressRegs> again(address.CloneDataAddressRegs());
    if (!again->ParseText(text))
        return "printed \"" + text + "\" does not parse";
    if (!SameAddress(address, *again))
        return "printed \"" + text + "\" parses to " + Diagnostic(*again) + " instead of " + Diagnostic(address);
    return std::string();
}

} // namespace dataaddresstest

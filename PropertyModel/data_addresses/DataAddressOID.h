#pragma once

// The data address of an SNMP value: an object identifier in dotted decimal
// text, such as 1.3.6.1.2.1.1.1.0
#include "DEREncodedOID.h"
#include "DataAddress.h"

class PROPERTY_MODEL_API DataAddressOID : public DataAddress {
public:
    DataAddressOID() = default;
    ~DataAddressOID() override;

    DEREncodedOID const& GetOID() const { return m_OID; }

    // The whole input as a dotted decimal identifier (at least two arcs).
    bool ParseAddress(CTextInput& in) override;
    // Dotted decimal; nothing for an empty identifier.
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    DEREncodedOID m_OID;
};

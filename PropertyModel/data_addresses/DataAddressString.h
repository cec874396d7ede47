#pragma once

// The data address of a driver that names its values by free text (a file
// name, a column heading): the text as it is, blanks included.
#include "DataAddress.h"

#include <string>

class PROPERTY_MODEL_API DataAddressString : public DataAddress {
public:
    DataAddressString() = default;
    ~DataAddressString() override;

    std::string const& GetText() const { return m_Text; }

    // The whole input; false when it is empty.
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    std::string m_Text;
};

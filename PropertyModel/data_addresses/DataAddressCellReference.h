#pragma once

// The data address of a value in a spreadsheet-like file (CSV): a cell such
// as B12, column letters and a row number from 1.
#include "CellReference.h"
#include "DataAddress.h"

class PROPERTY_MODEL_API DataAddressCellReference : public DataAddress, public CellReference {
public:
    // A1.
    DataAddressCellReference() = default;
    // Both 0-based.
    DataAddressCellReference(unsigned short column, unsigned short row);
    ~DataAddressCellReference() override;

    // A cell reference from the start of the input; the code point after the
    // row number is not examined.
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;
};

/*
 * Connects the cell reference parser and printer to the data address interface.
 */
#include "DataAddressCellReference.h"

// The base class takes the row first, so the arguments change places.
DataAddressCellReference::DataAddressCellReference(unsigned short column, unsigned short row)
    : CellReference(row, column)
{
}

DataAddressCellReference::~DataAddressCellReference() = default;

bool DataAddressCellReference::ParseAddress(CTextInput& in)
{
    return ParseCellReference(in);
}

void DataAddressCellReference::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    PrintCellReference(out);
}

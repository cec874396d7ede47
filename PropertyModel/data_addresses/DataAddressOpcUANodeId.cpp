/*
 * Reads and prints a data address as one OPC UA node id, handing both to OpcUANodeId.
 */
#include "DataAddressOpcUANodeId.h"

DataAddressOpcUANodeId::~DataAddressOpcUANodeId() = default;

bool DataAddressOpcUANodeId::ParseAddress(CTextInput& in)
{
    return m_NodeId.ParseNodeId(&in) == OpcUANodeId::ParseOk;
}

void DataAddressOpcUANodeId::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    m_NodeId.PrintNodeId(out);
}

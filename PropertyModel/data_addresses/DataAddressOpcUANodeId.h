#pragma once

// The data address of an OPC UA value: the node id of its variable in the
// standard text form, such as ns=2;s=Plant.Area1.Pump1 or i=2258.
#include "DataAddress.h"
#include "OpcUANodeId.h"

class PROPERTY_MODEL_API DataAddressOpcUANodeId : public DataAddress {
public:
    DataAddressOpcUANodeId() = default;
    ~DataAddressOpcUANodeId() override;

    OpcUANodeId const& GetNodeId() const { return m_NodeId; }

    // The whole input as one node id.
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    OpcUANodeId m_NodeId;
};

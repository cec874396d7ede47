#pragma once

// "SessionObj.<n>.SubscriptionDiagnosticsArray": the diagnostics of the
// session's subscriptions as one array variable, browsing to one variable
// per subscription.
#include "OpcUANodeDiagnostic.h"
#include "OpcUANodeId.h"

class SERVER_API OpcUANodeDiagnosticArray : public OpcUANodeDiagnostic {
public:
    OpcUANodeDiagnosticArray(OpcUAServer* server, unsigned sessionNumber, OpcUANodeId const& id,
                             std::string const& name, uint32_t dataType);

    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;

protected:
    OpcUANodeId GetNodeId() const override { return m_NodeId; }
    bool ReadValue(OpcUAVariant& value) override;
    bool Exists() override;

private:
    unsigned m_SessionNumber;
    OpcUANodeId m_NodeId;
};

#pragma once

// "SessionObj.<n>": a session as an object of the diagnostics namespace,
// named after the client's application URI. It browses to the session's
// SubscriptionDiagnosticsArray and SessionDiagnostics variables.
#include "ZVServerExport.h"

#include "OpcUANodeId.h"
#include "OpcUANodeInterface.h"

#include <string>

class OpcUAServer;

class SERVER_API OpcUANodeDiagnosticSessionObject : public OpcUANodeInterface {
public:
    OpcUANodeDiagnosticSessionObject(OpcUAServer* server, unsigned sessionNumber, OpcUANodeId const& id,
                                     std::string const& name);

    // The object's attributes; false for any other, and for all of them
    // once the session is gone.
    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;
    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward, OpcUAQualifiedName const& target,
                                              OpcUANodeId& found) override;

private:
    // Its own id followed by ".SubscriptionDiagnosticsArray", and
    // "Session.<n>".
    OpcUANodeId ArrayNodeId() const;
    OpcUANodeId SessionVariableNodeId() const;

    OpcUAServer* m_Server;
    unsigned m_SessionNumber;
    OpcUANodeId m_NodeId;
    std::string m_Name;
};

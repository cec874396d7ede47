#pragma once

// A node of the standard information model (namespace 0), made for one
// look-up and deleted by the caller. Its attributes come from the compiled-in
// tables and its value from the namespace's value table; a browse adds the
// compiled-in references and the links from the standard folders to the
// server's own namespaces.
#include "ZVServerExport.h"

#include "OpcUANodeInterface.h"

class OpcUANamespaceServer;
class OpcUAServer;
struct OpcUAInfoModelNode;

class SERVER_API OpcUANode : public OpcUANodeInterface {
public:
    OpcUANode(OpcUAServer* server, OpcUANamespaceServer* space, OpcUAInfoModelNode const* node);

    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;
    // Objects and Variables: now; other classes have no source time.
    bool OpcUAGetSourceTimestamp(CZVTimestamp& timestamp) override;
    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    // From the Objects folder along Organizes to (1, "TagDatabase"): the tag
    // database's root. Otherwise the first compiled-in reference of the type
    // and direction whose target has that browse name (in namespace 0).
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward, OpcUAQualifiedName const& target,
                                              OpcUANodeId& found) override;

    OpcUAInfoModelNode const* GetInfoModelNode() const { return m_Node; }

private:
    // The sessions and subscriptions below ServerDiagnostics (HasComponent,
    // forward).
    void AddDiagnosticsToBrowseResult(OpcUABrowseDescription const& description, OpcUABrowseResult& result);

    OpcUAServer* m_Server;
    OpcUANamespaceServer* m_Namespace;
    OpcUAInfoModelNode const* m_Node;
};

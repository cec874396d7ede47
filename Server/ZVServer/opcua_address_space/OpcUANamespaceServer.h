#pragma once

// Namespace 0 of the OPC UA server: the standard information model compiled
// in (OpcUAInformationModel), with the values of the Server object's
// variables supplied by the server. The tables are constant, so the lock
// operations do nothing.
#include "ZVServerExport.h"

#include "OpcUANamespace.h"

class OpcUAServer;
class OpcUAVariant;

class SERVER_API OpcUANamespaceServer : public OpcUANamespace {
public:
    static constexpr char const* kNamespaceUri = "http://opcfoundation.org/UA/";
    // The version of the standard model the tables were generated from.
    static constexpr char const* kNamespaceVersion = "1.04.9";

    // server may be null (the model alone): the values that come from the
    // server are then not readable.
    explicit OpcUANamespaceServer(OpcUAServer* server);

    // A numeric id of the model gives a new OpcUANode; anything else null.
    OpcUANodeInterface* OpcUAFindNode(CClientAccessContext const& context, OpcUANodeId const& id) override;
    void OpcUALockNamespace() override;
    void OpcUAUnlockNamespace() override;
    char const* GetNamespaceVersion() const override;

    // The value of a namespace-0 variable; false for a node without one.
    bool OpcUAReadAttributeValue(int id, OpcUAVariant& value) const;

    OpcUAServer* GetServer() const { return m_Server; }

private:
    // The values that only the server knows.
    bool ReadServerValue(int id, OpcUAVariant& value) const;
    // The properties of this namespace's metadata object.
    bool ReadNamespaceProperty(int id, OpcUAVariant& value) const;

    OpcUAServer* m_Server;
};

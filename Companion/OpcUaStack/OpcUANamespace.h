#pragma once

// One namespace of an OPC UA server's address space: it turns the node ids
// of its namespace into node objects for the services. The server locks the
// namespace, finds a node, uses it, deletes it and unlocks.
//
// The base knows its URI and the nodes registered with it: OpcUAFindNode
// makes the registered node of an id; every other id has no node. Locking
// does nothing and the version is empty. A namespace that serves nodes of
// its own overrides these, asking the base first.
#include "OpcUaStackExport.h"

#include "OpcUANodeId.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class CClientAccessContext;
class OpcUANodeInterface;

class OPCUA_STACK_API OpcUANamespace {
public:
    // Makes the node object of a registered node for the client.
    using NodeFactory = std::function<std::unique_ptr<OpcUANodeInterface>(CClientAccessContext const&)>;

    explicit OpcUANamespace(std::string uri);
    OpcUANamespace(OpcUANamespace const&) = delete;
    OpcUANamespace& operator=(OpcUANamespace const&) = delete;

    // A new node object for the id, owned by the caller, or null.
    virtual OpcUANodeInterface* OpcUAFindNode(CClientAccessContext const& context, OpcUANodeId const& id);
    virtual void OpcUALockNamespace();
    virtual void OpcUAUnlockNamespace();
    virtual char const* GetNamespaceVersion() const;
    virtual ~OpcUANamespace();

    std::string const& GetNamespaceUri() const { return m_Uri; }
    // Registers (or replaces) the node of an id.
    void RegisterNode(OpcUANodeId const& id, NodeFactory factory);

private:
    std::string m_Uri;
    std::map<OpcUANodeId, NodeFactory> m_RegisteredNodes;
};

/*
 * Keeps a map from node ids to factories, and each successful lookup runs the factory to make a
 * fresh object, so no node object is shared between callers.
 */
#include "OpcUANamespace.h"

#include "OpcUANodeInterface.h"

#include <utility>

OpcUANamespace::OpcUANamespace(std::string uri) : m_Uri(std::move(uri)) {}

OpcUANamespace::~OpcUANamespace() = default;

OpcUANodeInterface* OpcUANamespace::OpcUAFindNode(CClientAccessContext const& context, OpcUANodeId const& id)
{
    auto const found = m_RegisteredNodes.find(id);
    if (found == m_RegisteredNodes.end())
        return nullptr;
    // The factory must not be empty, as calling an empty std::function throws.
    return found->second(context).release();
}

void OpcUANamespace::OpcUALockNamespace() {}

void OpcUANamespace::OpcUAUnlockNamespace() {}

char const* OpcUANamespace::GetNamespaceVersion() const { return ""; }

void OpcUANamespace::RegisterNode(OpcUANodeId const& id, NodeFactory factory)
{
    m_RegisteredNodes[id] = std::move(factory);
}

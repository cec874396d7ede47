#pragma once

// An ExpandedNodeId of the binary encoding: a node id that may name its
// namespace by URI instead of index and a server by index. The flags 0x80
// (namespace URI) and 0x40 (server index) of the node id's encoding byte say
// which are present.
#include "OpcUANodeId.h"
#include "OpcUAString.h"

class CBinaryInput;
class CBinaryOutput;

class OPCUA_STACK_API OpcUAExpandedNodeId {
public:
    static constexpr uint32_t UADataType = 18;

    OpcUAExpandedNodeId() = default;
    explicit OpcUAExpandedNodeId(OpcUANodeId id) : m_NodeId(std::move(id)) {}

    OpcUANodeId m_NodeId;
    OpcUAString m_NamespaceUri; // written when not null
    uint32_t m_ServerIndex = 0;                // written when not 0

    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

    bool operator==(OpcUAExpandedNodeId const& other) const = default;
};

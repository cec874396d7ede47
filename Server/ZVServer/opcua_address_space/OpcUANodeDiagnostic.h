#pragma once

// The base of the diagnostics namespace's variables: a variable named for
// the browse, with a data type and value rank, that reads its value from the
// server's session and subscription tables at each access. The node keeps
// no copy of the diagnostics, so a node kept after its session or
// subscription went reads nothing.
#include "ZVServerExport.h"

#include "OpcUANodeInterface.h"

#include <cstdint>
#include <string>

class OpcUANodeId;
class OpcUAServer;
class OpcUAVariant;

class SERVER_API OpcUANodeDiagnostic : public OpcUANodeInterface {
public:
    // Names are cut to 127 bytes.
    static constexpr size_t MaxNameLength = 127;

    OpcUANodeDiagnostic(OpcUAServer* server, std::string const& name, int32_t valueRank, uint32_t dataType);

    // The variable's attributes; false for any other, and for all of them
    // once what the node shows is gone.
    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;

    // The attributes every node of the namespace has: NodeId, NodeClass,
    // BrowseName (namespace 0) and DisplayName ("en") of the name, WriteMask,
    // UserWriteMask and EventNotifier 0, AccessLevel and UserAccessLevel
    // CurrentRead; false for any other.
    static bool ReadNodeAttribute(int attributeId, OpcUANodeId const& id, uint32_t nodeClass, std::string const& name,
                                  OpcUAVariant& value);

    std::string const& GetName() const { return m_Name; }
    int32_t GetValueRank() const { return m_ValueRank; }
    uint32_t GetDataType() const { return m_DataType; }

protected:
    // The node's own id (namespace 2).
    virtual OpcUANodeId GetNodeId() const = 0;
    // The current value; false when what the node shows is gone.
    virtual bool ReadValue(OpcUAVariant& value) = 0;
    // True while the session or subscription the node shows exists.
    virtual bool Exists() = 0;

    OpcUAServer* m_Server;

private:
    std::string m_Name;
    int32_t m_ValueRank;
    uint32_t m_DataType;
};

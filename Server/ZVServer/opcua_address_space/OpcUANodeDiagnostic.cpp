/*
 * Answers attribute reads for the diagnostics variables. Each read first asks the derived class
 * whether its session or subscription still exists, then answers from the fields set at
 * construction, from the derived ReadValue, or from the attribute table shared by the namespace's
 * nodes.
 */
#include "OpcUANodeDiagnostic.h"

#include "OpcUANodeClass.h"
#include "OpcUANodeId.h"
#include "OpcUAQualifiedName.h"
#include "OpcUALocalizedText.h"
#include "OpcUAVariant.h"

OpcUANodeDiagnostic::OpcUANodeDiagnostic(OpcUAServer* server, std::string const& name, int32_t valueRank,
                                         uint32_t dataType)
    : m_Server(server), m_Name(name.substr(0, MaxNameLength)), m_ValueRank(valueRank), m_DataType(dataType)
{
}

// Static, with id, class and name passed in, so it works without an instance. It makes no
// existence check; the caller has to do that first.
bool OpcUANodeDiagnostic::ReadNodeAttribute(int attributeId, OpcUANodeId const& id, uint32_t nodeClass,
                                            std::string const& name, OpcUAVariant& value)
{
    switch (attributeId) {
    case AttributeNodeId:
        value.SetNodeId(id);
        return true;
    case AttributeNodeClass:
        value.SetInt32(static_cast<int32_t>(nodeClass));
        return true;
    case AttributeBrowseName:
        value.SetQualifiedName(OpcUAQualifiedName(0, OpcUAString(name)));
        return true;
    case AttributeDisplayName:
        value.SetLocalizedText(OpcUALocalizedText(OpcUAString("en"), OpcUAString(name)));
        return true;
    case AttributeWriteMask:
    case AttributeUserWriteMask:
        value.SetUInt32(0);
        return true;
    case AttributeEventNotifier:
        value.SetByte(0);
        return true;
    case AttributeAccessLevel:
    case AttributeUserAccessLevel:
        value.SetByte(AccessCurrentRead);
        return true;
    default:
        return false;
    }
}

bool OpcUANodeDiagnostic::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    // Tested for every attribute, so even the constant ones stop answering once the session or
    // subscription is gone.
    if (!Exists())
        return false;
    switch (attributeId) {
    case AttributeValue:
        // The session may end between the test above and this call, so ReadValue reports its own
        // failure.
        return ReadValue(value);
    case AttributeDataType:
        value.SetNodeId(OpcUANodeId(0, m_DataType));
        return true;
    case AttributeValueRank:
        value.SetInt32(m_ValueRank);
        return true;
    case AttributeHistorizing:
        value.SetBoolean(false);
        return true;
    default:
        return ReadNodeAttribute(attributeId, GetNodeId(), NodeClassVariable, m_Name, value);
    }
}

#pragma once

// One reference a browse reports: its type and direction, and the target
// node with its browse name, display name, class and type definition.
#include "OpcUALocalizedText.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeId.h"
#include "OpcUAQualifiedName.h"

#include <cstdint>

struct OpcUAReferenceDescription {
    OpcUANodeId m_ReferenceTypeId;
    bool m_IsForward = true;
    OpcUANodeId m_NodeId;
    OpcUAQualifiedName m_BrowseName;
    OpcUALocalizedText m_DisplayName;
    uint32_t m_NodeClass = NodeClassUnspecified;
    // Null for a target without one (for example a type node).
    OpcUANodeId m_TypeDefinition;
};

#pragma once

// One reference a browse reports: its type and direction, and the target
// node with its browse name, display name, class and type definition.
#include "OpcUALocalizedText.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeId.h"
#include "OpcUaStackExport.h"
#include "OpcUAQualifiedName.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

struct OPCUA_STACK_API OpcUAReferenceDescription {
    OpcUANodeId m_ReferenceTypeId;
    bool m_IsForward = true;
    OpcUANodeId m_NodeId;
    OpcUAQualifiedName m_BrowseName;
    OpcUALocalizedText m_DisplayName;
    uint32_t m_NodeClass = NodeClassUnspecified;
    // Null for a target without one (for example a type node).
    OpcUANodeId m_TypeDefinition;

    // Binary encoding (OpcUABrowseEncoding.cpp). The target and type definition
    // travel as expanded node ids; a namespace URI or server index that comes
    // with one is not kept.
    static constexpr uint32_t UADataType = 518;
    static constexpr uint32_t UABinaryEncoding = 520;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;
};

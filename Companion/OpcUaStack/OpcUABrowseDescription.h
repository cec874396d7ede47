#pragma once

// What a browse asks for about one node: the node, the direction of the
// references, the reference type (with or without its subtypes), the classes
// of the target nodes wanted and the fields each reference reports.
#include "OpcUANodeClass.h"
#include "OpcUANodeId.h"
#include "OpcUaStackExport.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

struct OPCUA_STACK_API OpcUABrowseDescription {
    enum BrowseDirection : uint32_t {
        BrowseForward = 0,
        BrowseInverse = 1,
        BrowseBoth = 2,
    };
    // The bits of the result mask: which fields of a reference are reported.
    enum ResultMask : uint32_t {
        ResultReferenceType = 0x01,
        ResultIsForward = 0x02,
        ResultNodeClass = 0x04,
        ResultBrowseName = 0x08,
        ResultDisplayName = 0x10,
        ResultTypeDefinition = 0x20,
        ResultAll = 0x3F,
    };

    OpcUANodeId m_NodeId;
    uint32_t m_BrowseDirection = BrowseForward;
    // Null: references of every type.
    OpcUANodeId m_ReferenceTypeId;
    bool m_IncludeSubtypes = false;
    // 0: every class.
    uint32_t m_NodeClassMask = 0;
    uint32_t m_ResultMask = ResultAll;

    // Whether references in that direction are wanted. A direction other
    // than forward, inverse or both wants none.
    bool MatchesReferenceDirection(bool forward) const
    {
        return m_BrowseDirection == BrowseBoth || m_BrowseDirection == (forward ? BrowseForward : BrowseInverse);
    }
    // Whether target nodes of that class are wanted.
    bool IncludesNodeClass(uint32_t nodeClass) const
    {
        return m_NodeClassMask == 0 || (m_NodeClassMask & nodeClass) != 0;
    }

    // Binary encoding (OpcUABrowseEncoding.cpp).
    static constexpr uint32_t UADataType = 514;
    static constexpr uint32_t UABinaryEncoding = 516;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;
};

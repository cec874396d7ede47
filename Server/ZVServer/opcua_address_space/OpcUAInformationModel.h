#pragma once

// The standard OPC UA information model (namespace 0), compiled in as two
// constant tables (InformationModelData.cpp, generated from the standard
// NodeSet by tools/gen_opcua_model.py): the nodes sorted by id, and every
// reference between two of them, stored once from each end and sorted by
// source, reference type, direction (inverse first) and target. Lookups are
// binary searches; nothing is allocated and no lock is needed.
#include "ZVServerExport.h"

#include <cstdint>

class OpcUABrowseResult;
class OpcUANodeId;
class OpcUANodeInterface;
class OpcUAVariant;
struct OpcUABrowseDescription;
struct OpcUATypeRelativePathElement;

// One node of the model. The browse name is also the display name; the
// class data depends on the node class.
struct OpcUAInfoModelNode {
    struct VariableData {
        uint32_t m_DataType;
        int32_t m_ValueRank;
    };
    struct VariableTypeData {
        uint16_t m_IsAbstract;
        uint16_t m_DataType;
        int16_t m_ValueRank;
    };
    struct ReferenceTypeData {
        uint16_t m_IsAbstract;
        uint16_t m_Symmetric;
        char const* m_InverseName;
    };
    // ObjectType and DataType.
    struct TypeData {
        uint16_t m_IsAbstract;
    };
    union ClassData {
        VariableData m_Variable;
        VariableTypeData m_VariableType;
        ReferenceTypeData m_ReferenceType;
        TypeData m_Type;
    };

    uint16_t m_NodeId;
    // An OpcUANodeClass value.
    uint16_t m_NodeClass;
    char const* m_BrowseName;
    ClassData m_Data;

    // IsAbstract of a type node; false for Objects and Variables.
    bool IsAbstract() const;
    // DataType and ValueRank of a Variable or VariableType.
    uint32_t GetDataType() const;
    int32_t GetValueRank() const;
};

// A node record that is a ReferenceType (FindReferenceType gives only those).
using OpcUAInfoModelNodeReferenceType = OpcUAInfoModelNode;

struct OpcUAInfoModelReference {
    uint16_t m_SourceId;
    uint16_t m_ReferenceTypeId;
    // 1 forward, 0 inverse.
    uint16_t m_IsForward;
    uint16_t m_TargetId;
};

struct OpcUAInformationModelData {
    char const* m_Version;
    OpcUAInfoModelReference const* m_References;
    unsigned m_ReferenceCount;
    OpcUAInfoModelNode const* m_Nodes;
    unsigned m_NodeCount;
};

extern SERVER_API OpcUAInformationModelData const g_InformationModelData;

class SERVER_API OpcUAInformationModel {
public:
    static OpcUAInfoModelNode const* FindNode(int id);
    // The node when it is a ReferenceType, else null.
    static OpcUAInfoModelNodeReferenceType const* FindReferenceType(int id);

    // The references of (source, type, direction) in table order: the first
    // gives the position of the first one (false when there is none), the
    // next steps on and stops at a reference of another key or at the end.
    static bool FindFirstReference(int source, int referenceType, bool forward, int& position);
    static bool FindNextReference(int source, int referenceType, bool forward, int& position);
    // The same over both directions of (source, type).
    static bool FindFirstReference(int source, int referenceType, int& position);
    static bool FindNextReference(int source, int referenceType, int& position);
    static OpcUAInfoModelReference const& GetReference(int position);

    // The target of the node's first forward HasTypeDefinition, or 0.
    static uint32_t FindTypeDefinitionOfNode(int id);
    // Any attribute but Value; false when the node's class has none.
    static bool ReadNodeAttribute(OpcUAInfoModelNode const* node, unsigned attributeId, OpcUAVariant& value);

    // Adds the node's references of that type that the description accepts.
    static void BrowseNodeReferences(OpcUAInfoModelNode const* node, OpcUABrowseDescription const& description,
                                     unsigned referenceType, OpcUABrowseResult& result);
    // Browses the node (of any namespace) for the reference type and, when
    // the description asks for subtypes, for each of its subtypes.
    static void BrowseReferences(OpcUAInfoModelNodeReferenceType const* type,
                                 OpcUABrowseDescription const& description, OpcUANodeInterface* node,
                                 OpcUABrowseResult& result);
    // Follows one element of a relative path from the node: the reference
    // type first, then (when asked for) its subtypes in table order.
    static bool FindNodeFromRelativePathElement(OpcUAInfoModelNodeReferenceType const* type,
                                                OpcUATypeRelativePathElement const& element, OpcUANodeInterface* node,
                                                OpcUANodeId& found);
};

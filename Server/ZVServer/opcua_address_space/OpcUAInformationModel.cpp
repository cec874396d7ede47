/*
 * Answers attribute reads, browses and relative path steps from the sorted node and reference
 * tables in g_InformationModelData. A reference search builds a key record, finds the first match
 * by binary search and then steps through the neighbouring records while they compare equal to the
 * key; the position the caller holds is the only iteration state. The two recursive walks use that
 * search on HasSubtype to go down the reference type tree and call the given node once per
 * concrete type, so the types come from this model while the node decides what it holds.
 */
#include "OpcUAInformationModel.h"

#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"

#include <algorithm>
#include <tuple>

namespace {

OpcUAInfoModelReference const* ReferencesBegin()
{
    return g_InformationModelData.m_References;
}

OpcUAInfoModelReference const* ReferencesEnd()
{
    return g_InformationModelData.m_References + g_InformationModelData.m_ReferenceCount;
}

// Orders references by (source, type, direction), the key of a search over
// one direction.
bool CompareReferenceNodeIdAndForwards(OpcUAInfoModelReference const& a, OpcUAInfoModelReference const& b)
{
    // The field order must stay a prefix of the table's sort order, or the binary search would
    // miss records. Inverse (0) sorts before forward (1).
    return std::tie(a.m_SourceId, a.m_ReferenceTypeId, a.m_IsForward) <
           std::tie(b.m_SourceId, b.m_ReferenceTypeId, b.m_IsForward);
}

// Orders references by (source, type), the key of a search over both
// directions.
bool CompareReferenceNodeAndId(OpcUAInfoModelReference const& a, OpcUAInfoModelReference const& b)
{
    // Leaving the direction out makes the inverse and forward records of one (source, type)
    // compare equal, so they form a single run.
    return std::tie(a.m_SourceId, a.m_ReferenceTypeId) < std::tie(b.m_SourceId, b.m_ReferenceTypeId);
}

bool FitsModelId(int id)
{
    // The tables hold 16-bit ids. Without this test 65537 would be narrowed to 1 and find the
    // records of node 1.
    return id > 0 && id <= 0xFFFF;
}

OpcUAInfoModelReference MakeKey(int source, int referenceType, bool forward)
{
    // The target stays 0 because neither comparison looks at it.
    return {static_cast<uint16_t>(source), static_cast<uint16_t>(referenceType), static_cast<uint16_t>(forward ? 1 : 0),
            0};
}

template <typename Less>
bool FindFirst(OpcUAInfoModelReference const& key, Less less, int& position)
{
    OpcUAInfoModelReference const* found = std::lower_bound(ReferencesBegin(), ReferencesEnd(), key, less);
    // lower_bound gives the first record not less than the key, which may be a greater one. With
    // records (10,35,0) and (10,40,1), the key (10,35,1) stops at (10,40,1); the key is less than
    // that, so there is no match and position is left alone.
    if (found == ReferencesEnd() || less(key, *found))
        return false;
    position = static_cast<int>(found - ReferencesBegin());
    return true;
}

template <typename Less>
bool FindNext(OpcUAInfoModelReference const& key, Less less, int& position)
{
    // The sign is tested before the cast to unsigned. With 5 records, position 4 is the last one:
    // 4 + 1 >= 5 ends the run.
    if (position < 0 || static_cast<unsigned>(position) + 1 >= g_InformationModelData.m_ReferenceCount)
        return false;
    OpcUAInfoModelReference const& next = ReferencesBegin()[position + 1];
    // Neither being less means the keys are equal. As the table is sorted, the first record that
    // differs ends the run and no later one can match.
    if (less(key, next) || less(next, key))
        return false;
    ++position;
    return true;
}

OpcUALocalizedText MakeText(char const* text)
{
    return OpcUALocalizedText(OpcUAString("en"), OpcUAString(text));
}

bool IsTypeClass(unsigned nodeClass)
{
    // These are the classes for which IsAbstract reads a flag from the record; the two lists must
    // agree.
    return nodeClass == NodeClassObjectType || nodeClass == NodeClassVariableType ||
           nodeClass == NodeClassReferenceType || nodeClass == NodeClassDataType;
}

bool IsVariableClass(unsigned nodeClass)
{
    return nodeClass == NodeClassVariable || nodeClass == NodeClassVariableType;
}

} // namespace

bool OpcUAInfoModelNode::IsAbstract() const
{
    // m_Data is a union, so the node class decides which member may be read.
    switch (m_NodeClass) {
    case NodeClassVariableType:
        return m_Data.m_VariableType.m_IsAbstract != 0;
    case NodeClassReferenceType:
        return m_Data.m_ReferenceType.m_IsAbstract != 0;
    case NodeClassObjectType:
    case NodeClassDataType:
        return m_Data.m_Type.m_IsAbstract != 0;
    default:
        return false;
    }
}

uint32_t OpcUAInfoModelNode::GetDataType() const
{
    // The data type sits in a different union member for each of the two classes; other classes
    // give 0, the null id.
    if (m_NodeClass == NodeClassVariable)
        return m_Data.m_Variable.m_DataType;
    return m_NodeClass == NodeClassVariableType ? m_Data.m_VariableType.m_DataType : 0;
}

int32_t OpcUAInfoModelNode::GetValueRank() const
{
    if (m_NodeClass == NodeClassVariable)
        return m_Data.m_Variable.m_ValueRank;
    // -1 is the OPC UA rank of a scalar, and also the answer for classes that have no rank.
    return m_NodeClass == NodeClassVariableType ? m_Data.m_VariableType.m_ValueRank : -1;
}

OpcUAInfoModelNode const* OpcUAInformationModel::FindNode(int id)
{
    if (!FitsModelId(id))
        return nullptr;
    OpcUAInfoModelNode const* begin = g_InformationModelData.m_Nodes;
    OpcUAInfoModelNode const* end = begin + g_InformationModelData.m_NodeCount;
    OpcUAInfoModelNode const* found = std::lower_bound(
        begin, end, id, [](OpcUAInfoModelNode const& node, int key) { return node.m_NodeId < key; });
    // The search stops at the first id not below the wanted one: with ids 3 and 7, looking for 5
    // stops at 7, so equality must still be checked.
    return found != end && found->m_NodeId == id ? found : nullptr;
}

OpcUAInfoModelNodeReferenceType const* OpcUAInformationModel::FindReferenceType(int id)
{
    OpcUAInfoModelNode const* node = FindNode(id);
    // The class check lets callers use the reference type data of the union without testing again.
    return node != nullptr && node->m_NodeClass == NodeClassReferenceType ? node : nullptr;
}

bool OpcUAInformationModel::FindFirstReference(int source, int referenceType, bool forward, int& position)
{
    if (!FitsModelId(source) || !FitsModelId(referenceType))
        return false;
    return FindFirst(MakeKey(source, referenceType, forward), CompareReferenceNodeIdAndForwards, position);
}

bool OpcUAInformationModel::FindNextReference(int source, int referenceType, bool forward, int& position)
{
    // Needs the position and the same three key values of a successful FindFirstReference, which
    // has already checked the range of the ids.
    return FindNext(MakeKey(source, referenceType, forward), CompareReferenceNodeIdAndForwards, position);
}

bool OpcUAInformationModel::FindFirstReference(int source, int referenceType, int& position)
{
    if (!FitsModelId(source) || !FitsModelId(referenceType))
        return false;
    // The direction in the key is a mere filler here, since this comparison ignores it.
    return FindFirst(MakeKey(source, referenceType, false), CompareReferenceNodeAndId, position);
}

bool OpcUAInformationModel::FindNextReference(int source, int referenceType, int& position)
{
    return FindNext(MakeKey(source, referenceType, false), CompareReferenceNodeAndId, position);
}

OpcUAInfoModelReference const& OpcUAInformationModel::GetReference(int position)
{
    // There is no bounds check: position must come from a find that returned true.
    return ReferencesBegin()[position];
}

uint32_t OpcUAInformationModel::FindTypeDefinitionOfNode(int id)
{
    int position = 0;
    // 0 can stand for no type definition because FitsModelId rules it out as an id.
    if (!FindFirstReference(id, OpcUAStandardNodeId::HasTypeDefinition, true, position))
        return 0;
    return GetReference(position).m_TargetId;
}

bool OpcUAInformationModel::ReadNodeAttribute(OpcUAInfoModelNode const* node, unsigned attributeId,
                                              OpcUAVariant& value)
{
    using Node = OpcUANodeInterface;
    // The class guards below come before any access to class data; when one fails, the function
    // returns false and value is untouched.
    unsigned const nodeClass = node->m_NodeClass;
    switch (attributeId) {
    case Node::AttributeNodeId:
        value.SetNodeId(OpcUANodeId(0, node->m_NodeId));
        return true;
    case Node::AttributeNodeClass:
        value.SetInt32(static_cast<int32_t>(nodeClass));
        return true;
    case Node::AttributeBrowseName:
        value.SetQualifiedName(OpcUAQualifiedName(0, OpcUAString(node->m_BrowseName)));
        return true;
    case Node::AttributeDisplayName:
        value.SetLocalizedText(MakeText(node->m_BrowseName));
        return true;
    case Node::AttributeWriteMask:
    case Node::AttributeUserWriteMask:
        // No attribute of a model node is writable, for the server or for the user.
        value.SetUInt32(0);
        return true;
    case Node::AttributeIsAbstract:
        if (!IsTypeClass(nodeClass))
            return false;
        value.SetBoolean(node->IsAbstract());
        return true;
    case Node::AttributeSymmetric:
        if (nodeClass != NodeClassReferenceType)
            return false;
        value.SetBoolean(node->m_Data.m_ReferenceType.m_Symmetric != 0);
        return true;
    case Node::AttributeInverseName:
        if (nodeClass != NodeClassReferenceType)
            return false;
        value.SetLocalizedText(MakeText(node->m_Data.m_ReferenceType.m_InverseName));
        return true;
    case Node::AttributeEventNotifier:
        value.SetByte(0);
        return true;
    case Node::AttributeDataType:
        if (!IsVariableClass(nodeClass))
            return false;
        value.SetNodeId(OpcUANodeId(0, node->GetDataType()));
        return true;
    case Node::AttributeValueRank:
        if (!IsVariableClass(nodeClass))
            return false;
        value.SetInt32(node->GetValueRank());
        return true;
    case Node::AttributeArrayDimensions:
        // Only a rank above 0 fixes a number of dimensions; a scalar (-1) has no ArrayDimensions.
        if (!IsVariableClass(nodeClass) || node->GetValueRank() <= 0)
            return false;
        {
            // In OPC UA a dimension of 0 means a length that is not fixed.
            OpcUAVariant zero;
            zero.SetUInt32(0);
            value.SetArray(OpcUAVariant::TypeUInt32, {zero});
        }
        return true;
    case Node::AttributeAccessLevel:
    case Node::AttributeUserAccessLevel:
        if (nodeClass != NodeClassVariable)
            return false;
        value.SetByte(Node::AccessCurrentRead);
        return true;
    case Node::AttributeMinimumSamplingInterval:
        if (nodeClass != NodeClassVariable)
            return false;
        value.SetDouble(0.0);
        return true;
    case Node::AttributeHistorizing:
        if (nodeClass != NodeClassVariable)
            return false;
        value.SetBoolean(false);
        return true;
    default:
        return false;
    }
}

void OpcUAInformationModel::BrowseNodeReferences(OpcUAInfoModelNode const* node,
                                                 OpcUABrowseDescription const& description, unsigned referenceType,
                                                 OpcUABrowseResult& result)
{
    int position = 0;
    // One search covers both directions, so inverse references are added before forward ones. Only
    // this exact type is matched; BrowseReferences deals with subtypes.
    for (bool found = FindFirstReference(node->m_NodeId, static_cast<int>(referenceType), position); found;
         found = FindNextReference(node->m_NodeId, static_cast<int>(referenceType), position)) {
        OpcUAInfoModelReference const& reference = GetReference(position);
        bool const forward = reference.m_IsForward != 0;
        if (!description.MatchesReferenceDirection(forward))
            continue;
        OpcUAInfoModelNode const* target = FindNode(reference.m_TargetId);
        // A target without a node record is skipped, as its name and class could not be reported.
        if (target == nullptr || !description.IncludesNodeClass(target->m_NodeClass))
            continue;
        // The type definition lookup runs its own search with its own position, so it does not
        // disturb this loop.
        result.AddInformationModelReference(target->m_NodeId, referenceType, forward, target->m_BrowseName,
                                            target->m_NodeClass, FindTypeDefinitionOfNode(target->m_NodeId));
    }
}

void OpcUAInformationModel::BrowseReferences(OpcUAInfoModelNodeReferenceType const* type,
                                             OpcUABrowseDescription const& description, OpcUANodeInterface* node,
                                             OpcUABrowseResult& result)
{
    // An abstract type has no references of its own, but its subtypes may. An abstract type
    // browsed without subtypes therefore adds nothing.
    if (!type->IsAbstract())
        node->OpcUABrowseNode(description, type->m_NodeId, result);
    if (!description.m_IncludeSubtypes)
        return;
    int position = 0;
    // Each level of the recursion keeps its own position. A type is browsed before its subtypes,
    // and the recursion ends at types without a forward HasSubtype.
    for (bool found = FindFirstReference(type->m_NodeId, OpcUAStandardNodeId::HasSubtype, true, position); found;
         found = FindNextReference(type->m_NodeId, OpcUAStandardNodeId::HasSubtype, true, position)) {
        if (OpcUAInfoModelNodeReferenceType const* subtype = FindReferenceType(GetReference(position).m_TargetId))
            BrowseReferences(subtype, description, node, result);
    }
}

bool OpcUAInformationModel::FindNodeFromRelativePathElement(OpcUAInfoModelNodeReferenceType const* type,
                                                            OpcUATypeRelativePathElement const& element,
                                                            OpcUANodeInterface* node, OpcUANodeId& found)
{
    // The node takes a forward flag, hence the negated m_IsInverse. Abstract types are passed over
    // as in BrowseReferences.
    if (!type->IsAbstract() &&
        node->OpcUAFindNodeFromRelativePathElement(type->m_NodeId, !element.m_IsInverse, element.m_TargetName, found))
        return true;
    if (!element.m_IncludeSubtypes)
        return false;
    int position = 0;
    for (bool more = FindFirstReference(type->m_NodeId, OpcUAStandardNodeId::HasSubtype, true, position); more;
         more = FindNextReference(type->m_NodeId, OpcUAStandardNodeId::HasSubtype, true, position)) {
        OpcUAInfoModelNodeReferenceType const* subtype = FindReferenceType(GetReference(position).m_TargetId);
        // The walk goes depth first and the first match wins: all descendants of one subtype are
        // tried before its next sibling.
        if (subtype != nullptr && FindNodeFromRelativePathElement(subtype, element, node, found))
            return true;
    }
    return false;
}

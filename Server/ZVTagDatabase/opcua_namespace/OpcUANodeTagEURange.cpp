/*
 * Presents the engineering range of a tag's value as a read-only property node. It holds no range
 * of its own: an inner OpcUANodeTagProperty at the value's location looks up the tag and its
 * scales at each call, and the value's node id is the stem of this node's. Reads and browses
 * therefore start by asking for the range and give nothing once it is gone. The static
 * AddReference serves the other direction, from the value to this node, and is called by the
 * value's own browse.
 */
#include "OpcUANodeTagEURange.h"

#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAExtensionObject.h"
#include "OpcUALocalizedText.h"
#include "OpcUANodeClass.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAReferenceDescription.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"

OpcUANodeTagEURange::OpcUANodeTagEURange(CDatabase& database, CClientAccessContext const& context,
                                         CTagPropertyLocation const& location)
    : m_Value(database, context, location)
{
}

// The numbers are thrown away; only whether the scales form a range counts. Scales of 0 and 100
// do, 50 and 50 do not, since high must be above low.
bool OpcUANodeTagEURange::Exists()
{
    double low = 0.0;
    double high = 0.0;
    return m_Value.OpcUAGetEngineeringRange(low, high);
}

bool OpcUANodeTagEURange::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    // Fetched ahead of the switch for every attribute, so a node whose range has gone fails as a
    // whole; AttributeValue then sends these same two numbers.
    OpcUATypeRange range;
    if (!m_Value.OpcUAGetEngineeringRange(range.m_Low, range.m_High))
        return false;
    switch (attributeId) {
    case AttributeNodeId: {
        OpcUAVariant valueId;
        if (!m_Value.OpcUAReadAttribute(AttributeNodeId, valueId))
            return false;
        value.SetNodeId(OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace,
                                    valueId.GetNodeId().GetStringOrBytes() + "." + kNodeName));
        return true;
    }
    case AttributeNodeClass:
        value.SetInt32(NodeClassVariable);
        return true;
    case AttributeBrowseName:
        // Namespace 0 although the node id is in namespace 1: the value's relative path step
        // matches this name only with index 0.
        value.SetQualifiedName(OpcUAQualifiedName(0, OpcUAString(kBrowseName)));
        return true;
    case AttributeDisplayName:
        value.SetLocalizedText(OpcUALocalizedText(OpcUAString(), OpcUAString(kBrowseName)));
        return true;
    case AttributeWriteMask:
    case AttributeUserWriteMask:
        value.SetUInt32(0);
        return true;
    case AttributeValue:
        value.SetExtensionObject(OpcUAExtensionObject(range));
        return true;
    case AttributeDataType:
        value.SetNodeId(OpcUANodeId(0, OpcUAStandardNodeId::Range));
        return true;
    case AttributeValueRank:
        // -1 means a scalar: the Range is one structure, not an array of two numbers.
        value.SetInt32(-1);
        return true;
    case AttributeAccessLevel:
    case AttributeUserAccessLevel:
        value.SetByte(AccessCurrentRead);
        return true;
    case AttributeHistorizing:
        value.SetBoolean(false);
        return true;
    default:
        return false;
    }
}

void OpcUANodeTagEURange::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                          OpcUABrowseResult& result)
{
    if (!Exists())
        return;
    if (referenceTypeId == OpcUAStandardNodeId::HasTypeDefinition && description.MatchesReferenceDirection(true)
        && description.IncludesNodeClass(NodeClassVariableType)) {
        result.AddInformationModelReference(OpcUAStandardNodeId::PropertyType, OpcUAStandardNodeId::HasTypeDefinition,
                                            true, "PropertyType", NodeClassVariableType, 0);
        return;
    }
    if (referenceTypeId != OpcUAStandardNodeId::HasProperty || !description.MatchesReferenceDirection(false)
        || !description.IncludesNodeClass(NodeClassVariable))
        return;
    OpcUAVariant valueId;
    OpcUAVariant valueName;
    // Each read looks the tag up again, so the reference is added only when both succeed.
    if (m_Value.OpcUAReadAttribute(AttributeNodeId, valueId) && m_Value.OpcUAReadAttribute(AttributeBrowseName, valueName))
        result.AddTagDatabaseReference(valueId.GetNodeId().GetStringOrBytes(), OpcUAStandardNodeId::HasProperty, false,
                                       valueName.GetQualifiedName().GetName().GetString(), NodeClassVariable);
}

// Does not test for a range itself: the caller must have found one, as
// OpcUANodeTagProperty::OpcUABrowseNode does, or the reference would lead to a node that fails its
// reads.
void OpcUANodeTagEURange::AddReference(std::string const& valueNodeName, OpcUABrowseResult& result)
{
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, OpcUAStandardNodeId::HasProperty);
    reference.m_IsForward = true;
    reference.m_NodeId = OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace, valueNodeName + "." + kNodeName);
    reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(kBrowseName));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString(), OpcUAString(kBrowseName));
    reference.m_NodeClass = NodeClassVariable;
    reference.m_TypeDefinition = OpcUANodeId(0, OpcUAStandardNodeId::PropertyType);
    result.AddReferenceDescription(std::move(reference));
}

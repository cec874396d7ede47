#pragma once

// The EURange property of a tag's value variable: the tag's MinScale to
// MaxScale as a Range, the span a percent deadband on the value is measured
// against. It exists while the value has that range (see
// OpcUANodeTagProperty::OpcUAGetEngineeringRange); its node id is the
// value's followed by ".<EURange>".
//
// Attributes: NodeId, NodeClass (Variable), BrowseName (0:EURange),
// DisplayName, WriteMask and UserWriteMask (0), Value (a Range), DataType
// (Range), ValueRank (scalar), AccessLevel and UserAccessLevel (read only),
// Historizing (false). References: HasTypeDefinition to PropertyType and
// inverse HasProperty to the value.
#include "ZVTagDatabaseExport.h"

#include "OpcUANodeTagProperty.h"

#include <string>

class OpcUABrowseResult;

class TAG_DATABASE_API OpcUANodeTagEURange : public OpcUANodeInterface {
public:
    // The last element of the node id, and the browse name (namespace 0).
    static constexpr char const* kNodeName = "<EURange>";
    static constexpr char const* kBrowseName = "EURange";

    // location is that of the tag's value, as for its OpcUANodeTagProperty.
    OpcUANodeTagEURange(CDatabase& database, CClientAccessContext const& context,
                        CTagPropertyLocation const& location);

    // The value still has a range.
    bool Exists();
    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;
    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;

    // The forward HasProperty reference of the value (node id text
    // valueNodeName) to its EURange.
    static void AddReference(std::string const& valueNodeName, OpcUABrowseResult& result);

private:
    OpcUANodeTagProperty m_Value;
};

#include "OpcUANodeInterface.h"

#include "OpcUAStatusCodes.h"

OpcUANodeInterface::~OpcUANodeInterface() = default;

bool OpcUANodeInterface::OpcUAReadAttribute(int, OpcUAVariant&) { return false; }

bool OpcUANodeInterface::OpcUAGetSourceTimestamp(CZVTimestamp&) { return false; }

bool OpcUANodeInterface::OpcUAReadAttributeAndSourceTimestamp(int attributeId, OpcUAVariant& value,
                                                              CZVTimestamp* source, bool& sourceFound)
{
    sourceFound = false;
    if (!OpcUAReadAttribute(attributeId, value))
        return false;
    if (source != nullptr)
        sourceFound = OpcUAGetSourceTimestamp(*source);
    return true;
}

uint32_t OpcUANodeInterface::OpcUAWriteAttribute(int, OpcUAString const&, OpcUADataValue const&,
                                                 CTagRequestCallback*, TagRequestCallbackArg const&)
{
    return OpcUAStatusCode::Bad_NotWritable;
}

CHistoricDataTable* OpcUANodeInterface::OpcUAGetHstoricDataTable() { return nullptr; }

void OpcUANodeInterface::OpcUABrowseNode(OpcUABrowseDescription const&, uint32_t, OpcUABrowseResult&) {}

bool OpcUANodeInterface::OpcUAFindNodeFromRelativePathElement(uint32_t, bool, OpcUAQualifiedName const&,
                                                              OpcUANodeId&)
{
    return false;
}

/*
 * Supplies what a node does for the operations it does not override. Only the combined read has
 * logic: it calls the two separate virtual reads, so a node that overrides those gets a working
 * combined read as well.
 */
#include "OpcUANodeInterface.h"

#include "OpcUAStatusCodes.h"

OpcUANodeInterface::~OpcUANodeInterface() = default;

bool OpcUANodeInterface::OpcUAReadAttribute(int, OpcUAVariant&) { return false; }

bool OpcUANodeInterface::OpcUAGetSourceTimestamp(CZVTimestamp&) { return false; }

bool OpcUANodeInterface::OpcUAReadAttributeAndSourceTimestamp(int attributeId, OpcUAVariant& value,
                                                              CZVTimestamp* source, bool& sourceFound,
                                                              uint32_t& status)
{
    // Set before the read, so both outputs are defined even when false is returned. status is Good
    // then too, so callers must test the return value first.
    sourceFound = false;
    status = OpcUAStatusCode::Good;
    if (!OpcUAReadAttribute(attributeId, value))
        return false;
    // A missing timestamp shows only in sourceFound; the read itself still succeeds.
    if (source != nullptr)
        sourceFound = OpcUAGetSourceTimestamp(*source);
    return true;
}

bool OpcUANodeInterface::OpcUAGetEngineeringRange(double&, double&) { return false; }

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

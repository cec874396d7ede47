#pragma once

// A node of an OPC UA address space as the services see it. A namespace
// makes one for a node id (OpcUANamespace::OpcUAFindNode); the caller uses
// it while it holds the namespace's lock and then deletes it.
//
// Every operation of this base answers "not supported": no attribute, no
// source timestamp, not writable, no history, no references, no children.
// Nodes override what they offer.
#include "OpcUaStackExport.h"

#include <cstdint>

class CHistoricDataTable;
class CTagRequestCallback;
class CZVTimestamp;
class OpcUADataValue;
class OpcUANodeId;
class OpcUAQualifiedName;
class OpcUAString;
class OpcUAVariant;
class OpcUABrowseResult;
struct OpcUABrowseDescription;
struct TagRequestCallbackArg;

class OPCUA_STACK_API OpcUANodeInterface {
public:
    // The attribute ids of the standard.
    enum AttributeId : int {
        AttributeNodeId = 1,
        AttributeNodeClass = 2,
        AttributeBrowseName = 3,
        AttributeDisplayName = 4,
        AttributeDescription = 5,
        AttributeWriteMask = 6,
        AttributeUserWriteMask = 7,
        AttributeIsAbstract = 8,
        AttributeSymmetric = 9,
        AttributeInverseName = 10,
        AttributeContainsNoLoops = 11,
        AttributeEventNotifier = 12,
        AttributeValue = 13,
        AttributeDataType = 14,
        AttributeValueRank = 15,
        AttributeArrayDimensions = 16,
        AttributeAccessLevel = 17,
        AttributeUserAccessLevel = 18,
        AttributeMinimumSamplingInterval = 19,
        AttributeHistorizing = 20,
    };
    // The bits of AccessLevel and UserAccessLevel.
    enum AccessLevel : uint8_t {
        AccessCurrentRead = 0x01,
        AccessCurrentWrite = 0x02,
        AccessHistoryRead = 0x04,
    };

    virtual ~OpcUANodeInterface();

    // The attribute's value; false when the node does not support it.
    virtual bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value);
    // The source time of the node's value; false when it has none.
    virtual bool OpcUAGetSourceTimestamp(CZVTimestamp& timestamp);
    // One read of an attribute with the source time of the node's value:
    // OpcUAReadAttribute, then (when source is not null and the read
    // succeeded) OpcUAGetSourceTimestamp into source, its answer in
    // sourceFound. status is the status code of what was read: Good here; a
    // node whose values have a quality (a tag's) gives the quality's status
    // code for its Value. A node that finds its data again on every call
    // overrides this to find it once for all three.
    virtual bool OpcUAReadAttributeAndSourceTimestamp(int attributeId, OpcUAVariant& value, CZVTimestamp* source,
                                                      bool& sourceFound, uint32_t& status);
    // The engineering range of the node's Value (the span its values
    // usually take, which a percent deadband is measured against); false
    // when the node has none, as here.
    virtual bool OpcUAGetEngineeringRange(double& low, double& high);
    // Writes the attribute: a status code. Good_CompletesAsynchronously
    // means the callback receives the write's end, exactly once; with any
    // other status it is not called.
    virtual uint32_t OpcUAWriteAttribute(int attributeId, OpcUAString const& indexRange, OpcUADataValue const& value,
                                         CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    // The history table of the node's value with a reference for the caller
    // (which releases it), or null when the value keeps no history.
    virtual CHistoricDataTable* OpcUAGetHstoricDataTable();
    // Adds to result the node's references of that reference type (its
    // numeric id) that the description asks for.
    virtual void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                 OpcUABrowseResult& result);
    // The target of one element of a relative path from this node: a
    // reference of that type in that direction to a node of that browse
    // name. False when there is none.
    virtual bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                      OpcUAQualifiedName const& target, OpcUANodeId& found);
};

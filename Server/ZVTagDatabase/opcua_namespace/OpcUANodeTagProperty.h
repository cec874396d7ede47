#pragma once

// The OPC UA variable of one configuration or data field of a tag, for one
// client. The tag is looked up by its id on every call: once it is gone, or
// holds another layout under that id (its type replaced), reads fail,
// writes are refused and browses add nothing.
//
// Attributes: NodeId, NodeClass (Variable), BrowseName and DisplayName (the
// field's name), WriteMask and UserWriteMask (0), Value, DataType (by the
// field's type), ValueRank (scalar), AccessLevel, UserAccessLevel and
// Historizing. References: HasTypeDefinition to BaseDataVariableType,
// inverse HasProperty to the tag or pseudo-folder that holds the field and,
// for a value with an engineering range, HasProperty to its EURange
// (OpcUANodeTagEURange).
//
// Only the tag's value (the canonical field of its data layout, when the
// tag type has a write command) is writable: a write runs the tag's write
// command with the value and completes through the callback.
#include "ZVTagDatabaseExport.h"

#include "ClientAccessContext.h"
#include "OpcUANodeInterface.h"
#include "TagPropertyLocation.h"

#include <string>

class CDatabase;
class CDatabaseTag;
class CValue;
class OpcUATagWriteRouter;

class TAG_DATABASE_API OpcUANodeTagProperty : public OpcUANodeInterface {
public:
    // location is a configuration field (kinds 1 and 2) or a data field
    // (kind 3).
    // Value writes go to the router first, when there is one. tag, when
    // given, is the location's tag as the id index held it at the
    // database's tag generation tagGeneration: the node takes it from there
    // while the generation stays (no tag has entered or left the index), and
    // looks it up by its id again once it moved on.
    OpcUANodeTagProperty(CDatabase& database, CClientAccessContext const& context,
                         CTagPropertyLocation const& location, OpcUATagWriteRouter* router = nullptr,
                         CDatabaseTag const* tag = nullptr, uint64_t tagGeneration = 0);

    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;
    // A configuration field: the current time. A data field: the time of
    // the tag's data block (the configuration's time for an empty block).
    bool OpcUAGetSourceTimestamp(CZVTimestamp& timestamp) override;
    // Finds the tag once for the attribute, the source time and the status:
    // the tag's value reads with the status code of its quality (a bad one
    // with no value).
    bool OpcUAReadAttributeAndSourceTimestamp(int attributeId, OpcUAVariant& value, CZVTimestamp* source,
                                              bool& sourceFound, uint32_t& status) override;
    // The tag's value: the tag's MinScale to MaxScale, when it has them (an
    // analog tag).
    bool OpcUAGetEngineeringRange(double& low, double& high) override;
    // Checked in this order: an attribute other than Value, a field that is
    // not writable, a tag that is gone or a field that is not the tag's
    // value: Bad_NotWritable; an index
    // range that does not parse: Bad_IndexRangeInvalid, any other index
    // range: Bad_IndexRangeNoData; a status, a timestamp or picoseconds in
    // the data value: Bad_WriteNotSupported; an array, a value of another
    // kind than the field's (text into a number, a number into text) or one
    // that is no logic value: Bad_TypeMismatch; a client without the Write right in the tag's zone:
    // Bad_UserAccessDenied. Otherwise the write command is queued and
    // Good_CompletesAsynchronously returned.
    uint32_t OpcUAWriteAttribute(int attributeId, OpcUAString const& indexRange, OpcUADataValue const& value,
                                 CTagRequestCallback* callback, TagRequestCallbackArg const& argument) override;
    // The tag's history table for its value field, else null.
    CHistoricDataTable* OpcUAGetHstoricDataTable() override;
    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    // HasProperty forward to 0:EURange, for a value with an engineering
    // range.
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                              OpcUAQualifiedName const& target, OpcUANodeId& found) override;

private:
    CDatabaseTag const* FindTag() const;
    // The node id text, by the way the field was named.
    std::string GetNodeName(CDatabaseTag const& tag) const;
    bool ReadValue(CDatabaseTag const& tag, CValue& value) const;
    bool ReadAttribute(CDatabaseTag const& tag, int attributeId, OpcUAVariant& value) const;
    void GetSourceTimestamp(CDatabaseTag const& tag, CZVTimestamp& timestamp) const;
    // A data field that is the tag's value: the one the tag's quality is of.
    bool IsTagValue() const;
    // The field is the tag's value and the tag keeps a history of it.
    // The field whose values the tag's history holds: the tag's value (its
    // canonical field), or the completed sample of a time-series tag.
    bool IsHistoryField(CDatabaseTag const& tag) const;
    // The history field of a tag that keeps history (its table may not
    // exist yet: a data point makes it with its first value).
    bool IsHistoricallyStored(CDatabaseTag const& tag) const;
    uint8_t GetAccessLevel(CDatabaseTag const& tag, bool forClient) const;
    // Runs the tag's write command with the value for the client (or has the
    // router pass it on); its completion goes to the callback.
    void PostWriteCommand(CDatabaseTag const& tag, std::string const& command, CValue const& value,
                          CTagRequestCallback* callback, TagRequestCallbackArg const& argument);

    CDatabase& m_Database;
    CClientAccessContext m_Context;
    CTagPropertyLocation m_Location;
    OpcUATagWriteRouter* m_pWriteRouter;
    CDatabaseTag const* m_pTag;
    uint64_t m_TagGeneration;
};

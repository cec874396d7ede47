/*
 * Answers OPC UA browse, path, read and write requests on nodes that the namespaces produce on
 * demand. Each operation finds the namespace by the index in the node id, locks it, has it make a
 * node object, works on that object and deletes it before the lock goes. FoundNode ties these
 * steps to a scope, and NamespaceHold stretches one lock over consecutive nodes. A browse with
 * more to give packs its position and its request into the continuation point, so nothing is
 * remembered here between calls.
 */
#include "OpcUAAddressSpace.h"

#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAByteString.h"
#include "OpcUADataValue.h"
#include "OpcUAInformationModel.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUANumericRange.h"
#include "OpcUAServer.h"
#include "OpcUAService.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ZVTimestamp.h"

#include <climits>
#include <memory>

namespace Status = OpcUAAddressSpaceStatus;

namespace {

// Bounds the ids accepted for writing; reading leaves the upper limit to the node.
constexpr uint32_t kLastAttributeId = 27;
// Two 32-bit numbers, the next offset and the maximum: 4 + 4 bytes.
constexpr uint32_t kContinuationPointHeaderSize = 8;

// The reference type a request names: null means References; otherwise the
// numeric value, whatever its namespace index.
OpcUAInfoModelNodeReferenceType const* FindReferenceTypeOf(OpcUANodeId const& id)
{
    if (id == OpcUANodeId())
        return OpcUAInformationModel::FindReferenceType(OpcUAStandardNodeId::References);
    // Checked before the cast below, where an id such as 4294967295 would turn into -1.
    if (id.GetIdentifierType() != OpcUANodeId::IdentifierNumeric || id.GetNumericId() > INT_MAX)
        return nullptr;
    return OpcUAInformationModel::FindReferenceType(static_cast<int>(id.GetNumericId()));
}

} // namespace

// The node of an id found under its namespace's lock; the node is deleted
// (and a hold of its own given back) when this goes.
class OpcUAAddressSpace::FoundNode {
public:
    // Under a hold of its own.
    FoundNode(OpcUAAddressSpace const& space, OpcUANodeId const& id)
        : m_Namespace(space.m_Lookup(id.GetNamespaceIndex())), m_bLocked(m_Namespace != nullptr)
    {
        // The lock comes before the search and stays until the destructor, so the node is used
        // entirely under it.
        if (m_bLocked)
            m_Namespace->OpcUALockNamespace();
        Find(space, id);
    }
    // Under hold, moved on to the node's namespace first; the hold outlives
    // the node.
    FoundNode(OpcUAAddressSpace const& space, OpcUANodeId const& id, NamespaceHold& hold)
        : m_Namespace(space.m_Lookup(id.GetNamespaceIndex())), m_bLocked(false)
    {
        // Moving the hold may unlock the namespace it was on, so a node found earlier under the
        // same hold must be gone by now.
        hold.HoldFor(m_Namespace);
        Find(space, id);
    }
    ~FoundNode()
    {
        // Done by hand because members are destroyed after this body, which would delete the node
        // with the namespace already unlocked.
        m_Node.reset();
        if (m_bLocked)
            m_Namespace->OpcUAUnlockNamespace();
    }
    FoundNode(FoundNode const&) = delete;
    FoundNode& operator=(FoundNode const&) = delete;

    OpcUANodeInterface* Get() const { return m_Node.get(); }

private:
    void Find(OpcUAAddressSpace const& space, OpcUANodeId const& id)
    {
        // An unknown namespace and an unknown node both leave the pointer null, so callers need
        // just one check.
        if (m_Namespace != nullptr)
            m_Node.reset(m_Namespace->OpcUAFindNode(space.m_Context, id));
    }

    // Must stay declared before m_bLocked, whose initialiser in the first constructor reads it.
    OpcUANamespace* m_Namespace;
    bool m_bLocked;
    std::unique_ptr<OpcUANodeInterface> m_Node;
};

void OpcUAAddressSpace::NamespaceHold::HoldFor(OpcUANamespace* ns)
{
    // Counting the nodes bounds how long other threads wait for a namespace. With a limit of 3,
    // the first node locks, the second and third raise the count to 3, and the fourth unlocks and
    // locks again. A null namespace is counted the same way but locks nothing.
    if (ns == m_Namespace && m_Nodes < kNodesPerHold) {
        ++m_Nodes;
        return;
    }
    // The old namespace is unlocked before the new one is locked, so a hold never has two locks at
    // once and the order of the nodes cannot cause a deadlock between holds.
    Release();
    m_Namespace = ns;
    m_Nodes = 1;
    if (m_Namespace != nullptr)
        m_Namespace->OpcUALockNamespace();
}

void OpcUAAddressSpace::NamespaceHold::Release()
{
    if (m_Namespace != nullptr)
        m_Namespace->OpcUAUnlockNamespace();
    // Makes a repeated Release do nothing.
    m_Namespace = nullptr;
}

OpcUAAddressSpace::OpcUAAddressSpace(NamespaceLookup lookup, CClientAccessContext const& context)
    : m_Lookup(std::move(lookup)), m_Context(context)
{
}

OpcUAAddressSpace::NamespaceLookup OpcUAAddressSpace::NamespacesOf(OpcUAServer const* server)
{
    // Captures the bare pointer: the server must outlive every address space that uses this
    // lookup.
    return [server](uint16_t index) { return server->FindNamespace(index); };
}

void OpcUAAddressSpace::BrowseNode(OpcUABrowseDescription const& description, uint32_t maxReferences,
                                   uint32_t firstOffset, bool continuing, OpcUABrowseResult& result) const
{
    result.SetFilter(description.m_NodeClassMask, description.m_ResultMask, maxReferences, firstOffset);
    OpcUAInfoModelNodeReferenceType const* type = FindReferenceTypeOf(description.m_ReferenceTypeId);
    // A first browse reports a bad reference type or direction ahead of an unknown node. A
    // continued one looks for the node first, and a missing node gets a different status, since
    // the node id then comes out of a continuation point.
    if (!continuing) {
        if (type == nullptr) {
            result.SetStatusCode(Status::Bad_ReferenceTypeIdInvalid);
            return;
        }
        if (description.m_BrowseDirection > 3) {
            result.SetStatusCode(Status::Bad_BrowseDirectionInvalid);
            return;
        }
    }
    FoundNode const node(*this, description.m_NodeId);
    if (node.Get() == nullptr) {
        result.SetStatusCode(continuing ? Status::Bad_NodeIdInvalid : Status::Bad_NodeIdUnknown);
        return;
    }
    if (type == nullptr) {
        result.SetStatusCode(Status::Bad_ReferenceTypeIdInvalid);
        return;
    }
    // A null reference type asks for references of every type, which only
    // the subtypes of the abstract References give.
    if (description.m_ReferenceTypeId == OpcUANodeId() && !description.m_IncludeSubtypes) {
        OpcUABrowseDescription everyType = description;
        everyType.m_IncludeSubtypes = true;
        OpcUAInformationModel::BrowseReferences(type, everyType, node.Get(), result);
    } else {
        OpcUAInformationModel::BrowseReferences(type, description, node.Get(), result);
    }
    // With a first offset of 100 and a maximum of 50, the next browse starts at 150. The
    // description is saved as the client sent it, not as the everyType copy; the next round works
    // out the subtypes again.
    if (result.GetMoreReferencesAvailable())
        result.SetContinuationPoint(
            SaveContinuationPoint(result.GetFirstReferenceOffset() + result.GetMaxReferences(),
                                  result.GetMaxReferences(), description));
}

OpcUAByteString OpcUAAddressSpace::SaveContinuationPoint(uint32_t nextOffset, uint32_t maxReferences,
                                                         OpcUABrowseDescription const& description)
{
    // The order written here, offset, maximum, description, is the one LoadContinuationPoint
    // reads; change both together.
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    out << nextOffset << maxReferences;
    description.SaveUAItem(out);
    // The array is handed over to the caller, and its length is known to the buffer alone, so out
    // must still be there when the bytes are copied.
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    return OpcUAByteString(std::vector<uint8_t>(bytes.get(), bytes.get() + out.GetTotalDataSize()));
}

bool OpcUAAddressSpace::LoadContinuationPoint(OpcUAByteString const& point, OpcUABrowseDescription& description,
                                              unsigned& offset, unsigned& maxReferences)
{
    std::vector<uint8_t> const& bytes = point.GetBytes();
    // Too short for the two leading numbers, so there is nothing to decode.
    if (point.IsNull() || bytes.size() < kContinuationPointHeaderSize)
        return false;
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, bytes.data(), static_cast<unsigned>(bytes.size()));
    try {
        uint32_t next = 0;
        uint32_t maximum = 0;
        in >> next >> maximum;
        // Everything is decoded into locals first. A point that ends too early returns false and
        // leaves the caller's description, offset and maximum untouched.
        OpcUABrowseDescription loaded;
        loaded.LoadUAItem(in);
        description = std::move(loaded);
        offset = next;
        maxReferences = maximum;
        return true;
    } catch (CBinaryInput::EOFException const&) {
        return false;
    }
}

bool OpcUAAddressSpace::DoesNodeExist(OpcUANodeId const& id) const
{
    // The lock is given back on return, so the answer may be out of date by the time the caller
    // acts on it; FindPathElement looks its node up again.
    FoundNode const node(*this, id);
    return node.Get() != nullptr;
}

uint32_t OpcUAAddressSpace::FindPathElement(OpcUANodeId const& from, OpcUATypeRelativePathElement const& element,
                                            OpcUANodeId& to) const
{
    if (element.m_TargetName.GetName().IsNullOrEmpty())
        return Status::Bad_BrowseNameInvalid;
    OpcUAInfoModelNodeReferenceType const* type = FindReferenceTypeOf(element.m_ReferenceTypeId);
    if (type == nullptr)
        return Status::Bad_NoMatch;
    // Locks the namespace of this one node. What leaves the function is an id, not a node, so a
    // path may cross namespaces without holding two locks.
    FoundNode const node(*this, from);
    if (node.Get() == nullptr)
        return Status::Bad_NodeIdUnknown;
    if (!OpcUAInformationModel::FindNodeFromRelativePathElement(type, element, node.Get(), to))
        return Status::Bad_NoMatch;
    return Status::Good;
}

void OpcUAAddressSpace::TranslateBrowsePath(OpcUATypeBrowsePath const& path, OpcUATypeBrowsePathResult& result) const
{
    if (path.m_RelativePath.m_Elements.empty()) {
        result.m_StatusCode = Status::Bad_NothingToDo;
        return;
    }
    // Checked ahead of the loop so that an unknown start is reported as such, even when the first
    // element has an empty name, which FindPathElement would refuse first.
    if (!DoesNodeExist(path.m_StartingNode)) {
        result.m_StatusCode = Status::Bad_NodeIdUnknown;
        return;
    }
    OpcUANodeId current = path.m_StartingNode;
    // Each element starts from the node the previous one led to: for two elements, start to A,
    // then A to B, and B becomes the target. The first element that fails ends the walk with its
    // status and no target.
    for (OpcUATypeRelativePathElement const& element : path.m_RelativePath.m_Elements) {
        OpcUANodeId next;
        uint32_t const status = FindPathElement(current, element, next);
        if (status != Status::Good) {
            result.m_StatusCode = status;
            return;
        }
        current = std::move(next);
    }
    OpcUATypeBrowsePathTarget target;
    target.m_TargetId.m_NodeId = std::move(current);
    // In OPC UA the highest 32-bit value means that the whole path was followed.
    target.m_RemainingPathIndex = 0xFFFFFFFF;
    result.m_StatusCode = Status::Good;
    result.m_Targets.push_back(std::move(target));
}

void OpcUAAddressSpace::ReadAttribute(OpcUATypeReadValueId const& item, uint32_t timestampsToReturn, int64_t now,
                                      OpcUADataValue& result) const
{
    FoundNode const node(*this, item.m_NodeId);
    ReadAttributeOf(node, item, timestampsToReturn, now, result);
}

void OpcUAAddressSpace::ReadAttributes(std::vector<OpcUATypeReadValueId> const& items, uint32_t timestampsToReturn,
                                       int64_t now, std::vector<OpcUADataValue>& results) const
{
    // Consecutive nodes of one namespace are read under one hold of its lock
    // instead of a hold each: nothing but the reads themselves happens under
    // it, so it guards no more than the holds of single nodes did.
    results.resize(items.size());
    NamespaceHold hold;
    for (size_t i = 0; i < items.size(); ++i) {
        // The node goes at the end of each pass while hold lives on outside the loop, so the node
        // is deleted before the hold can move to another namespace.
        FoundNode const node(*this, items[i].m_NodeId, hold);
        ReadAttributeOf(node, items[i], timestampsToReturn, now, results[i]);
    }
}

void OpcUAAddressSpace::ReadAttributeOf(FoundNode const& node, OpcUATypeReadValueId const& item,
                                        uint32_t timestampsToReturn, int64_t now, OpcUADataValue& result)
{
    // The checks run from the general to the particular: node, encoding, attribute, the node's own
    // status, index range. The first that fails decides the status.
    if (node.Get() == nullptr) {
        result.SetStatus(Status::Bad_NodeIdUnknown);
        return;
    }
    if (!OpcUAService::IsDataEncodingNullOrDefaultBinary(item.m_DataEncoding)) {
        result.SetStatus(Status::Bad_DataEncodingInvalid);
        return;
    }
    // The value, its source time and its status (a tag's quality) in one
    // read of the node.
    OpcUAVariant value;
    bool const isValue = item.m_AttributeId == OpcUANodeInterface::AttributeValue;
    // A source time is asked for with the Value attribute alone; for other attributes the node
    // gets a null pointer.
    bool const source = isValue && (timestampsToReturn == TimestampsSource || timestampsToReturn == TimestampsBoth);
    CZVTimestamp sourceTime;
    bool sourceFound = false;
    uint32_t status = Status::Good;
    // The range test comes first, so the cast to int cannot yield a negative attribute id.
    if (item.m_AttributeId > INT_MAX
        || !node.Get()->OpcUAReadAttributeAndSourceTimestamp(static_cast<int>(item.m_AttributeId), value,
                                                             source ? &sourceTime : nullptr, sourceFound, status)) {
        result.SetStatus(Status::Bad_AttributeIdInvalid);
        return;
    }
    // A bad status is returned without the value but still gets its timestamps. A value that
    // SetDataValue refuses ends the read here, without timestamps. A status that is neither bad
    // nor Good goes out together with the value.
    if (OpcUAStatusCode::OpcUAStatusIsBad(status))
        result.SetStatus(status);
    else if (!SetDataValue(std::move(value), item.m_IndexRange, result))
        return;
    else if (status != Status::Good)
        result.SetStatus(status);
    if (sourceFound)
        result.SetSourceTimestamp(sourceTime.GetValue());
    if (timestampsToReturn == TimestampsServer || timestampsToReturn == TimestampsBoth)
        result.SetServerTimestamp(now);
}

bool OpcUAAddressSpace::SetDataValue(OpcUAVariant&& value, OpcUAString const& indexRange, OpcUADataValue& result)
{
    OpcUANumericRange range;
    // The range is parsed before the value is touched, so malformed text gets its own status and
    // the result receives no value.
    if (range.ParseNumericRange(indexRange) != Status::Good) {
        result.SetStatus(Status::Bad_IndexRangeInvalid);
        return false;
    }
    return result.SetValue(value, range) == Status::Good;
}

uint32_t OpcUAAddressSpace::WriteAttribute(OpcUATypeWriteValue const& item, CTagRequestCallback* callback,
                                           TagRequestCallbackArg const& argument) const
{
    FoundNode const node(*this, item.m_NodeId);
    return WriteAttributeOf(node, item, callback, argument);
}

uint32_t OpcUAAddressSpace::WriteAttribute(OpcUATypeWriteValue const& item, CTagRequestCallback* callback,
                                           TagRequestCallbackArg const& argument, NamespaceHold& hold) const
{
    // The namespace stays locked after the return, until the hold moves on or is released, so a
    // caller can write several nodes under one lock.
    FoundNode const node(*this, item.m_NodeId, hold);
    return WriteAttributeOf(node, item, callback, argument);
}

uint32_t OpcUAAddressSpace::WriteAttributeOf(FoundNode const& node, OpcUATypeWriteValue const& item,
                                             CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
{
    if (node.Get() == nullptr)
        return Status::Bad_NodeIdUnknown;
    // Ids 1 to 27 pass, 0 and 28 do not; the bound also makes the cast below lossless.
    if (item.m_AttributeId == 0 || item.m_AttributeId > kLastAttributeId)
        return Status::Bad_AttributeIdInvalid;
    // The node's own status is returned unchanged. The call is made with the namespace still
    // locked, so whatever the node does at once happens under that lock.
    return node.Get()->OpcUAWriteAttribute(static_cast<int>(item.m_AttributeId), item.m_IndexRange, item.m_Value,
                                           callback, argument);
}

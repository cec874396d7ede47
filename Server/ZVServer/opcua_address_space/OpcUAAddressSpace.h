#pragma once

// What the view, read and write services do with one node, over the
// server's namespaces as one client sees them. Each operation finds the
// node's namespace, locks it, finds the node with the client's access
// context, uses the node, deletes it and unlocks, so no lock is held from
// one node to the next.
//
// A browse continuation point holds all a BrowseNext needs, so the server
// keeps no browse state: the offset of the next reference (unsigned 32-bit),
// the maximum number of references per node (unsigned 32-bit), then the
// browse description in the binary encoding.
#include "ZVServerExport.h"

#include "ClientAccessContext.h"

#include <cstdint>
#include <functional>
#include <vector>

class CTagRequestCallback;
class OpcUABrowseResult;
class OpcUAByteString;
class OpcUADataValue;
class OpcUANamespace;
class OpcUANodeId;
class OpcUANodeInterface;
class OpcUAServer;
class OpcUAQualifiedName;
class OpcUAString;
class OpcUAVariant;
struct OpcUABrowseDescription;
struct OpcUATypeBrowsePath;
struct OpcUATypeBrowsePathResult;
struct OpcUATypeReadValueId;
struct OpcUATypeRelativePathElement;
struct OpcUATypeWriteValue;
struct TagRequestCallbackArg;

class SERVER_API OpcUAAddressSpace {
public:
    // The namespace of an index, or null.
    using NamespaceLookup = std::function<OpcUANamespace*(uint16_t)>;

    // The values of timestampsToReturn.
    enum TimestampsToReturn : uint32_t { TimestampsSource = 0, TimestampsServer = 1, TimestampsBoth = 2, TimestampsNeither = 3 };

    // One hold of a namespace's lock over a run of operations on nodes of
    // that namespace, instead of a hold per node. Nothing but the
    // operations themselves happens under it, so it guards no more than the
    // holds of single nodes did. A node of another namespace, or
    // kNodesPerHold nodes in a row, give the hold back first (a writer
    // waiting for the configuration gets in between); so does the end.
    class SERVER_API NamespaceHold {
    public:
        static constexpr unsigned kNodesPerHold = 256;

        NamespaceHold() = default;
        NamespaceHold(NamespaceHold const&) = delete;
        NamespaceHold& operator=(NamespaceHold const&) = delete;
        ~NamespaceHold() { Release(); }

        // Holds ns (null: none) for the next node.
        void HoldFor(OpcUANamespace* ns);
        void Release();

    private:
        OpcUANamespace* m_Namespace = nullptr;
        unsigned m_Nodes = 0;
    };

    OpcUAAddressSpace(NamespaceLookup lookup, CClientAccessContext const& context);
    // The namespaces of the OPC UA server.
    static NamespaceLookup NamespacesOf(OpcUAServer const* server);

    // Browses one node into result: the filter from the description, the
    // maximum and the offset; when references remain, a continuation point.
    // A Browse (continuing false) checks the reference type and the
    // direction first and reports an unknown node as Bad_NodeIdUnknown; a
    // BrowseNext (continuing true) reports it as Bad_NodeIdInvalid.
    void BrowseNode(OpcUABrowseDescription const& description, uint32_t maxReferences, uint32_t firstOffset,
                    bool continuing, OpcUABrowseResult& result) const;
    static OpcUAByteString SaveContinuationPoint(uint32_t nextOffset, uint32_t maxReferences,
                                                 OpcUABrowseDescription const& description);
    // False for a null point, one shorter than 8 bytes or one whose
    // description does not decode.
    static bool LoadContinuationPoint(OpcUAByteString const& point, OpcUABrowseDescription& description,
                                      unsigned& offset, unsigned& maxReferences);

    bool DoesNodeExist(OpcUANodeId const& id) const;
    // One element of a relative path: a status, and on Good the target.
    uint32_t FindPathElement(OpcUANodeId const& from, OpcUATypeRelativePathElement const& element,
                             OpcUANodeId& to) const;
    void TranslateBrowsePath(OpcUATypeBrowsePath const& path, OpcUATypeBrowsePathResult& result) const;

    // Reads one attribute into result; now is the server timestamp.
    void ReadAttribute(OpcUATypeReadValueId const& item, uint32_t timestampsToReturn, int64_t now,
                       OpcUADataValue& result) const;
    // Reads every item into results (resized to match), in order; a run of
    // nodes of one namespace shares one hold of its lock.
    void ReadAttributes(std::vector<OpcUATypeReadValueId> const& items, uint32_t timestampsToReturn, int64_t now,
                        std::vector<OpcUADataValue>& results) const;
    // The value through the index range; false (with the status set on
    // result) when the range does not parse or selects nothing.
    static bool SetDataValue(OpcUAVariant&& value, OpcUAString const& indexRange, OpcUADataValue& result);

    // Writes one attribute: the node's answer, or the status that stopped
    // the write before the node saw it.
    uint32_t WriteAttribute(OpcUATypeWriteValue const& item, CTagRequestCallback* callback,
                            TagRequestCallbackArg const& argument) const;
    // The same under a hold shared with the next operations.
    uint32_t WriteAttribute(OpcUATypeWriteValue const& item, CTagRequestCallback* callback,
                            TagRequestCallbackArg const& argument, NamespaceHold& hold) const;

private:
    class FoundNode;

    static void ReadAttributeOf(FoundNode const& node, OpcUATypeReadValueId const& item, uint32_t timestampsToReturn,
                                int64_t now, OpcUADataValue& result);
    static uint32_t WriteAttributeOf(FoundNode const& node, OpcUATypeWriteValue const& item,
                                     CTagRequestCallback* callback, TagRequestCallbackArg const& argument);

    NamespaceLookup m_Lookup;
    CClientAccessContext const& m_Context;
};

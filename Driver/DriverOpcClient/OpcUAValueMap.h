#pragma once

// The last value of each OPC UA node that data-point tags read, one entry
// per node whatever the number of tags reading it, with the state of its
// read: 0 to be read, 1 read requested, 3 read completed. A poll reads every
// entry in state 0 in one Read request; marking values stale returns the
// completed ones to 0, so that a node whose read is still in flight is not
// asked for twice.
//
// The entries sit side by side in one array (a freed place takes the next
// new node) and are found by node through an index: a poll goes through
// every entry three times (stale mark, request, answer), which over a tree
// of thousands of nodes cost more than the Read's encoding and decoding.
//
// Not locked itself: the connection guards it with its data-source lock.
#include "OpcUADataValue.h"
#include "OpcUAMessage.h"
#include "OpcUANodeId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CBaseTagDataPoint;
class DataAddress;

class OpcUAValueMap {
public:
    enum ReadState : uint32_t { ReadToDo = 0, ReadRequested = 1, ReadCompleted = 3 };
    // The attribute polled and written: Value.
    static constexpr uint32_t AttributeValue = 13;

    struct DataValue {
        OpcUADataValue m_Value;
        std::vector<CBaseTagDataPoint*> m_Tags;
        uint32_t m_ReadState = ReadToDo;
    };

    // The node id of an OPC UA address; null for any other address.
    static OpcUANodeId const* GetNodeId(DataAddress const* address);

    // Adds the tag to its node's entry, made when new. False (nothing done)
    // when the address is not a node id.
    bool AddIODataPointTag(CBaseTagDataPoint* tag, DataAddress const* address);
    // Takes the tag out of its node's entry; the entry goes with its last
    // tag.
    void RemoveIODataPointTag(CBaseTagDataPoint* tag, DataAddress const* address);

    // One Read (source timestamps) of the Value of every entry in state 0,
    // in the order of the entries, which go to state 1; null when there is
    // none. The message handed back by RecycleReadMessage is used again when
    // there is one, its node list rewritten in place (the node ids only where
    // entries came or went since it was made), and its response is decoded
    // into the one before.
    std::unique_ptr<OpcUAMessageRead> GetNewUAReadMessageRequest();
    // Keeps a completed Read this map made for the next one: a poll of
    // thousands of nodes then neither allocates nor faults in its node list
    // and its results again every time. Other messages are dropped.
    void RecycleReadMessage(std::unique_ptr<OpcUAMessageRead> message);
    // Completed reads (3) are to be read again (0).
    void MarkAllValuesStale();
    // The answer to a Read: for each node of the request that still has an
    // entry, the value at the same position of a good response (moved out of
    // the response), or on failure a value of status failureStatus; state 1
    // goes to 3, any other to 0 (the node was removed and added again while
    // read).
    void ProcessCompletedRead(OpcUAReadRequest const& request, OpcUAReadResponse* response, bool success,
                              uint32_t failureStatus);
    // A write the server accepted: the written value becomes the node's.
    void UpdateValueFromWriteValue(OpcUATypeWriteValue const& written);

    // Valid until the next entry is added.
    DataValue const* Find(OpcUANodeId const& node) const;
    // The nodes whose entries the tag reads.
    std::vector<OpcUANodeId> GetNodesOfTag(CBaseTagDataPoint const* tag) const;
    size_t GetSize() const { return m_Index.size(); }

private:
    struct Slot {
        OpcUANodeId m_Node;
        DataValue m_Data;
        bool m_bUsed = false;
    };

    DataValue* FindEntry(OpcUANodeId const& node);

    std::vector<Slot> m_Slots;
    std::vector<uint32_t> m_FreeSlots;
    std::map<OpcUANodeId, uint32_t> m_Index;
    // Counts entries made and removed: a slot keeps its node while it stays
    // the same.
    uint64_t m_Generation = 0;

    // The last Read made (its message and request, only compared with: it
    // may be gone), the slot of each node of its list and the generation
    // then: while no entry came or went, its list still names those slots'
    // nodes, and the answers to it go to them by position.
    OpcUAMessageRead const* m_pListedRead = nullptr;
    OpcUAReadRequest const* m_pListedRequest = nullptr;
    std::vector<uint32_t> m_ListedSlots;
    uint64_t m_ListedGeneration = 0;

    std::unique_ptr<OpcUAMessageRead> m_pSpareRead;
};

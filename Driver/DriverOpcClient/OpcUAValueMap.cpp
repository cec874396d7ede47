#include "OpcUAValueMap.h"

#include "DataAddressOpcUANodeId.h"
#include "OpcUAStatusCodes.h"

#include <algorithm>
#include <utility>

OpcUANodeId const* OpcUAValueMap::GetNodeId(DataAddress const* address)
{
    auto const* node = dynamic_cast<DataAddressOpcUANodeId const*>(address);
    return node == nullptr ? nullptr : &node->GetNodeId();
}

bool OpcUAValueMap::AddIODataPointTag(CBaseTagDataPoint* tag, DataAddress const* address)
{
    OpcUANodeId const* node = GetNodeId(address);
    if (node == nullptr)
        return false;
    auto [found, added] = m_Index.try_emplace(*node, 0u);
    if (added) {
        uint32_t index = 0;
        if (m_FreeSlots.empty()) {
            index = static_cast<uint32_t>(m_Slots.size());
            m_Slots.emplace_back();
        } else {
            index = m_FreeSlots.back();
            m_FreeSlots.pop_back();
        }
        Slot& slot = m_Slots[index];
        slot.m_Node = *node;
        slot.m_bUsed = true;
        found->second = index;
        ++m_Generation;
    }
    std::vector<CBaseTagDataPoint*>& tags = m_Slots[found->second].m_Data.m_Tags;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
    return true;
}

void OpcUAValueMap::RemoveIODataPointTag(CBaseTagDataPoint* tag, DataAddress const* address)
{
    OpcUANodeId const* node = GetNodeId(address);
    if (node == nullptr)
        return;
    auto const found = m_Index.find(*node);
    if (found == m_Index.end())
        return;
    Slot& slot = m_Slots[found->second];
    std::vector<CBaseTagDataPoint*>& tags = slot.m_Data.m_Tags;
    tags.erase(std::remove(tags.begin(), tags.end(), tag), tags.end());
    if (!tags.empty())
        return;
    slot.m_Data = DataValue();
    slot.m_Node = OpcUANodeId();
    slot.m_bUsed = false;
    m_FreeSlots.push_back(found->second);
    m_Index.erase(found);
    ++m_Generation;
}

std::unique_ptr<OpcUAMessageRead> OpcUAValueMap::GetNewUAReadMessageRequest()
{
    std::unique_ptr<OpcUAMessageRead> message = std::move(m_pSpareRead);
    if (!message) {
        message = std::make_unique<OpcUAMessageRead>();
        message->SetReuseResponse(true);
        message->Req().m_TimestampsToReturn = 0; // Source
    }
    // Room for every node at once: grown by doubling, the list of a read of
    // thousands of nodes would be allocated, copied and faulted in several
    // times over. The entries of a list used before are overwritten in
    // place; where the last Read made named the same slot at the same
    // position and no entry came or went since, the node id there is the
    // slot's already.
    OpcUAArray<OpcUATypeReadValueId>& nodes = message->Req().m_NodesToRead;
    nodes.reserve(m_Index.size());
    size_t const known =
        message.get() == m_pListedRead && m_ListedGeneration == m_Generation ? std::min(m_ListedSlots.size(), nodes.size())
                                                                             : 0;
    m_ListedSlots.resize(m_Index.size());
    size_t used = 0;
    for (uint32_t index = 0; index < m_Slots.size(); ++index) {
        Slot& slot = m_Slots[index];
        if (!slot.m_bUsed || slot.m_Data.m_ReadState != ReadToDo)
            continue;
        slot.m_Data.m_ReadState = ReadRequested;
        if (used < known && m_ListedSlots[used] == index) {
            ++used;
            continue;
        }
        if (used == nodes.size())
            nodes.emplace_back();
        OpcUATypeReadValueId& read = nodes[used];
        read.m_NodeId = slot.m_Node;
        read.m_AttributeId = AttributeValue;
        m_ListedSlots[used++] = index;
    }
    nodes.resize(used);
    m_ListedSlots.resize(used);
    m_pListedRead = message.get();
    m_pListedRequest = &message->Req();
    m_ListedGeneration = m_Generation;
    if (nodes.empty()) {
        m_pSpareRead = std::move(message);
        return nullptr;
    }
    return message;
}

void OpcUAValueMap::RecycleReadMessage(std::unique_ptr<OpcUAMessageRead> message)
{
    if (!message || !message->IsReuseResponse())
        return;
    message->DropResponse();
    m_pSpareRead = std::move(message);
}

void OpcUAValueMap::MarkAllValuesStale()
{
    for (Slot& slot : m_Slots)
        if (slot.m_Data.m_ReadState == ReadCompleted)
            slot.m_Data.m_ReadState = ReadToDo;
}

void OpcUAValueMap::ProcessCompletedRead(OpcUAReadRequest const& request, OpcUAReadResponse* response, bool success,
                                         uint32_t failureStatus)
{
    size_t const count = request.m_NodesToRead.size();
    // The answer to the last Read made, no entry having come or gone since:
    // its nodes are those of the slots it was made from.
    bool const listed = &request == m_pListedRequest && m_ListedGeneration == m_Generation &&
                        m_ListedSlots.size() == count;
    // Otherwise each node is looked for in the next slot whose read is
    // requested after the one before (a request lists its nodes in slot
    // order), and searched for only when not there.
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        Slot* slot = nullptr;
        if (listed) {
            slot = &m_Slots[m_ListedSlots[i]];
        } else {
            OpcUANodeId const& node = request.m_NodesToRead[i].m_NodeId;
            while (next < m_Slots.size() && (!m_Slots[next].m_bUsed || m_Slots[next].m_Data.m_ReadState != ReadRequested))
                ++next;
            size_t index = next;
            if (index >= m_Slots.size() || !(m_Slots[index].m_Node == node)) {
                auto const found = m_Index.find(node);
                if (found == m_Index.end())
                    continue;
                index = found->second;
            }
            next = std::max(next, index + 1);
            slot = &m_Slots[index];
        }
        DataValue& entry = slot->m_Data;
        if (success && response != nullptr && i < response->m_Results.size()) {
            entry.m_Value = std::move(response->m_Results[i]);
        } else {
            // The last value stays, marked with why it was not read again
            // (a response short of results is no answer for the rest).
            uint32_t status = success ? OpcUAStatusCode::Bad_UnknownResponse : failureStatus;
            if ((status & 0xC0000000u) == 0)
                status = OpcUAStatusCode::Bad_CommunicationError;
            entry.m_Value.SetStatus(status);
        }
        entry.m_ReadState = entry.m_ReadState == ReadRequested ? ReadCompleted : ReadToDo;
    }
}

void OpcUAValueMap::UpdateValueFromWriteValue(OpcUATypeWriteValue const& written)
{
    if (DataValue* entry = FindEntry(written.m_NodeId))
        entry->m_Value = written.m_Value;
}

OpcUAValueMap::DataValue* OpcUAValueMap::FindEntry(OpcUANodeId const& node)
{
    auto const found = m_Index.find(node);
    return found == m_Index.end() ? nullptr : &m_Slots[found->second].m_Data;
}

OpcUAValueMap::DataValue const* OpcUAValueMap::Find(OpcUANodeId const& node) const
{
    auto const found = m_Index.find(node);
    return found == m_Index.end() ? nullptr : &m_Slots[found->second].m_Data;
}

std::vector<OpcUANodeId> OpcUAValueMap::GetNodesOfTag(CBaseTagDataPoint const* tag) const
{
    std::vector<OpcUANodeId> nodes;
    for (Slot const& slot : m_Slots) {
        std::vector<CBaseTagDataPoint*> const& tags = slot.m_Data.m_Tags;
        if (slot.m_bUsed && std::find(tags.begin(), tags.end(), tag) != tags.end())
            nodes.push_back(slot.m_Node);
    }
    return nodes;
}

#include "OpcUAValueMap.h"

#include "DataAddressOpcUANodeId.h"
#include "OpcUAStatusCodes.h"

#include <algorithm>
#include <iterator>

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
    DataValue& entry = m_Entries[*node];
    if (std::find(entry.m_Tags.begin(), entry.m_Tags.end(), tag) == entry.m_Tags.end())
        entry.m_Tags.push_back(tag);
    return true;
}

void OpcUAValueMap::RemoveIODataPointTag(CBaseTagDataPoint* tag, DataAddress const* address)
{
    OpcUANodeId const* node = GetNodeId(address);
    if (node == nullptr)
        return;
    auto const found = m_Entries.find(*node);
    if (found == m_Entries.end())
        return;
    std::vector<CBaseTagDataPoint*>& tags = found->second.m_Tags;
    tags.erase(std::remove(tags.begin(), tags.end(), tag), tags.end());
    if (tags.empty())
        m_Entries.erase(found);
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
    // place, their node ids keeping the room of their texts.
    OpcUAArray<OpcUATypeReadValueId>& nodes = message->Req().m_NodesToRead;
    nodes.reserve(m_Entries.size());
    size_t used = 0;
    for (auto& [node, entry] : m_Entries) {
        if (entry.m_ReadState != ReadToDo)
            continue;
        if (used == nodes.size())
            nodes.emplace_back();
        OpcUATypeReadValueId& read = nodes[used++];
        read.m_NodeId = node;
        read.m_AttributeId = AttributeValue;
        entry.m_ReadState = ReadRequested;
    }
    nodes.resize(used);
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
    for (auto& [node, entry] : m_Entries)
        if (entry.m_ReadState == ReadCompleted)
            entry.m_ReadState = ReadToDo;
}

void OpcUAValueMap::ProcessCompletedRead(OpcUAReadRequest const& request, OpcUAReadResponse const* response,
                                         bool success, uint32_t failureStatus)
{
    size_t const count = request.m_NodesToRead.size();
    // The request lists its nodes in map order: each is looked for just
    // after the one before, and searched for only when not there (the map
    // changed while the read was in flight).
    auto next = m_Entries.begin();
    for (size_t i = 0; i < count; ++i) {
        OpcUANodeId const& node = request.m_NodesToRead[i].m_NodeId;
        auto found = next != m_Entries.end() && next->first == node ? next : m_Entries.find(node);
        if (found == m_Entries.end())
            continue;
        next = std::next(found);
        DataValue& entry = found->second;
        if (success && response != nullptr && i < response->m_Results.size()) {
            entry.m_Value = response->m_Results[i];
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
    auto const found = m_Entries.find(written.m_NodeId);
    if (found == m_Entries.end())
        return;
    found->second.m_Value = written.m_Value;
}

OpcUAValueMap::DataValue const* OpcUAValueMap::Find(OpcUANodeId const& node) const
{
    auto const found = m_Entries.find(node);
    return found == m_Entries.end() ? nullptr : &found->second;
}

// The value map: one entry per node whatever the number of tags reading it,
// the read states a poll, a stale mark and a read's answer move it through,
// and what a write leaves.
#include "DataAddressOpcUANodeId.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAValueMap.h"
#include "TextInputZVString.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

std::unique_ptr<DataAddressOpcUANodeId> Address(std::string text)
{
    auto address = std::make_unique<DataAddressOpcUANodeId>();
    TextInputZVString in(text, "IOItemName");
    EXPECT_TRUE(address->ParseAddress(in)) << text;
    return address;
}

// Tags are only kept by address here: any distinct pointers do.
OpcUAVariant Int32(int32_t v)
{
    OpcUAVariant variant;
    variant.SetInt32(v);
    return variant;
}

CBaseTagDataPoint* Tag(uintptr_t n)
{
    return reinterpret_cast<CBaseTagDataPoint*>(n * 16);
}

std::vector<std::string> ReadNodes(OpcUAMessageRead const* read)
{
    std::vector<std::string> nodes;
    if (read == nullptr)
        return nodes;
    for (OpcUATypeReadValueId const& id : read->Req().m_NodesToRead) {
        EXPECT_EQ(id.m_AttributeId, 13u);
        nodes.push_back(id.m_NodeId.GetStringOrBytes());
    }
    return nodes;
}

TEST(OpcClientValueMap, TagsOfOneNodeShareOneEntryAndOneRead)
{
    OpcUAValueMap map;
    auto const a = Address("ns=2;s=A");
    auto const b = Address("ns=2;s=B");
    EXPECT_TRUE(map.AddIODataPointTag(Tag(1), a.get()));
    EXPECT_TRUE(map.AddIODataPointTag(Tag(2), a.get()));
    EXPECT_TRUE(map.AddIODataPointTag(Tag(3), b.get()));
    EXPECT_FALSE(map.AddIODataPointTag(Tag(4), nullptr)) << "a tag without a node id address";
    EXPECT_EQ(map.GetSize(), 2u);

    std::unique_ptr<OpcUAMessageRead> const read = map.GetNewUAReadMessageRequest();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ReadNodes(read.get()), (std::vector<std::string> {"A", "B"}));
    EXPECT_EQ(read->Req().m_TimestampsToReturn, 0) << "source timestamps";
    EXPECT_EQ(map.GetNewUAReadMessageRequest(), nullptr) << "both reads are in flight";

    map.RemoveIODataPointTag(Tag(1), a.get());
    ASSERT_NE(map.Find(a->GetNodeId()), nullptr) << "the other tag still reads A";
    map.RemoveIODataPointTag(Tag(2), a.get());
    EXPECT_EQ(map.Find(a->GetNodeId()), nullptr);
}

// Marking stale re-reads completed nodes only; a node removed and added
// again while its read was in flight is read again by the next poll.
TEST(OpcClientValueMap, ReadStatesThroughPollsAndAnswers)
{
    OpcUAValueMap map;
    auto const a = Address("ns=2;s=A");
    auto const b = Address("ns=2;s=B");
    map.AddIODataPointTag(Tag(1), a.get());
    std::unique_ptr<OpcUAMessageRead> const first = map.GetNewUAReadMessageRequest();
    map.AddIODataPointTag(Tag(2), b.get());
    map.MarkAllValuesStale();
    std::unique_ptr<OpcUAMessageRead> const second = map.GetNewUAReadMessageRequest();
    EXPECT_EQ(ReadNodes(second.get()), (std::vector<std::string> {"B"})) << "A is still being read";

    OpcUAReadResponse response;
    OpcUADataValue value;
    value.SetValue(Int32(7));
    value.SetSourceTimestamp(133000000000000000LL);
    response.m_Results.push_back(value);
    map.ProcessCompletedRead(first->Req(), &response, true, 0);
    EXPECT_EQ(map.Find(a->GetNodeId())->m_ReadState, OpcUAValueMap::ReadCompleted);
    EXPECT_EQ(map.Find(a->GetNodeId())->m_Value.GetSourceTimestamp(), 133000000000000000LL);
    EXPECT_EQ(map.GetNewUAReadMessageRequest(), nullptr);
    map.MarkAllValuesStale();
    EXPECT_EQ(ReadNodes(map.GetNewUAReadMessageRequest().get()), (std::vector<std::string> {"A"}));

    // B goes and comes back while read: its answer does not count as a read
    // of the new entry.
    map.RemoveIODataPointTag(Tag(2), b.get());
    map.AddIODataPointTag(Tag(2), b.get());
    map.ProcessCompletedRead(second->Req(), &response, true, 0);
    EXPECT_EQ(map.Find(b->GetNodeId())->m_ReadState, OpcUAValueMap::ReadToDo);
}

// Each answer goes to the node at its position in the request, also when
// nodes were added between and removed from the read nodes while it was in
// flight.
TEST(OpcClientValueMap, AnswersFindTheirNodesAfterTheMapChanged)
{
    OpcUAValueMap map;
    std::vector<std::unique_ptr<DataAddressOpcUANodeId>> addresses;
    for (char const* name : {"ns=2;s=A", "ns=2;s=C", "ns=2;s=E", "ns=2;s=B", "ns=2;s=D"})
        addresses.push_back(Address(name));
    for (uintptr_t i = 0; i < 3; ++i)
        map.AddIODataPointTag(Tag(i + 1), addresses[i].get());
    std::unique_ptr<OpcUAMessageRead> const read = map.GetNewUAReadMessageRequest();
    ASSERT_EQ(ReadNodes(read.get()), (std::vector<std::string> {"A", "C", "E"}));
    map.AddIODataPointTag(Tag(4), addresses[3].get());
    map.AddIODataPointTag(Tag(5), addresses[4].get());
    map.RemoveIODataPointTag(Tag(2), addresses[1].get());

    OpcUAReadResponse response;
    for (int32_t v : {1, 3, 5}) {
        OpcUADataValue value;
        value.SetValue(Int32(v));
        response.m_Results.push_back(value);
    }
    map.ProcessCompletedRead(read->Req(), &response, true, 0);
    struct Row {
        char const* node;
        bool present;
        int32_t value;
        uint32_t state;
    };
    Row const rows[] = {
        {"A", true, 1, OpcUAValueMap::ReadCompleted},
        {"B", true, 0, OpcUAValueMap::ReadToDo},
        {"C", false, 0, 0},
        {"D", true, 0, OpcUAValueMap::ReadToDo},
        {"E", true, 5, OpcUAValueMap::ReadCompleted},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.node);
        OpcUAValueMap::DataValue const* entry = map.Find(OpcUANodeId(2, std::string(row.node)));
        ASSERT_EQ(entry != nullptr, row.present);
        if (!row.present)
            continue;
        EXPECT_EQ(entry->m_ReadState, row.state);
        EXPECT_EQ(entry->m_Value.Has(OpcUADataValue::MaskValue), row.value != 0);
        if (row.value != 0)
            EXPECT_EQ(entry->m_Value.GetValue().GetSigned(), row.value);
    }
}

// A failed read keeps the last value and marks it with why; a response
// short of results marks the nodes it left out.
TEST(OpcClientValueMap, FailedReadsMarkTheValues)
{
    struct Row {
        char const* name;
        bool success;
        bool withResponse;
        uint32_t failure;
        uint32_t status;
    };
    Row const rows[] = {
        {"a device error", false, false, 0x80340000, 0x80340000},
        {"a lost link (no status)", false, false, 0, OpcUAStatusCode::Bad_CommunicationError},
        {"a response without results", true, true, 0, OpcUAStatusCode::Bad_UnknownResponse},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        OpcUAValueMap map;
        auto const a = Address("i=2258");
        map.AddIODataPointTag(Tag(1), a.get());
        std::unique_ptr<OpcUAMessageRead> read = map.GetNewUAReadMessageRequest();
        OpcUAReadResponse good;
        OpcUADataValue value;
        value.SetValue(Int32(5));
        good.m_Results.push_back(value);
        map.ProcessCompletedRead(read->Req(), &good, true, 0);
        map.MarkAllValuesStale();
        read = map.GetNewUAReadMessageRequest();
        OpcUAReadResponse empty;
        map.ProcessCompletedRead(read->Req(), row.withResponse ? &empty : nullptr, row.success, row.failure);
        OpcUAValueMap::DataValue const* entry = map.Find(a->GetNodeId());
        EXPECT_EQ(entry->m_Value.GetStatus(), row.status);
        EXPECT_EQ(entry->m_Value.GetValue().GetSigned(), 5);
        EXPECT_EQ(entry->m_ReadState, OpcUAValueMap::ReadCompleted);
    }
}

// A Read handed back is sent again: its node list is rewritten for what is
// to be read now (longer, shorter, other nodes), and it shows no response
// until the next one is decoded.
TEST(OpcClientValueMap, ARecycledReadListsTheNodesOfTheNextPoll)
{
    OpcUAValueMap map;
    std::vector<std::unique_ptr<DataAddressOpcUANodeId>> addresses;
    for (char const* name : {"ns=2;s=A", "ns=2;s=B", "ns=2;s=C"})
        addresses.push_back(Address(name));
    map.AddIODataPointTag(Tag(1), addresses[0].get());
    map.AddIODataPointTag(Tag(2), addresses[1].get());

    std::unique_ptr<OpcUAMessageRead> read = map.GetNewUAReadMessageRequest();
    ASSERT_TRUE(read->IsReuseResponse());
    OpcUAMessageRead const* const sent = read.get();
    // An answer decoded into it.
    OpcUAReadResponse answer;
    answer.m_Results.resize(2);
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, OpcUAReadResponse::UABinaryEncoding).SaveUAItem(out);
    answer.SaveUAItem(out);
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    unsigned const size = out.GetTotalDataSize();
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, bytes.get(), size);
    ASSERT_EQ(read->LoadEncodedMessageObjectResponse(in), 0u);
    ASSERT_NE(read->Resp(), nullptr);

    struct Step {
        char const* name;
        int add;    // address index to add, -1 none
        int remove; // address index to remove, -1 none
        std::vector<std::string> nodes;
    };
    Step const steps[] = {
        {"one more node", 2, -1, {"A", "B", "C"}},
        {"one node less", -1, 0, {"B", "C"}},
        {"the same nodes", -1, -1, {"B", "C"}},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        map.ProcessCompletedRead(read->Req(), nullptr, false, 0x80340000);
        map.RecycleReadMessage(std::move(read));
        if (step.add >= 0)
            map.AddIODataPointTag(Tag(10 + step.add), addresses[step.add].get());
        if (step.remove >= 0)
            map.RemoveIODataPointTag(Tag(1), addresses[step.remove].get());
        map.MarkAllValuesStale();
        read = map.GetNewUAReadMessageRequest();
        ASSERT_EQ(read.get(), sent) << "the same message again";
        EXPECT_EQ(ReadNodes(read.get()), step.nodes);
        EXPECT_EQ(read->Resp(), nullptr) << "no answer yet";
        EXPECT_EQ(read->Req().m_TimestampsToReturn, 0);
    }

    // Nothing to read: no message, and the one kept is used by the next poll.
    map.ProcessCompletedRead(read->Req(), nullptr, false, 0x80340000);
    map.RecycleReadMessage(std::move(read));
    map.RemoveIODataPointTag(Tag(2), addresses[1].get());
    map.RemoveIODataPointTag(Tag(12), addresses[2].get());
    EXPECT_EQ(map.GetNewUAReadMessageRequest(), nullptr);
    map.AddIODataPointTag(Tag(1), addresses[0].get());
    read = map.GetNewUAReadMessageRequest();
    EXPECT_EQ(read.get(), sent);
    EXPECT_EQ(ReadNodes(read.get()), (std::vector<std::string> {"A"}));
}

// A Read sent again keeps the node ids of the entries it named before and
// its answers go to them by position, as long as no entry came or went;
// otherwise its list is written anew (a new node may sit in a freed place)
// and each answer goes to the node it names.
TEST(OpcClientValueMap, ARecycledReadAnswersEachNodeAfterEntriesCameAndWent)
{
    OpcUAValueMap map;
    std::map<uint32_t, std::unique_ptr<DataAddressOpcUANodeId>> addresses;
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u})
        addresses[n] = Address("ns=2;i=" + std::to_string(n));
    for (uint32_t n : {1u, 2u, 3u})
        map.AddIODataPointTag(Tag(n), addresses[n].get());

    struct Step {
        char const* name;
        std::vector<uint32_t> removed;
        std::vector<uint32_t> added;
        std::vector<uint32_t> nodes; // the Read's list, in order
    };
    Step const steps[] = {
        {"the first poll", {}, {}, {1, 2, 3}},
        {"nothing changed", {}, {}, {1, 2, 3}},
        {"a node gone, a new one in its place", {2}, {4}, {1, 4, 3}},
        {"a node gone and back", {1}, {1}, {1, 4, 3}},
        {"one more node", {}, {5}, {1, 4, 3, 5}},
        {"nothing changed again", {}, {}, {1, 4, 3, 5}},
        {"the first node gone", {1}, {}, {4, 3, 5}},
    };
    std::unique_ptr<OpcUAMessageRead> read;
    int32_t round = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        ++round;
        for (uint32_t n : step.removed)
            map.RemoveIODataPointTag(Tag(n), addresses[n].get());
        for (uint32_t n : step.added)
            map.AddIODataPointTag(Tag(n), addresses[n].get());
        map.MarkAllValuesStale();
        read = map.GetNewUAReadMessageRequest();
        ASSERT_NE(read, nullptr);
        std::vector<uint32_t> listed;
        for (OpcUATypeReadValueId const& id : read->Req().m_NodesToRead) {
            EXPECT_EQ(id.m_AttributeId, 13u);
            listed.push_back(id.m_NodeId.GetNumericId());
        }
        EXPECT_EQ(listed, step.nodes);

        // Each node's answer is its number and the round.
        OpcUAReadResponse response;
        for (uint32_t n : listed) {
            OpcUADataValue value;
            value.SetValue(Int32(static_cast<int32_t>(n) * 100 + round));
            response.m_Results.push_back(value);
        }
        map.ProcessCompletedRead(read->Req(), &response, true, 0);
        for (uint32_t n : step.nodes) {
            OpcUAValueMap::DataValue const* entry = map.Find(addresses[n]->GetNodeId());
            ASSERT_NE(entry, nullptr) << n;
            EXPECT_EQ(entry->m_Value.GetValue().GetSigned(), static_cast<int32_t>(n) * 100 + round) << n;
            EXPECT_EQ(entry->m_ReadState, OpcUAValueMap::ReadCompleted) << n;
        }
        map.RecycleReadMessage(std::move(read));
    }
}

TEST(OpcClientValueMap, AWrittenValueBecomesTheNodesValue)
{
    OpcUAValueMap map;
    auto const a = Address("ns=1;i=1001");
    map.AddIODataPointTag(Tag(1), a.get());
    OpcUATypeWriteValue written;
    written.m_NodeId = a->GetNodeId();
    OpcUAVariant value;
    value.SetDouble(2.5);
    written.m_Value.SetValue(value);
    map.UpdateValueFromWriteValue(written);
    EXPECT_EQ(map.Find(a->GetNodeId())->m_Value.GetValue().GetDouble(), 2.5);
    written.m_NodeId = OpcUANodeId(1, 9999);
    map.UpdateValueFromWriteValue(written);
    EXPECT_EQ(map.GetSize(), 1u) << "a write of a node no tag reads adds nothing";
}

} // namespace ZV_TEST_FILE_ID

// The connection's topic table driven as a table of calls: adding and
// removing data tags, what each scan subscribes or unsubscribes, the
// outcomes coming back, received messages, disconnects, and what a tag
// reads at each point.
#include "DataAddressMQTTTopic.h"
#include "MQTTTopicTable.h"
#include "TextInputZVString.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// The read result of a topic waiting for its initial data.
constexpr int NoValueYet = MQTTTopicTable::ResultNoValueYet;

// Stand-ins for data tags: the table only keeps and hands back pointers.
CBaseTagDataPoint* TagNo(uintptr_t n)
{
    return reinterpret_cast<CBaseTagDataPoint*>(n * 16);
}

CZVTimestamp const Now = CZVTimestamp::UTCNow();

enum Op {
    Add,         // tag reads topic
    Remove,      // tag reads nothing
    Scan,        // connected scan: expect kind and topics (text: "S a,b" / "U a" / "-")
    ScanOffline, // a scan while disconnected starts nothing
    SubAck,      // the last change's SUBSCRIBE succeeded; text: the code of each topic ("0,128")
    SubFail,     // the last change's SUBSCRIBE failed
    UnsubAck,    // the last change's UNSUBSCRIBE succeeded
    Disconnect,  // the session ended
    Publish,     // a message on topic with text
    Read,        // a tag reading topic (with selector text) gets result and quality
};

struct Call {
    Op op;
    unsigned tag;
    std::string topic;
    std::string text;
    // Expectations after the call: the topic's state (-1: the topic is gone,
    // -2: not checked) and, for Read, result and quality.
    int state;
    int result;
    int quality;
};

struct Scenario {
    char const* name;
    unsigned int maximumTransmitSize;
    std::vector<Call> calls;
};

std::string Describe(MQTTTopicTable::Change const& change)
{
    if (change.m_Kind == MQTTTopicTable::ChangeKind::None)
        return "-";
    std::string text = change.m_Kind == MQTTTopicTable::ChangeKind::Subscribe ? "S " : "U ";
    for (size_t i = 0; i < change.m_Topics.size(); ++i)
        text += (i == 0 ? "" : ",") + change.m_Topics[i];
    return text;
}

std::vector<std::string> Split(std::string const& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t const comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

void RunScenario(Scenario const& scenario)
{
    MQTTTopicTable table(scenario.maximumTransmitSize);
    MQTTTopicTable::Change last;
    for (size_t i = 0; i < scenario.calls.size(); ++i) {
        Call const& call = scenario.calls[i];
        SCOPED_TRACE("call " + std::to_string(i) + " on '" + call.topic.substr(0, 40) + "'");
        switch (call.op) {
        case Add:
            table.AddNewTopic(TagNo(call.tag), call.topic, Now);
            break;
        case Remove:
            table.RemoveOldTopic(TagNo(call.tag));
            break;
        case Scan: {
            MQTTTopicTable::Change const change = table.ScanTopicMapForChanges(true);
            EXPECT_EQ(Describe(change), call.text);
            if (change.m_Kind != MQTTTopicTable::ChangeKind::None)
                last = change;
            break;
        }
        case ScanOffline:
            EXPECT_EQ(Describe(table.ScanTopicMapForChanges(false)), "-");
            break;
        case SubAck:
        case SubFail: {
            std::vector<std::pair<std::string, uint8_t>> codes;
            std::vector<std::string> const given = Split(call.text);
            for (size_t t = 0; t < last.m_Topics.size(); ++t)
                codes.emplace_back(last.m_Topics[t], t < given.size() ? std::stoi(given[t]) : 0);
            table.OnSubscribeComplete(last.m_Token, call.op == SubAck, codes, Now);
            break;
        }
        case UnsubAck:
            table.OnUnsubscribeComplete(last.m_Token, true, last.m_Topics);
            break;
        case Disconnect:
            table.ResetAfterDisconnect();
            break;
        case Publish: {
            std::vector<CBaseTagDataPoint*> tags;
            bool const matched = table.ProcessPublish(call.topic, call.text.data(), call.text.size(), Now, tags);
            EXPECT_EQ(matched, call.result != 0);
            break;
        }
        case Read: {
            DataAddressMQTTTopic address;
            std::string const text = call.topic + (call.text.empty() ? "" : "#" + call.text);
            TextInputZVString in(text, "Address");
            ASSERT_TRUE(address.ParseAddress(in)) << text;
            CValue value;
            IOQualityTimestampStatus status;
            EXPECT_EQ(table.ReadTopic(address.GetReadTopic(), address.GetReadSelector(), value, status), call.result);
            EXPECT_EQ(status.m_Quality, call.quality);
            break;
        }
        }
        if (call.state == -1)
            EXPECT_FALSE(table.Contains(call.topic));
        else if (call.state >= 0 && call.op != Read)
            EXPECT_EQ(table.GetState(call.topic), call.state);
    }
}

} // namespace

TEST(MQTTTopicTable, CallsMoveTopicsThroughTheirStates)
{
    std::string const tooLong(4090, 't');
    std::string const longest(4086, 'u');
    Scenario const scenarios[] = {
        {"subscribe, no message yet, then a message",
         4096,
         {
             {Add, 1, "plant/temp", "", 0, 0, 0},
             {ScanOffline, 0, "plant/temp", "", 0, 0, 0},
             {Scan, 0, "plant/temp", "S plant/temp", 2, 0, 0},
             {Scan, 0, "plant/temp", "-", 2, 0, 0}, // one change at a time
             {SubAck, 0, "plant/temp", "0", 3, 0, 0},
             {Read, 1, "plant/temp", "", -2, NoValueYet, 32},
             {Publish, 0, "plant/temp", "42", 4, 1, 0},
             {Read, 1, "plant/temp", "", -2, 0, 192},
             {Publish, 0, "plant/other", "1", -1, 0, 0}, // no exact match: dropped
         }},
        {"wildcards and topics too long are never subscribed",
         4096,
         {
             {Add, 1, "plant/+/temp", "", 1, 0, 0},
             {Add, 2, "plant/#", "", 1, 0, 0},
             {Add, 3, tooLong, "", 1, 0, 0},
             {Add, 4, longest, "", 0, 0, 0},
             {Scan, 0, longest, "S " + longest, 2, 0, 0},
             {Read, 3, tooLong, "", -2, 6, 4},
             {Remove, 3, tooLong, "", -1, 0, 0}, // unsubscribable topics go with their last tag
         }},
        {"a refused subscription",
         4096,
         {
             {Add, 1, "a", "", 0, 0, 0},
             {Add, 2, "b", "", 0, 0, 0},
             {Scan, 0, "a", "S a,b", 2, 0, 0},
             {SubAck, 0, "b", "0,128", 7, 0, 0},
             {Read, 2, "b", "", -2, 10, 4},
             {Read, 1, "a", "", -2, NoValueYet, 32},
         }},
        {"removed topics go in one UNSUBSCRIBE; one asked for again is subscribed again",
         4096,
         {
             {Add, 1, "a", "", 0, 0, 0},
             {Add, 2, "b", "", 0, 0, 0},
             {Add, 3, "c", "", 0, 0, 0},
             {Scan, 0, "a", "S a,b,c", 2, 0, 0},
             {SubAck, 0, "a", "", 3, 0, 0},
             {Remove, 1, "a", "", 3, 0, 0},
             {Remove, 2, "b", "", 3, 0, 0},
             {Scan, 0, "a", "U a,b", 5, 0, 0},
             {Add, 4, "b", "", 6, 0, 0},
             {UnsubAck, 0, "a", "", -1, 0, 0},
             {Read, 3, "b", "", -2, NoValueYet, 32},
             {Scan, 0, "b", "S b", 2, 0, 0},
         }},
        {"a failed SUBSCRIBE frees the table for the next scan",
         4096,
         {
             {Add, 1, "a", "", 0, 0, 0},
             {Scan, 0, "a", "S a", 2, 0, 0},
             {SubFail, 0, "a", "", 2, 0, 0},
             {Disconnect, 0, "a", "", 0, 0, 0},
             {Scan, 0, "a", "S a", 2, 0, 0},
         }},
        {"a disconnect sends every topic back to be subscribed",
         4096,
         {
             {Add, 1, "a", "", 0, 0, 0},
             {Add, 2, "b", "", 0, 0, 0},
             {Add, 3, "bad/+", "", 1, 0, 0},
             {Scan, 0, "a", "S a,b", 2, 0, 0},
             {SubAck, 0, "b", "0,128", 7, 0, 0},
             {Publish, 0, "a", "1", 4, 1, 0},
             {Disconnect, 0, "a", "", 0, 0, 0},
             {Read, 1, "a", "", -2, NoValueYet, 32}, // the last message is no longer current
             {Scan, 0, "b", "S a,b", 2, 0, 0},
             // An outcome of the change before the disconnect would change
             // nothing; this one is the new change's.
             {SubAck, 0, "a", "0,0", 3, 0, 0},
             {Read, 1, "a", "", -2, NoValueYet, 32}, // data is awaited again
             {ScanOffline, 0, "bad/+", "", 1, 0, 0}, // still never subscribed
         }},
        {"the payload is read through the address's selector",
         4096,
         {
             {Add, 1, "j", "", 0, 0, 0},
             {Scan, 0, "j", "S j", 2, 0, 0},
             {SubAck, 0, "j", "0", 3, 0, 0},
             {Publish, 0, "j", "{\"v\": 42}", 4, 1, 0},
             {Read, 1, "j", "JSONata(v)", -2, 0, 192},
             {Read, 1, "j", "Line(3)", -2, 27, 4},
             {Publish, 0, "j", "not json", 4, 1, 0},
             {Read, 1, "j", "JSONata(v)", -2, 26, 4},
             {Publish, 0, "j", "1\n2", 4, 1, 0},
             {Read, 1, "j", "Line(2)", -2, 0, 192},
             {Publish, 0, "j", "5", 4, 1, 0},
             {Read, 1, "j", "Line(2)", -2, 27, 4}, // the lines of the last payload only
         }},
    };
    for (Scenario const& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        RunScenario(scenario);
    }
}

TEST(MQTTTopicTable, OutcomeOfAChangeFromBeforeADisconnectChangesNothing)
{
    MQTTTopicTable table(4096);
    table.AddNewTopic(TagNo(1), "a", Now);
    MQTTTopicTable::Change const before = table.ScanTopicMapForChanges(true);
    table.ResetAfterDisconnect();
    MQTTTopicTable::Change const after = table.ScanTopicMapForChanges(true);
    ASSERT_NE(before.m_Token, after.m_Token);
    table.OnSubscribeComplete(before.m_Token, true, {{"a", 0}}, Now);
    EXPECT_EQ(table.GetState("a"), SubscribedTopic::SubscribeSent);
    EXPECT_TRUE(table.IsChangeInProgress());
    table.OnSubscribeComplete(after.m_Token, true, {{"a", 0}}, Now);
    EXPECT_EQ(table.GetState("a"), SubscribedTopic::SubscribedNoMessage);
    EXPECT_FALSE(table.IsChangeInProgress());
}

} // namespace ZV_TEST_FILE_ID

// The diagnostics namespace through the services of a running OPC UA
// server: which node ids name a session or subscription, what their nodes
// read and browse to, and the links to them from the Server object.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUANamespace.h"
#include "OpcUANamespaceDiagnostics.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServerHarness.h"
#include "OpcUASessionTestClient.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUASubscription.h"
#include "OpcUAVariant.h"
#include "SecuritySettingsAccessRights.h"

namespace ZV_TEST_FILE_ID {

using namespace zvsvrtest;
namespace Status = OpcUAAddressSpaceStatus;
using Node = OpcUANodeInterface;

// The tests find the diagnostics namespace at index 2, the same index the fixture passes to
// FindNamespace. The two must stay equal, or ids built here would name nodes of another namespace.
OpcUANodeId Diagnostics(std::string const& text)
{
    return OpcUANodeId(2, text);
}

// The attribute defaults to Value, so only the reads of a browse name pass one.
OpcUATypeReadValueId ReadOf(OpcUANodeId node, uint32_t attribute = Node::AttributeValue)
{
    OpcUATypeReadValueId item;
    item.m_NodeId = std::move(node);
    item.m_AttributeId = attribute;
    return item;
}

// The node class mask keeps its default here. A test that wants to narrow the result by class sets
// it on the returned description.
OpcUABrowseDescription Components(OpcUANodeId node)
{
    OpcUABrowseDescription description;
    description.m_NodeId = std::move(node);
    description.m_ReferenceTypeId = OpcUANodeId(0, OpcUAStandardNodeId::HasComponent);
    description.m_BrowseDirection = OpcUABrowseDescription::BrowseForward;
    return description;
}

// "<node id text> <browse name> <type definition>" of each reference.
std::vector<std::string> Targets(OpcUABrowseResult const& result)
{
    std::vector<std::string> targets;
    // The line ends in one more word than the id, name and type: V for node class 2, which is
    // Variable in OPC UA, and O for any other class. A session's diagnostics variable gives
    // "Session.1 SessionDiagnostics 2197 V".
    for (OpcUAReferenceDescription const& r : result.GetReferences())
        targets.push_back(r.m_NodeId.GetStringOrBytes() + " " + r.m_BrowseName.GetName().GetString() + " " +
                          std::to_string(r.m_TypeDefinition.GetNumericId()) + (r.m_NodeClass == 2 ? " V" : " O"));
    return targets;
}

// Gives null for an array, for a value that is not an extension object, and when GetBodyAs finds
// no T, so a test can assert on the pointer instead of failing inside a cast. The pointer is
// borrowed: keep the response it came from alive while using it, and do not free it.
template <class T>
T const* Body(OpcUAVariant const& value)
{
    if (value.GetType() != OpcUAVariant::TypeExtensionObject || value.IsArray())
        return nullptr;
    auto const* object = value.GetObject<OpcUAExtensionObject>();
    return object == nullptr ? nullptr : object->GetBodyAs<T>();
}

// GoogleTest builds a new fixture for each TEST_F, so each test has its own server and session
// numbers start again at 1. That is why the tests can write ids such as Session.1 as literals.
struct DiagnosticsNamespace : ::testing::Test {
    OpcUAServerHarness harness;
    CClientAccessContext context {"ua-tester", CSecuritySettingsAccessRights::Full};

    OpcUANamespace* Namespace() const { return harness.UAServer()->FindNamespace(2); }
    // Asks the namespace directly, without a client or a service call. The caller owns the node
    // that comes back, and null means that the id names nothing at that moment.
    std::unique_ptr<Node> Find(std::string const& text) const
    {
        return std::unique_ptr<Node>(Namespace()->OpcUAFindNode(context, Diagnostics(text)));
    }
};

TEST_F(DiagnosticsNamespace, NodesOfTheSessionsAndSubscriptions)
{
    // Has to run before a client is constructed: the same id resolves as soon as the first session
    // exists.
    EXPECT_EQ(Find("Session.1"), nullptr) << "before the first session";
    // Construction order fixes the numbers: client is session 1 and second is session 2.
    OpcUASessionTestClient client(harness.Port());
    OpcUASessionTestClient second(harness.Port());
    // The subscription goes to session 2 only, so that one Read can show both an empty and a
    // filled SubscriptionDiagnosticsArray.
    OpcUASubscription* subscription =
        harness.UAServer()->CreateSubscription(second.m_Token, 1000, 100000, 10, 0, true, 0);
    ASSERT_NE(subscription, nullptr);
    // The id is copied before Release gives up the test's reference; the pointer is not used after
    // that. The server still lists the subscription, as the reads below show.
    unsigned const subscriptionId = subscription->GetSubscriptionId();
    subscription->Release();
    std::string const subscriptionText = "Subscription." + std::to_string(subscriptionId);

    OpcUAReadRequest read;
    // The order is fixed by the checks below, which use result indexes: 0 to 4 are readable, 5 to
    // 14 must be unknown, and the four reads appended after the loop are 15 to 18. 4294967297 is
    // 2^32 + 1, which would become 1 if cut to 32 bits and so wrongly name the live session 1.
    for (char const* text : {"Session.1", "Session.1", "Session.1.0", "SessionObj.1.SubscriptionDiagnosticsArray",
                             "SessionObj.2.SubscriptionDiagnosticsArray", "Session.1.999", "Subscription.3x",
                             "Session.-1", "Session.+1", "Session.4294967297.0", "Session.4294967297",
                             "SessionObj.1.Other", "Session.", "Session.1.", "Subscription.99"})
        read.m_NodesToRead.push_back(ReadOf(Diagnostics(text)));
    read.m_NodesToRead.push_back(ReadOf(Diagnostics(subscriptionText + ".1")));
    read.m_NodesToRead.push_back(ReadOf(Diagnostics("SessionObj.1"), Node::AttributeBrowseName));
    read.m_NodesToRead.push_back(ReadOf(Diagnostics(subscriptionText), Node::AttributeBrowseName));
    read.m_NodesToRead.push_back(ReadOf(Diagnostics("Session.1.15"), Node::AttributeBrowseName));
    auto response = client.Call<OpcUAReadResponse>(read);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_Results.size(), 19u);
    auto const& results = response->m_Results;

    // The whole structure, twice: one Read request in between counts one.
    auto const* first = Body<OpcUATypeSessionDiagnostics>(results[0].GetValue());
    auto const* again = Body<OpcUATypeSessionDiagnostics>(results[1].GetValue());
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->m_SessionId, Diagnostics("SessionObj.1"));
    EXPECT_EQ(first->m_ClientDescription.m_ApplicationUri.GetString(), "urn:test:client");
    // Sends the identical request again, so the counter in its first result can be compared with
    // the one from the first response.
    auto response2 = client.Call<OpcUAReadResponse>(read);
    ASSERT_TRUE(response2);
    auto const* later = Body<OpcUATypeSessionDiagnostics>(response2->m_Results[0].GetValue());
    ASSERT_TRUE(later);
    // The counter rises by 1 although the request holds 19 items: requests are counted, not nodes
    // read.
    EXPECT_EQ(later->m_ReadCount.m_TotalCount, first->m_ReadCount.m_TotalCount + 1);

    // Member 0 is the session id, and its value is the node id of the session's object, not of the
    // Session.1 variable.
    EXPECT_EQ(results[2].GetValue().GetNodeId(), Diagnostics("SessionObj.1"));
    EXPECT_TRUE(results[3].GetValue().IsArray());
    EXPECT_TRUE(results[3].GetValue().GetArray().empty()) << "session 1 has no subscription";
    ASSERT_EQ(results[4].GetValue().GetArray().size(), 1u);
    auto const* own = Body<OpcUATypeSubscriptionDiagnostics>(results[4].GetValue().GetArray()[0]);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->m_SubscriptionId, subscriptionId);
    // Covers malformed numbers and texts as well as well-formed ids with nothing behind them, such
    // as member 999 or subscription 99. Both kinds give the same status.
    for (size_t i = 5; i <= 14; ++i)
        EXPECT_EQ(results[i].GetStatus(), Status::Bad_NodeIdUnknown) << read.m_NodesToRead[i].m_NodeId.GetStringOrBytes();
    EXPECT_EQ(results[15].GetValue().GetUnsigned(), subscriptionId) << "member 1, SubscriptionId";
    // A session object takes its browse name from the client's application URI, the one checked in
    // the structure above. Two sessions of the same client application therefore share a browse
    // name and differ only in node id.
    EXPECT_EQ(results[16].GetValue().GetQualifiedName().GetName().GetString(), "urn:test:client");
    EXPECT_EQ(results[17].GetValue().GetQualifiedName().GetName().GetString(),
              "Subscription " + std::to_string(subscriptionId));
    EXPECT_EQ(results[18].GetValue().GetQualifiedName().GetName().GetString(), "ReadCount");
}

TEST_F(DiagnosticsNamespace, BrowsingFromTheServerObjectAndTheSessionObject)
{
    OpcUASessionTestClient client(harness.Port());
    OpcUASessionTestClient second(harness.Port());
    // Here the subscription belongs to session 1, so the server-wide array and that session's own
    // array must list the same node.
    OpcUASubscription* subscription =
        harness.UAServer()->CreateSubscription(client.m_Token, 1000, 100000, 10, 0, true, 0);
    ASSERT_NE(subscription, nullptr);
    std::string const id = std::to_string(subscription->GetSubscriptionId());
    subscription->Release();

    OpcUABrowseRequest browse;
    // Both components of a session object are variables, so a mask for objects leaves nothing to
    // return.
    OpcUABrowseDescription objectsOnly = Components(Diagnostics("SessionObj.1"));
    objectsOnly.m_NodeClassMask = NodeClassObject;
    // Entry i is checked against cases[i] below, so the two lists must keep the same order and
    // length.
    browse.m_NodesToBrowse = {Components(OpcUANodeId(0, 3707)),        Components(OpcUANodeId(0, 3706)),
                              Components(OpcUANodeId(0, 2290)),        Components(Diagnostics("SessionObj.1")),
                              Components(Diagnostics("SessionObj.1.SubscriptionDiagnosticsArray")),
                              Components(Diagnostics("Session.1.3")), objectsOnly};
    auto response = client.Call<OpcUABrowseResponse>(browse);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_Results.size(), 7u);
    std::string const subscriptionRef = "Subscription." + id + " Subscription " + id + " 2172 V";
    struct Case {
        char const* what;
        std::vector<std::string> expected;
    } const cases[] = {
        {"SessionDiagnosticsArray", {"Session.1 SessionDiagnostics 2197 V", "Session.2 SessionDiagnostics 2197 V"}},
        {"SessionsDiagnosticsSummary", {"SessionObj.1 urn:test:client 2029 O", "SessionObj.2 urn:test:client 2029 O"}},
        {"SubscriptionDiagnosticsArray", {subscriptionRef}},
        {"session object",
         {"SessionObj.1.SubscriptionDiagnosticsArray SubscriptionDiagnosticsArray 2171 V",
          "Session.1 SessionDiagnostics 2197 V"}},
        {"the session's array", {subscriptionRef}},
        {"a member", {}},
        {"session object, objects only", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // An empty result is still Good: a member without children and a mask that filters
        // everything out are not errors.
        EXPECT_EQ(response->m_Results[i].GetStatusCode(), Status::Good);
        std::vector<std::string> targets = Targets(response->m_Results[i]);
        // Keeps just the last expected.size() targets: with five targets and two expected, the
        // first three are erased. The min keeps the iterator in range when fewer came back than
        // expected, so that the comparison below reports the difference.
        if (i < 3) // the compiled-in children of the Server object's nodes come first
            targets.erase(targets.begin(), targets.end() - std::min(targets.size(), cases[i].expected.size()));
        EXPECT_EQ(targets, cases[i].expected);
    }

    // The whole structure browses to its members in order, and a browse path
    // reaches one by name.
    std::unique_ptr<Node> session = Find("Session.2");
    ASSERT_NE(session, nullptr);
    OpcUABrowseResult members;
    // Called on the node itself, so the 43 members arrive in one result without the Browse service
    // in between.
    session->OpcUABrowseNode(Components(Diagnostics("Session.2")), OpcUAStandardNodeId::HasComponent, members);
    ASSERT_EQ(members.GetReferences().size(), 43u);
    EXPECT_EQ(members.GetReferences()[0].m_NodeId, Diagnostics("Session.2.0"));
    EXPECT_EQ(members.GetReferences()[0].m_BrowseName.GetName().GetString(), "SessionId");
    OpcUANodeId found;
    ASSERT_TRUE(session->OpcUAFindNodeFromRelativePathElement(OpcUAStandardNodeId::HasComponent, true,
                                                              OpcUAQualifiedName(0, OpcUAString("ReadCount")), found));
    EXPECT_EQ(found, Diagnostics("Session.2.15"));
    std::unique_ptr<Node> object = Find("SessionObj.2");
    ASSERT_NE(object, nullptr);
    // The path leads from the object to Session.2, the same node id that browsing the object
    // yields, not to an id that starts with SessionObj.2.
    ASSERT_TRUE(object->OpcUAFindNodeFromRelativePathElement(
        OpcUAStandardNodeId::HasComponent, true, OpcUAQualifiedName(0, OpcUAString("SessionDiagnostics")), found));
    EXPECT_EQ(found, Diagnostics("Session.2"));

    // Values below the Server object: one entry per session and per
    // subscription.
    OpcUAVariant sessions;
    OpcUAVariant subscriptions;
    harness.UAServer()->GetSessionDiagnosticsArrayValue(sessions);
    harness.UAServer()->GetSubscriptionDiagnosticArray(subscriptions);
    EXPECT_EQ(sessions.GetArray().size(), 2u);
    EXPECT_EQ(subscriptions.GetArray().size(), 1u);
}

// Nodes are built per request: one kept after its session went reads and
// browses nothing.
TEST_F(DiagnosticsNamespace, NodeKeptAfterItsSessionWent)
{
    // The token is copied out because the client is destroyed at the end of the block. The session
    // outlives its client on the server, so the lookups below still succeed.
    OpcUANodeId token;
    {
        OpcUASessionTestClient client(harness.Port());
        token = client.m_Token;
    }
    std::vector<std::unique_ptr<Node>> nodes;
    // The nodes must be fetched before DeleteSession, since afterwards the lookup returns null.
    // The texts cover the session object, its two components, the whole structure and a single
    // member.
    for (char const* text : {"SessionObj.1", "SessionObj.1.SubscriptionDiagnosticsArray", "SessionObj.1.SessionDiagnostics",
                             "Session.1", "Session.1.3"}) {
        nodes.push_back(Find(text));
        ASSERT_NE(nodes.back(), nullptr) << text;
    }
    harness.UAServer()->DeleteSession(token);
    for (auto const& node : nodes) {
        OpcUAVariant value;
        EXPECT_FALSE(node->OpcUAReadAttribute(Node::AttributeValue, value));
        EXPECT_FALSE(node->OpcUAReadAttribute(Node::AttributeBrowseName, value));
        OpcUABrowseResult result;
        node->OpcUABrowseNode(Components(Diagnostics("x")), OpcUAStandardNodeId::HasComponent, result);
        EXPECT_TRUE(result.GetReferences().empty());
    }
    // A new lookup fails outright, while the nodes kept above stay valid objects that report
    // failure or return nothing.
    EXPECT_EQ(Find("Session.1"), nullptr);
}

// Tests the parser alone, without a server: a text that parses need not name an existing session
// or subscription.
TEST(OpcUANamespaceDiagnostics, NodeIdText)
{
    using Parsed = OpcUANamespaceDiagnostics::ParsedId;
    // The fields after parses count only when it is true. The largest number accepted is
    // 4294967295; 4294967296 must be refused, both as number and as member, and not wrap round to
    // 0.
    struct Case {
        char const* text;
        bool parses;
        Parsed::Prefix prefix;
        uint32_t number;
        Parsed::Rest rest;
        uint32_t member;
    } const cases[] = {
        {"Session.1", true, Parsed::Session, 1, Parsed::None, 0},
        {"Session.4294967295.42", true, Parsed::Session, 4294967295u, Parsed::Member, 42},
        {"Subscription.7.0", true, Parsed::Subscription, 7, Parsed::Member, 0},
        {"SessionObj.3.SessionDiagnostics", true, Parsed::SessionObj, 3, Parsed::Word, 0},
        {"Session.4294967296", false, {}, 0, {}, 0},
        {"Session.1.4294967296", false, {}, 0, {}, 0},
        {"Session.-1", false, {}, 0, {}, 0},
        {"Session. 1", false, {}, 0, {}, 0},
        {"Session.1.-0", false, {}, 0, {}, 0},
        {"Session.1.2.3", false, {}, 0, {}, 0},
        {"Session.1x", false, {}, 0, {}, 0},
        {"session.1", false, {}, 0, {}, 0},
        {"Session1", false, {}, 0, {}, 0},
        {"", false, {}, 0, {}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Parsed> const parsed = OpcUANamespaceDiagnostics::ParseNodeIdText(c.text);
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->m_Prefix, c.prefix);
        EXPECT_EQ(parsed->m_Number, c.number);
        EXPECT_EQ(parsed->m_Rest, c.rest);
        // The member number has a meaning only when the rest is a member, so the 0 in the other
        // rows is a filler and is not compared.
        if (c.rest == Parsed::Member)
            EXPECT_EQ(parsed->m_Member, c.member);
    }
}

} // namespace ZV_TEST_FILE_ID

// Browse, BrowseNext, TranslateBrowsePathsToNodeIds, RegisterNodes and
// UnregisterNodes through a client link of a running OPC UA server: what
// each request as a whole answers, and that one bad entry leaves the others
// alone. What single nodes answer is OpcUAAddressSpaceTest's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseDescription.h"
#include "OpcUAServerHarness.h"
#include "OpcUASession.h"
#include "OpcUASessionTestClient.h"
#include "OpcUAStandardNodeIds.h"

namespace ZV_TEST_FILE_ID {

using namespace zvsvrtest;
namespace Id = OpcUAStandardNodeId;
namespace Status = OpcUAAddressSpaceStatus;

// Fills in one node entry of a Browse request. The defaults follow hierarchical references
// forward; a null type, as the paging test passes for the Server node, means references of every
// type.
OpcUABrowseDescription Describe(OpcUANodeId node, OpcUANodeId type = OpcUANodeId(0, Id::HierarchicalReferences),
                                uint32_t direction = OpcUABrowseDescription::BrowseForward)
{
    OpcUABrowseDescription description;
    description.m_NodeId = std::move(node);
    description.m_ReferenceTypeId = std::move(type);
    description.m_BrowseDirection = direction;
    // HierarchicalReferences is an abstract type, so the default filter finds references only
    // through its subtypes.
    description.m_IncludeSubtypes = true;
    return description;
}

// Turns references into "namespace:name" strings in the order the server returned them, so that
// pages can be joined and compared with one undivided answer. Only browse names are compared, not
// node ids.
std::vector<std::string> Names(OpcUABrowseResult const& result)
{
    std::vector<std::string> names;
    for (OpcUAReferenceDescription const& r : result.GetReferences())
        names.push_back(std::to_string(r.m_BrowseName.GetNamespaceIndex()) + ":" + r.m_BrowseName.GetName().GetString());
    return names;
}

// gtest builds a new fixture for each test, so every test has its own server and session, and the
// request counts start afresh. The harness must stay declared before the client, whose initializer
// needs its port; the client is then also destroyed first.
struct ViewServices : ::testing::Test {
    OpcUAServerHarness harness;
    OpcUASessionTestClient client {harness.Port()};
};

TEST_F(ViewServices, BrowseThenBrowseNextToTheEnd)
{
    OpcUABrowseRequest browse;
    // The limit holds for each node separately, not for the three entries together.
    browse.m_RequestedMaxReferencesPerNode = 2;
    // The unknown node stands between two good ones, so the results show that entries on both
    // sides of a failure are still answered.
    browse.m_NodesToBrowse = {Describe(OpcUANodeId(0, 2253), OpcUANodeId(), OpcUABrowseDescription::BrowseBoth),
                              Describe(OpcUANodeId(99, 1)), Describe(OpcUANodeId(0, Id::ObjectsFolder))};
    auto response = client.Call<OpcUABrowseResponse>(browse);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_ResponseHeader.m_ServiceResult, Status::Good);
    ASSERT_EQ(response->m_Results.size(), 3u);
    EXPECT_EQ(response->m_Results[1].GetStatusCode(), Status::Bad_NodeIdUnknown);
    EXPECT_TRUE(response->m_DiagnosticInfos.IsNull());
    std::vector<std::string> objects = Names(response->m_Results[2]);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects[0], "1:TagDatabase");

    // Server, two references at a time; a cut-off point and a 7-byte one
    // beside it fail alone.
    std::vector<std::string> walked = Names(response->m_Results[0]);
    // A null continuation point means that the node has no references left, and this ends the loop
    // below.
    OpcUAByteString point = response->m_Results[0].GetContinuationPoint();
    unsigned rounds = 0;
    // The cap stops a server that never returns a null point: the body runs at most 499 times.
    // When the null point comes first, the short-circuit leaves rounds at the number of BrowseNext
    // calls made.
    while (!point.IsNull() && ++rounds < 500) {
        std::vector<uint8_t> const& bytes = point.GetBytes();
        OpcUABrowseNextRequest next;
        next.m_ReleaseContinuationPoints = false;
        // The live point goes between two damaged copies, so a failure before or after it must not
        // use it up. The first copy needs a point of at least 7 bytes, or the iterator would run
        // past the end.
        next.m_ContinuationPoints = {OpcUAByteString(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7)), point,
                                     OpcUAByteString(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3))};
        auto more = client.Call<OpcUABrowseNextResponse>(next);
        ASSERT_TRUE(more);
        ASSERT_EQ(more->m_Results.size(), 3u);
        EXPECT_EQ(more->m_Results[0].GetStatusCode(), Status::Bad_ContinuationPointInvalid);
        EXPECT_EQ(more->m_Results[2].GetStatusCode(), Status::Bad_ContinuationPointInvalid);
        // Without a good result there is neither a page nor a next point, so the walk cannot go
        // on.
        ASSERT_EQ(more->m_Results[1].GetStatusCode(), Status::Good);
        std::vector<std::string> const page = Names(more->m_Results[1]);
        // BrowseNext carries no limit of its own; the 2 of the original Browse has to be
        // remembered with the point.
        EXPECT_LE(page.size(), 2u);
        walked.insert(walked.end(), page.begin(), page.end());
        point = more->m_Results[1].GetContinuationPoint();
    }
    OpcUABrowseRequest whole;
    // Reuses the same entry, so node, filter and direction match the paged walk and only the page
    // limit differs.
    whole.m_NodesToBrowse = {browse.m_NodesToBrowse[0]};
    auto all = client.Call<OpcUABrowseResponse>(whole);
    ASSERT_TRUE(all);
    // At least two BrowseNext calls are needed to show that a point returned by BrowseNext itself
    // can be continued, not just the one from Browse.
    EXPECT_GT(rounds, 1u);
    // Comparing in order catches references that were skipped, repeated or moved at a page
    // boundary.
    EXPECT_EQ(walked, Names(all->m_Results[0]));
}

TEST_F(ViewServices, BrowseNextReleasingOnlyReleases)
{
    OpcUABrowseRequest browse;
    // Objects holds at least TagDatabase and Server, so a limit of 1 leaves something over and
    // gives a point to release.
    browse.m_RequestedMaxReferencesPerNode = 1;
    browse.m_NodesToBrowse = {Describe(OpcUANodeId(0, Id::ObjectsFolder))};
    auto response = client.Call<OpcUABrowseResponse>(browse);
    ASSERT_TRUE(response && response->m_Results.size() == 1);
    OpcUABrowseNextRequest release;
    release.m_ReleaseContinuationPoints = true;
    // The null point beside the real one checks that releasing nothing also answers Good.
    release.m_ContinuationPoints = {response->m_Results[0].GetContinuationPoint(), OpcUAByteString()};
    auto released = client.Call<OpcUABrowseNextResponse>(release);
    ASSERT_TRUE(released);
    ASSERT_EQ(released->m_Results.size(), 2u);
    // References were still waiting at the first point, yet a release must hand out neither them
    // nor a new point.
    for (OpcUABrowseResult const& result : released->m_Results) {
        EXPECT_EQ(result.GetStatusCode(), Status::Good);
        EXPECT_TRUE(result.GetReferences().empty());
        EXPECT_TRUE(result.GetContinuationPoint().IsNull());
    }
}

// Server.Namespaces lists the standard namespace's metadata object of the
// model, and no object of the server's own namespaces, which have none to
// read.
TEST_F(ViewServices, ServerNamespacesListsOnlyObjectsThatExist)
{
    OpcUABrowseRequest browse;
    browse.m_NodesToBrowse = {Describe(OpcUANodeId(0, 11715), OpcUANodeId(0, Id::HasComponent))};
    auto response = client.Call<OpcUABrowseResponse>(browse);
    ASSERT_TRUE(response && response->m_Results.size() == 1);
    std::vector<uint16_t> namespaces;
    // Filtering on the type definition keeps other components of the node out of the list.
    for (OpcUAReferenceDescription const& r : response->m_Results[0].GetReferences())
        if (r.m_TypeDefinition == OpcUANodeId(0, 11616))
            namespaces.push_back(r.m_NodeId.GetNamespaceIndex());
    // Exactly one match is required: an empty list fails, and so does {0, 0} or {0, 1}.
    EXPECT_EQ(namespaces, (std::vector<uint16_t> {0}));
}

TEST_F(ViewServices, RequestsThatFailAsAWhole)
{
    OpcUABrowseRequest empty;
    OpcUABrowseRequest view;
    // The node to browse is valid, so the unknown view id is the only reason for this request to
    // fail.
    view.m_View.m_ViewId = OpcUANodeId(0, 12345);
    view.m_NodesToBrowse = {Describe(OpcUANodeId(0, Id::ObjectsFolder))};
    struct Case {
        char const* what;
        std::optional<OpcUAResponseHeader> header;
        uint32_t status;
    };
    // Generic because each service has its own response type. It copies the header out, as the
    // response is a temporary, and keeps "no answer" apart from a bad status.
    auto header = [](auto const& response) {
        return response ? std::optional<OpcUAResponseHeader>(response->m_ResponseHeader) : std::nullopt;
    };
    // The calls run here, in the order written, while the array is initialized; the loop
    // afterwards only checks the stored headers.
    Case const cases[] = {
        {"Browse of no nodes", header(client.Call<OpcUABrowseResponse>(empty)), Status::Bad_NothingToDo},
        {"Browse of a view", header(client.Call<OpcUABrowseResponse>(view)), Status::Bad_ViewIdUnknown},
        {"BrowseNext of no points", header(client.Call<OpcUABrowseNextResponse>(OpcUABrowseNextRequest())),
         Status::Bad_NothingToDo},
        {"no paths", header(client.Call<OpcUATranslateBrowsePathsToNodeIdsResponse>(OpcUATranslateBrowsePathsToNodeIdsRequest())),
         Status::Bad_NothingToDo},
        {"RegisterNodes of none", header(client.Call<OpcUARegisterNodesResponse>(OpcUARegisterNodesRequest())),
         Status::Bad_NothingToDo},
        {"UnregisterNodes of none", header(client.Call<OpcUAUnregisterNodesResponse>(OpcUAUnregisterNodesRequest())),
         Status::Bad_NothingToDo},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.header);
        EXPECT_EQ(c.header->m_ServiceResult, c.status);
        // A request that fails as a whole must still echo its handle.
        EXPECT_EQ(c.header->m_RequestHandle, 42u);
    }
}

TEST_F(ViewServices, PathsAndRegisteredNodes)
{
    // Makes one path element that follows any hierarchical reference to a target with the given
    // browse name.
    auto step = [](uint16_t ns, char const* name) {
        OpcUATypeRelativePathElement element;
        element.m_ReferenceTypeId = OpcUANodeId(0, Id::HierarchicalReferences);
        element.m_IncludeSubtypes = true;
        element.m_TargetName = OpcUAQualifiedName(ns, OpcUAString(name));
        return element;
    };
    OpcUATranslateBrowsePathsToNodeIdsRequest translate;
    // One path that resolves, one without elements, and one whose last element has an empty name
    // after a valid first step.
    translate.m_BrowsePaths.resize(3);
    translate.m_BrowsePaths[0].m_StartingNode = OpcUANodeId(0, Id::ObjectsFolder);
    translate.m_BrowsePaths[0].m_RelativePath.m_Elements = {step(1, "TagDatabase")};
    translate.m_BrowsePaths[1].m_StartingNode = OpcUANodeId(0, Id::ObjectsFolder);
    translate.m_BrowsePaths[2].m_StartingNode = OpcUANodeId(0, Id::ObjectsFolder);
    translate.m_BrowsePaths[2].m_RelativePath.m_Elements = {step(0, "Server"), step(0, "")};
    auto translated = client.Call<OpcUATranslateBrowsePathsToNodeIdsResponse>(translate);
    ASSERT_TRUE(translated);
    ASSERT_EQ(translated->m_Results.size(), 3u);
    ASSERT_EQ(translated->m_Results[0].m_Targets.size(), 1u);
    EXPECT_EQ(translated->m_Results[0].m_Targets[0].m_TargetId.m_NodeId, OpcUANodeId(1, "."));
    // The largest UInt32 says that the path was followed to its end, with no element left over.
    EXPECT_EQ(translated->m_Results[0].m_Targets[0].m_RemainingPathIndex, 0xFFFFFFFFu);
    EXPECT_EQ(translated->m_Results[1].m_StatusCode, Status::Bad_NothingToDo);
    EXPECT_EQ(translated->m_Results[2].m_StatusCode, Status::Bad_BrowseNameInvalid);

    OpcUARegisterNodesRequest registerNodes;
    registerNodes.m_NodesToRegister = {OpcUANodeId(1, "Nowhere.At.All"), OpcUANodeId(0, 2253), OpcUANodeId(7, 1)};
    auto registered = client.Call<OpcUARegisterNodesResponse>(registerNodes);
    ASSERT_TRUE(registered);
    // The ids come back unchanged and in order, even the one for a node that does not exist.
    EXPECT_EQ(registered->m_RegisteredNodeIds, registerNodes.m_NodesToRegister);
    OpcUAUnregisterNodesRequest unregister;
    unregister.m_NodesToUnregister = registerNodes.m_NodesToRegister;
    auto unregistered = client.Call<OpcUAUnregisterNodesResponse>(unregister);
    ASSERT_TRUE(unregistered);
    EXPECT_EQ(unregistered->m_ResponseHeader.m_ServiceResult, Status::Good);
}

// Each service but TranslateBrowsePathsToNodeIds counts its requests in the
// session's diagnostics, also those that fail as a whole.
TEST_F(ViewServices, SessionCountsTheRequests)
{
    OpcUABrowseRequest browse;
    browse.m_NodesToBrowse = {Describe(OpcUANodeId(0, Id::ObjectsFolder))};
    ASSERT_TRUE(client.Call<OpcUABrowseResponse>(browse));
    // The empty request fails with Bad_NothingToDo but still counts, which makes the expected
    // Browse total 1 + 1 = 2.
    ASSERT_TRUE(client.Call<OpcUABrowseResponse>(OpcUABrowseRequest()));
    ASSERT_TRUE(client.Call<OpcUABrowseNextResponse>(OpcUABrowseNextRequest()));
    ASSERT_TRUE(client.Call<OpcUATranslateBrowsePathsToNodeIdsResponse>(OpcUATranslateBrowsePathsToNodeIdsRequest()));
    ASSERT_TRUE(client.Call<OpcUARegisterNodesResponse>(OpcUARegisterNodesRequest()));
    ASSERT_TRUE(client.Call<OpcUAUnregisterNodesResponse>(OpcUAUnregisterNodesRequest()));
    ASSERT_TRUE(client.Call<OpcUAReadResponse>(OpcUAReadRequest()));
    ASSERT_TRUE(client.Call<OpcUAWriteResponse>(OpcUAWriteRequest()));
    // The session found here is held by a reference that the test gives back at the end. The
    // checks in between are EXPECTs, which do not leave the test early and skip the Release.
    OpcUASession* session = harness.UAServer()->FindSession(client.m_Token);
    ASSERT_NE(session, nullptr);
    // This refers into the session, so it must not be used after the Release.
    OpcUATypeSessionDiagnostics const& counts = session->GetSessionDiagnostics();
    EXPECT_EQ(counts.m_BrowseCount.m_TotalCount, 2u);
    EXPECT_EQ(counts.m_BrowseNextCount.m_TotalCount, 1u);
    EXPECT_EQ(counts.m_TranslateBrowsePathsToNodeIdsCount.m_TotalCount, 0u);
    EXPECT_EQ(counts.m_RegisterNodesCount.m_TotalCount, 1u);
    EXPECT_EQ(counts.m_UnregisterNodesCount.m_TotalCount, 1u);
    EXPECT_EQ(counts.m_ReadCount.m_TotalCount, 1u);
    EXPECT_EQ(counts.m_WriteCount.m_TotalCount, 1u);
    session->Release();
}

} // namespace ZV_TEST_FILE_ID

// Read and Write through a client link of a running OPC UA server. The
// writes go to nodes the test registers in the tag database's namespace: each
// records the tag request it would have started, so that the test decides
// when and how every one completes (through the callback it was given, as a
// tag database completion would).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "ErrorLog.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServerHarness.h"
#include "OpcUAServiceWrite.h"
#include "OpcUASessionTestClient.h"
#include "OutputLog.h"
#include "SecuritySettings.h"
#include "SecuritySettingsAccessRights.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "TagRequestCallback.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVTestTagTree.h"
#include "ZVUserIdentity.h"

namespace ZV_TEST_FILE_ID {

using namespace zvsvrtest;
namespace Status = OpcUAAddressSpaceStatus;
using Node = OpcUANodeInterface;

// Pins the table that turns a tag request's completion code into the status a client gets for its
// write. Only 0 may give Good. Several codes share a status, such as 11 and 22 (Bad_Timeout) or 12
// and 20 (Bad_CommunicationError), so a status can't be traced back to one code. Codes 7 and 255
// must give the same Bad_UnexpectedError as 2.
TEST(OpcUAServiceWrite, CompletionCodes)
{
    struct Case {
        unsigned char code;
        uint32_t status;
    };
    Case const cases[] = {{0, Status::Good},
                          {1, Status::Bad_OutOfService},
                          {2, Status::Bad_UnexpectedError},
                          {3, Status::Bad_UserAccessDenied},
                          {5, Status::Bad_NodeIdUnknown},
                          {11, Status::Bad_Timeout},
                          {12, Status::Bad_CommunicationError},
                          {13, Status::Bad_DeviceFailure},
                          // Only a device that cannot be reached.
                          {16, Status::Bad_NoCommunication},
                          {18, Status::Bad_ConfigurationError},
                          {19, Status::Bad_TypeMismatch},
                          {20, Status::Bad_CommunicationError},
                          {21, Status::Bad_OutOfRange},
                          {22, Status::Bad_Timeout},   // sent, unanswered: outcome unknown
                          {7, Status::Bad_UnexpectedError},
                          {255, Status::Bad_UnexpectedError}};
    // The cast to int makes a failure print the code as a number; an unsigned char would be
    // streamed as a character.
    for (Case const& c : cases)
        EXPECT_EQ(OpcUAServiceWrite::GetCompletionStatus(c.code), c.status) << int(c.code);
}

// Sets nothing but the node and the attribute. A test that needs another field of the item, such
// as the data encoding, sets it on the result afterwards.
OpcUATypeReadValueId ReadOf(OpcUANodeId node, uint32_t attribute = Node::AttributeValue)
{
    OpcUATypeReadValueId item;
    item.m_NodeId = std::move(node);
    item.m_AttributeId = attribute;
    return item;
}

// The order of the members matters: the client is built from the harness's port, so the harness
// must come first. Destruction runs the other way, so the client is gone before its server stops.
struct ReadService : ::testing::Test {
    OpcUAServerHarness harness;
    OpcUASessionTestClient client {harness.Port()};

    // Sends all items in one request and returns the whole response, so a caller can check the
    // service result and the item statuses separately. The optional is empty when no response
    // came, so tests assert it before they look inside.
    std::optional<OpcUAReadResponse> Read(std::vector<OpcUATypeReadValueId> items, int32_t timestamps = 0,
                                          double maxAge = 0)
    {
        OpcUAReadRequest request;
        request.m_MaxAge = maxAge;
        request.m_TimestampsToReturn = timestamps;
        // An empty list is passed on as it is, which is how the Bad_NothingToDo case is made.
        request.m_NodesToRead.assign(items.begin(), items.end());
        return client.Call<OpcUAReadResponse>(request);
    }
};

// Mixes good and bad items in one request. A bad item must only spoil its own result: the service
// result stays Good and the results keep the order of the request, so index 3 here is the answer
// to the xml item.
TEST_F(ReadService, ServerValuesAndPerItemStatuses)
{
    // The TimestampsAndMaxAge test reads this same node with status Good, so the encoding is the
    // only thing wrong with this item and Bad_DataEncodingInvalid can't come from an unknown node.
    OpcUATypeReadValueId xml = ReadOf(OpcUANodeId(0, 2259));
    xml.m_DataEncoding = OpcUAQualifiedName(0, "Default XML");
    // One bad item uses an unknown identifier in a known namespace (0, 60000), the other a known
    // identifier in a namespace that doesn't exist (99, 2255). Both must end as Bad_NodeIdUnknown.
    auto response = Read({ReadOf(OpcUANodeId(0, 2255)), ReadOf(OpcUANodeId(0, 60000)), ReadOf(OpcUANodeId(99, 2255)),
                          xml, ReadOf(OpcUANodeId(0, 2257)), ReadOf(OpcUANodeId(0, 2277)), ReadOf(OpcUANodeId(0, 2254))},
                         3);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_ResponseHeader.m_ServiceResult, Status::Good);
    // Has to be an assertion that stops the test, since the lines below index up to m_Results[6].
    ASSERT_EQ(response->m_Results.size(), 7u);
    EXPECT_TRUE(response->m_DiagnosticInfos.IsNull());
    OpcUAVariant const& namespaces = response->m_Results[0].GetValue();
    // The position in this array is the namespace index used in node ids, so the order counts as
    // well as the content. With three entries the valid indexes are 0 to 2, which puts the 99
    // above out of range.
    ASSERT_EQ(namespaces.GetArray().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(namespaces.GetArray()[i].GetString(), harness.UAServer()->GetNamespaceUris()[i]);
    EXPECT_EQ(namespaces.GetArray()[0].GetString(), "http://opcfoundation.org/UA/");
    EXPECT_EQ(response->m_Results[0].GetStatus(), Status::Good);
    EXPECT_EQ(response->m_Results[1].GetStatus(), Status::Bad_NodeIdUnknown);
    EXPECT_EQ(response->m_Results[2].GetStatus(), Status::Bad_NodeIdUnknown);
    EXPECT_EQ(response->m_Results[3].GetStatus(), Status::Bad_DataEncodingInvalid);
    // A date and time is compared here as its raw signed integer, so the two must agree exactly
    // and not just to the second.
    EXPECT_EQ(response->m_Results[4].GetValue().GetSigned(), harness.UAServer()->GetServerStartTime().GetValue());
    EXPECT_EQ(response->m_Results[5].GetValue().GetUnsigned(), 1u); // this client's session
    ASSERT_EQ(response->m_Results[6].GetValue().GetArray().size(), 1u);
    EXPECT_EQ(response->m_Results[6].GetValue().GetArray()[0].GetString(), harness.UAServer()->GetApplicationUrn());
}

TEST_F(ReadService, TimestampsAndMaxAge)
{
    using M = OpcUADataValue::EncodingMask;
    // One row is one request for two attributes of the same node, its value and its display name.
    // There is no column for a source timestamp on the name, because the loop demands that it's
    // absent under every setting.
    struct Case {
        int32_t timestamps;
        double maxAge;
        uint32_t status;
        bool valueSource, valueServer, nameServer;
    };
    // The settings 0 to 3 ask for the source timestamp, the server timestamp, both and neither; 4
    // and -1 lie just outside that range. Row {1, 0, ...} for example expects no source timestamp
    // on the value but a server timestamp on both results. A huge maximum age is accepted, a
    // negative one refuses the request.
    Case const cases[] = {
        {3, 0, Status::Good, false, false, false},     {0, 0, Status::Good, true, false, false},
        {1, 0, Status::Good, false, true, true},       {2, 0, Status::Good, true, true, true},
        {2, 1e9, Status::Good, true, true, true},      {2, -1, Status::Bad_MaxAgeInvalid, false, false, false},
        {4, 0, Status::Bad_TimestampsToReturnInvalid, false, false, false},
        {-1, 0, Status::Bad_TimestampsToReturnInvalid, false, false, false},
    };
    // All rows go through the fixture's one client, so a refused request must also leave the link
    // usable for the next row.
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "timestamps " << c.timestamps << " maxAge " << c.maxAge);
        auto response = Read({ReadOf(OpcUANodeId(0, 2259)), ReadOf(OpcUANodeId(0, 2259), Node::AttributeDisplayName)},
                             c.timestamps, c.maxAge);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->m_ResponseHeader.m_ServiceResult, c.status);
        // A refused request is judged by its service result alone. The three flags of such a row
        // are not looked at.
        if (c.status != Status::Good)
            continue;
        OpcUADataValue const& value = response->m_Results[0];
        OpcUADataValue const& name = response->m_Results[1];
        EXPECT_EQ(value.GetValue().GetSigned(), 0);
        EXPECT_EQ(value.Has(M::MaskSourceTimestamp), c.valueSource);
        EXPECT_EQ(value.Has(M::MaskServerTimestamp), c.valueServer);
        EXPECT_FALSE(name.Has(M::MaskSourceTimestamp));
        EXPECT_EQ(name.Has(M::MaskServerTimestamp), c.nameServer);
        // Items of one response must carry the same server time, so the server may not read the
        // clock anew for each item.
        if (c.valueServer && c.nameServer)
            EXPECT_EQ(value.GetServerTimestamp(), name.GetServerTimestamp());
    }
    auto empty = Read({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->m_ResponseHeader.m_ServiceResult, Status::Bad_NothingToDo);
}

// A station whose log-on password a configuration client gave in the clear.
MetadataTagType g_UaStation(g_TagDatabaseModule, "UaReadStation", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// This property and the next take g_UaStation as their owner, so they must stay below it: objects
// at namespace scope in one file are initialised in the order of their definitions.
CZVObjPropertyType g_UaStationUser(g_UaStation, "UserName", 100, nullptr, 0, 0x11, CValue("", ET_WSTRING));
// Unlike UserName this uses the password property type. The test below expects that difference
// alone to turn the value into a mask for a reader.
CZVObjPropertyTypePassword g_UaStationPassword(g_UaStation, "Password", 100, nullptr, 0, 0x1);

// A user who may only look reads the configuration of a tag, but never the
// password it holds: a set password reads as the mask, an empty one as empty.
TEST_F(ReadService, APasswordPropertyReadsMaskedForAUserWhoMayOnlyLook)
{
    CDatabase& db = *harness.server->GetTagDatabase();
    {
        // Held just while the folder and the tags are added. The block ends the lock before the
        // properties are set and before the server has to answer the read.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        CDatabaseTagFolder* plant = AddTestFolder(db, db, "Plant");
        ASSERT_NE(plant, nullptr);
        ASSERT_NE(AddTestTag(db, *plant, g_UaStation, "Station"), nullptr);
        // Never gets a password, so it supplies the empty case at the end of the test.
        ASSERT_NE(AddTestTag(db, *plant, g_UaStation, "Spare"), nullptr);
    }
    std::string const secret = "s3cret-of-the-broker";
    std::string const names[] = {"UserName", "Password"};
    // Paired with names by index, and the count 2 passed below must match both arrays.
    CValue const values[] = {CValue("plant", ET_WSTRING), CValue(secret.c_str(), ET_WSTRING)};
    CErrorLogToString errors;
    // Set in process by a user with full rights, so the OPC UA side of the test has nothing to do
    // but read.
    ASSERT_TRUE(db.SetTagConfigProps(CClientAccessContext("engineer", CSecuritySettingsAccessRights::Full),
                                     "Plant.Station", 2, names, values, errors))
        << errors.GetErrorLog();
    CZVUserIdentity guest;
    guest.SetIdentity(UserIdentityType::Guest, "Guest");
    CSecuritySettings& security = harness.server->GetSecuritySettings();
    // If the user can't be added, its rights are changed instead. Either way Guest ends with
    // Refresh before the reader connects, and the test stops if neither works.
    if (security.AddNewUser(guest, CSecuritySettingsAccessRights::Refresh) == nullptr)
        ASSERT_TRUE(security.UpdateUserWorldRights(guest, CSecuritySettingsAccessRights::Refresh));
    // The password as the database itself returns it in process. It's kept so that the test can
    // show that the reply holds neither the clear text nor this form.
    std::string stored;
    db.FindTagByFullName("Plant.Station")->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Password", stored);

    // A client of its own, because the fixture's client was built before the guest's rights were
    // set.
    OpcUASessionTestClient reader(harness.Port());
    OpcUAReadRequest request;
    // A configuration property is addressed in namespace 1 by a string: the full tag name, then
    // "<Configuration>", then the property's name.
    for (char const* node : {"Plant.Station.<Configuration>.UserName", "Plant.Station.<Configuration>.Password",
                             "Plant.Spare.<Configuration>.Password"})
        request.m_NodesToRead.push_back(ReadOf(OpcUANodeId(1, node)));
    auto response = reader.Call<OpcUAReadResponse>(request);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_ResponseHeader.m_ServiceResult, Status::Good);
    ASSERT_EQ(response->m_Results.size(), 3u);
    // Masking is not an error. A client sees status Good for the password too and can tell it is
    // masked only by the value.
    for (OpcUADataValue const& result : response->m_Results)
        EXPECT_EQ(result.GetStatus(), Status::Good);
    EXPECT_EQ(response->m_Results[0].GetValue().GetString(), "plant");
    std::string const password = response->m_Results[1].GetValue().GetString();
    EXPECT_EQ(password, CDatabase::kMaskedPassword);
    EXPECT_EQ(password.find(secret), std::string::npos);
    EXPECT_NE(password, stored);
    EXPECT_EQ(response->m_Results[2].GetValue().GetString(), "");
}

// The tag requests the registered nodes started, and what completes them.
struct PendingWrites {
    // The callback is a plain pointer that the test doesn't own. The argument is kept next to it
    // because the completion has to hand back exactly what the server passed in.
    struct Write {
        std::string m_Node;
        CTagRequestCallback* m_Callback;
        TagRequestCallbackArg m_Argument;
    };
    // Guards m_Writes and m_Completed, which the server's threads and the test's threads both
    // touch.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Write> m_Writes;
    unsigned m_Completed = 0;

    // Waits (at most 30 s) for the nth write; true when it came.
    bool WaitForWrite(size_t n)
    {
        // The number is a count and not an index: WaitForWrite(3) returns once indexes 0 to 2
        // exist. The condition is tested before the first wait, so writes that were recorded
        // earlier are not missed.
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Writes.size() >= n; });
    }
    // Completes the write at that index through its callback.
    void Complete(size_t index, uint8_t code)
    {
        // The entry is copied under the lock and the callback called after its release. The
        // callback runs server code, and if that led to another write on a recording node,
        // OpcUAWriteAttribute would wait for the same mutex on the same thread. An index that
        // hasn't arrived yet makes at() throw, so wait for the write first.
        Write write;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            write = m_Writes.at(index);
            ++m_Completed;
        }
        // Stays empty, so the code is all the server has to derive the status from.
        COutputLogToRawList messages;
        write.m_Callback->OnTagRequestComplete(write.m_Argument, write.m_Node, code, messages, nullptr);
    }
};

// A node that starts nothing and only notes the request. Nodes are made by a factory on demand, so
// what has to last until the completion is kept in the shared PendingWrites and not in the node.
class RecordingNode : public OpcUANodeInterface {
public:
    RecordingNode(PendingWrites& pending, std::string name) : m_Pending(pending), m_Name(std::move(name)) {}
    // Good_CompletesAsynchronously tells the server that the result will come through the
    // callback. The lock is released as the method returns, so another thread may complete the
    // write before the server has looked at this return value.
    uint32_t OpcUAWriteAttribute(int attributeId, OpcUAString const&, OpcUADataValue const&,
                                 CTagRequestCallback* callback, TagRequestCallbackArg const& argument) override
    {
        std::lock_guard<std::mutex> lock(m_Pending.m_Lock);
        EXPECT_EQ(attributeId, Node::AttributeValue);
        m_Pending.m_Writes.push_back({m_Name, callback, argument});
        m_Pending.m_Changed.notify_all();
        return Status::Good_CompletesAsynchronously;
    }

private:
    PendingWrites& m_Pending;
    std::string m_Name;
};

struct WriteService : ::testing::Test {
    OpcUAServerHarness harness;
    PendingWrites pending;

    // Registers a factory per name that makes a new node on each call and ignores who is asking.
    // The captured name points to a string literal, so the pointer stays valid after the loop.
    WriteService()
    {
        for (char const* name : {"Fake.A", "Fake.B", "Fake.C"})
            harness.UAServer()->FindNamespace(1)->RegisterNode(OpcUANodeId(1, name), [this, name](CClientAccessContext const&) {
                return std::make_unique<RecordingNode>(pending, name);
            });
    }
    // Builds items for namespace 1 only; a test that wants another namespace replaces the node id
    // afterwards. The value 12.5 is arbitrary, as the recording node ignores it.
    static OpcUATypeWriteValue WriteOf(char const* node, uint32_t attribute = Node::AttributeValue)
    {
        OpcUATypeWriteValue item;
        item.m_NodeId = OpcUANodeId(1, node);
        item.m_AttributeId = attribute;
        OpcUAVariant value;
        value.SetDouble(12.5);
        item.m_Value.SetValue(value);
        return item;
    }
};

// Every value is started at once, in request order; the completions come
// in any order on their own threads, and the response waits for the last.
TEST_F(WriteService, ValuesStartTogetherAndAnswerInRequestOrder)
{
    OpcUASessionTestClient client(harness.Port());
    OpcUAWriteRequest request;
    // The fourth node isn't registered, so it fails without a pending write. Its status must still
    // take the fourth place in the response.
    request.m_NodesToWrite = {WriteOf("Fake.A"), WriteOf("Fake.B"), WriteOf("Fake.C"), WriteOf("Nowhere.Else")};
    // Call blocks until the response is there, and the response depends on completions this thread
    // delivers, so the call needs a thread of its own.
    auto answer = std::async(std::launch::async, [&] { return client.Call<OpcUAWriteResponse>(request); });
    ASSERT_TRUE(pending.WaitForWrite(3)) << "the writes did not all start before any completed";
    std::vector<std::string> started;
    // Read without m_Lock: three writes have arrived and this request can't produce a fourth.
    for (PendingWrites::Write const& write : pending.m_Writes) {
        started.push_back(write.m_Node);
        // The comparison is made with the base-class pointer, whose address can differ from that
        // of the server object when a class has several bases.
        EXPECT_EQ(write.m_Argument.m_pContext, static_cast<CZVTcpServer*>(harness.UAServer()));
    }
    EXPECT_EQ(started, (std::vector<std::string> {"Fake.A", "Fake.B", "Fake.C"}));
    // The last completes first, each from a thread of its own.
    uint8_t const codes[] = {0, 3, 19};
    // Counts 2, 1, 0: the test and the decrement are one step, so the unsigned index never wraps
    // inside the body.
    for (size_t i = 3; i-- > 0;) {
        std::thread([&, i] { pending.Complete(i, codes[i]); }).join();
        // A wait of zero only polls. After index 0 no write is open and the response may come at
        // any moment, so there is nothing to check and get() below waits for it.
        if (i > 0)
            EXPECT_NE(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
                << "answered before write " << i - 1 << " completed";
    }
    std::optional<OpcUAWriteResponse> response = answer.get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->m_ResponseHeader.m_ServiceResult, Status::Good);
    // A response carries the handle of its request, and this must hold for one that was put off
    // until the completions came.
    EXPECT_EQ(response->m_ResponseHeader.m_RequestHandle, 42u);
    EXPECT_EQ(response->m_Results, (OpcUAArray<uint32_t> {Status::Good, Status::Bad_UserAccessDenied,
                                                           Status::Bad_TypeMismatch, Status::Bad_NodeIdUnknown}));
    EXPECT_EQ(pending.m_Writes.size(), 3u);
}

// Four items that fail for different reasons before any tag request starts: two attribute ids that
// don't exist, an unknown node, and an existing attribute that can't be written.
TEST_F(WriteService, RefusedValuesNeverReachTheNode)
{
    OpcUASessionTestClient client(harness.Port());
    OpcUAWriteRequest request;
    request.m_NodesToWrite = {WriteOf("Fake.A", 0), WriteOf("Fake.A", 28), WriteOf("Nowhere.Else"),
                              WriteOf("Fake.B", Node::AttributeDisplayName)};
    // WriteOf only makes ids in namespace 1, so the item is pointed at one of the server's own
    // nodes here and the name Fake.B plays no part.
    request.m_NodesToWrite[3].m_NodeId = OpcUANodeId(0, 2259);
    auto response = client.Call<OpcUAWriteResponse>(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->m_ResponseHeader.m_ServiceResult, Status::Good);
    EXPECT_EQ(response->m_Results, (OpcUAArray<uint32_t> {Status::Bad_AttributeIdInvalid, Status::Bad_AttributeIdInvalid,
                                                           Status::Bad_NodeIdUnknown, Status::Bad_NotWritable}));
    EXPECT_TRUE(pending.m_Writes.empty());
    auto empty = client.Call<OpcUAWriteResponse>(OpcUAWriteRequest());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->m_ResponseHeader.m_ServiceResult, Status::Bad_NothingToDo);
}

// A completion that comes after its link has gone is dropped.
TEST_F(WriteService, CompletionAfterTheLinkClosed)
{
    {
        // The block sets the client's lifetime: leaving it closes the link while the second write
        // is still open.
        OpcUASessionTestClient client(harness.Port());
        OpcUAWriteRequest request;
        request.m_NodesToWrite = {WriteOf("Fake.A"), WriteOf("Fake.B")};
        // Send doesn't wait for an answer, which would not come before both writes are complete.
        client.Send(request);
        ASSERT_TRUE(pending.WaitForWrite(2));
        // Leaves the request half done, with one result in and one outstanding, when the link
        // goes.
        pending.Complete(0, 0);
    }
    // The server notices the closed link on its own time, so the test polls for up to 30 seconds.
    // Completing the write earlier could find the link still there and test something else.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (harness.UAServer()->GetLinkCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(harness.UAServer()->GetLinkCount(), 0u);
    // Passes by doing no harm: the server has to cope with a callback whose link no longer exists.
    pending.Complete(1, 0);
    EXPECT_EQ(pending.m_Writes.size(), 2u);
}

} // namespace ZV_TEST_FILE_ID

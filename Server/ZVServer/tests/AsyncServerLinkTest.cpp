// The client library's asynchronous link and its tag-metadata link against
// the real server over TLS: connection, logon, queued and synchronous
// requests, disconnection, the thread stopping under a connection, and the
// metadata cache file. The test's thread is the application.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DriverCore.h"
#include "ErrorLog.h"
#include "PasswordMasterKey.h"
#include "ServerLinkTestSupport.h"
#include "ServerReqLoopback.h"
#include "ServerReqUpdateDataFormatSettings.h"
#include "ZVFileMutex.h"
#include "ZVSecureWString.h"
#include "ZVTestAsyncServerLink.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Link = AsyncServerLink;
using States = std::vector<Link::ConnectionState>;

// The harness's server runs no state manager: its state is Start, which is
// no main state, so every link here allows standby servers.
constexpr bool AllowStandby = true;

// The harness on 127.0.0.1 under the name of the test certificate.
CLinkParameters HarnessParameters(ServerHarness const& harness)
{
    CLinkParameters parameters;
    parameters.SetServerName("localhost");
    parameters.SetPortNumber(harness.Port());
    // The name localhost can also resolve to the IPv6 loopback address, so the family is pinned to
    // IPv4, where the harness listens.
    parameters.SetProtocolFamily(AF_INET);
    return parameters;
}

// Without a master key the link never logs on; with one the security method
// decides: a logon, no logon, or a refusal for integrated authentication.
TEST(AsyncServerLink, ConnectsLogsOnServesRequestsAndDisconnects)
{
    // Integrated has no branch of its own below: it is what untouched CLinkParameters lead to once
    // the link holds a key. NoKey uses the same untouched parameters and differs just in the null
    // key given to Initialise.
    enum Method { NoKey, Logon, Integrated, None };
    struct Case {
        char const* name;
        Method method;
        char const* user;
        Link::ConnectionState result;
        char const* status;
    };
    Case const cases[] = {
        {"no key", NoKey, "", Link::ConnectionConnected, ""},
        {"guest logon", Logon, "Guest", Link::ConnectionConnected, ""},
        {"no authentication", None, "", Link::ConnectionConnected, ""},
        {"refused logon", Logon, "", Link::ConnectionFailed, "To login you must specify a user name."},
        {"integrated", Integrated, "", Link::ConnectionFailed,
         "Integrated Authentication is not supported on this version of Velmarck SCADA."},
    };
    PasswordMasterKey key;
    ASSERT_TRUE(key.GenerateNew());
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Refresh);
    TrustingClientContext context;
    // The cases share one server, key and TLS context, but each builds its own link. Its lists of
    // states and completions therefore start empty, which the exact comparisons and the index 0
    // below rely on.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkParameters parameters = HarnessParameters(harness);
        if (c.method == Logon)
            ASSERT_TRUE(parameters.SetLogonAuthentication(c.user, &key, CZVSecureWString()));
        else if (c.method == None)
            parameters.SetNoAuthentication();
        ZVTestAsyncLink link;
        link.Initialise(&context.tls, c.method == NoKey ? nullptr : &key, Link::DefaultMinimumLinkVersion,
                        AllowStandby);
        ASSERT_TRUE(link.StartAsyncServerLinkThread());
        // True means that the attempt has begun, not that it succeeded: the refused cases pass
        // here as well and fail later through their state.
        ASSERT_TRUE(link.StartConnection(parameters));
        ASSERT_TRUE(link.WaitForState(c.result)) << link.m_Log.Text();
        // Comparing the whole list also rules out repeated or intermediate notifications, for
        // example a Connected reported before the refusal.
        EXPECT_EQ(link.m_States, (States {Link::ConnectionConnecting, c.result}));
        EXPECT_EQ(link.LastStatusText(), c.status);
        if (c.result == Link::ConnectionConnected) {
            EXPECT_EQ(link.GetServerLinkVersion(), 69);
            // The queued request is allocated with new and not touched again by the test, which
            // reads the outcome from m_Completions. The synchronous request further down stays on
            // the test's stack, so it can be inspected after the call.
            link.StartRequest(new CServerReqLoopback(64));
            ASSERT_TRUE(link.WaitForCompletions(1));
            EXPECT_EQ(link.m_Completions[0].m_Type, CServerReqLoopback::Type);
            EXPECT_EQ(link.m_Completions[0].m_Error, "");
            CServerReqLoopback synchronous(256);
            CErrorLogToString log;
            EXPECT_TRUE(link.ExecuteRequestSynchronously(&synchronous, log)) << log.GetErrorLog();
            EXPECT_TRUE(synchronous.IsComplete());
            ASSERT_TRUE(link.StartDisconnection());
            ASSERT_TRUE(link.WaitForState(Link::ConnectionDisconnected)) << link.m_Log.Text();
            // An empty status text distinguishes a disconnection that was asked for from a failed
            // connection, which leaves its reason there.
            EXPECT_EQ(link.LastStatusText(), "");
        }
        // Reached after a refusal as well as after a disconnection: either way the link must be
        // ready for another attempt.
        EXPECT_TRUE(link.CanConnect());
        EXPECT_FALSE(link.m_bCallbackOffThread);
    }
}

// The owner stops the thread under a connection: the connection stays, and
// a thread started again carries it on.
TEST(AsyncServerLink, StoppingTheThreadClosesNothing)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    TrustingClientContext context;
    ZVTestAsyncLink link;
    link.Initialise(&context.tls, nullptr, Link::DefaultMinimumLinkVersion, AllowStandby);
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    ASSERT_TRUE(link.StartConnection(HarnessParameters(harness)));
    ASSERT_TRUE(link.WaitForState(Link::ConnectionConnected)) << link.m_Log.Text();
    link.StopAsyncServerLinkThread();
    EXPECT_FALSE(link.IsThreadRunning());
    EXPECT_TRUE(link.IsConnected());
    // The server's side is asked too, because the client's own state could not show that the
    // server had dropped the link.
    EXPECT_NE(harness.tcp.OnlyLinkId(), 0u);

    // StartConnection is not called again, so the loopback has to travel over the connection made
    // before the stop. The list of states at the end confirms it: it holds a single Connecting.
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    link.StartRequest(new CServerReqLoopback(32));
    ASSERT_TRUE(link.WaitForCompletions(1));
    EXPECT_EQ(link.m_Completions[0].m_Error, "");
    ASSERT_TRUE(link.StartDisconnection());
    ASSERT_TRUE(link.WaitForState(Link::ConnectionDisconnected)) << link.m_Log.Text();
    EXPECT_EQ(link.m_States,
              (States {Link::ConnectionConnecting, Link::ConnectionConnected, Link::ConnectionDisconnected}));
}

// Returns 0 when the file cannot be examined, so callers can take 0 to mean that there is no file.
ino_t Inode(std::string const& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The metadata arrives before the application hears of the connection; a
// second connection to the unchanged server reloads the cache file as it
// is, one to a restarted server replaces it.
TEST(AsyncServerLinkWithMetadata, FetchesTheMetadataThroughItsCacheFile)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    // Registered before the first connection, since each round looks for the Core driver and its
    // tag types in the metadata it receives.
    harness.drivers.RegisterDriverType(ZVGetDriverType());
    TrustingClientContext context;
    ZVTestTempDir cache;
    ZVTestMetadataLink link;
    link.Initialise(&context.tls, Link::DefaultMinimumLinkVersion, AllowStandby);
    link.SetCacheFolder(CZVFilePath(cache.Path()));
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    // The cache file is named after the server name and port in the link parameters: port 5000
    // would give localhost_5000.zvmet.
    std::string const file = cache.File("localhost_" + std::to_string(harness.Port()) + ".zvmet");

    // The round is a running total over the life of the link, not a count per connection: round 2
    // waits for the second delivery of metadata. A failing ASSERT in here leaves the lambda, not
    // the test.
    auto connect = [&](int round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(link.StartConnection(HarnessParameters(harness)));
        EXPECT_TRUE(link.WaitForMetadata(round)) << link.m_Log.Text();
        CTagMetadata const& metadata = link.GetTagMetadata();
        ASSERT_NE(metadata.FindCoreDriver(), nullptr);
        EXPECT_EQ(metadata.GetDriverTypes().front().m_Name, "Core");
        ASSERT_NE(metadata.FindTagType("InternalAnalog"), nullptr);
        EXPECT_TRUE(metadata.FindTagType("InternalAnalog")->m_bCreatable);
        ASSERT_NE(metadata.FindTagType("GUIGraphic"), nullptr);
        EXPECT_TRUE(metadata.FindTagType("GUIGraphic")->CanOpenInOperatorInterface());
        std::list<CTagMetadataTagType const*> sources;
        metadata.GetDataSourceTags(sources);
        EXPECT_FALSE(sources.empty());
        // The link notes one number of driver types per connection, taken when it reports
        // Connected. A number above zero shows that the metadata was already in place at that
        // moment.
        ASSERT_EQ(link.m_DriverTypesWhenConnected.size(), static_cast<size_t>(round));
        EXPECT_GT(link.m_DriverTypesWhenConnected.back(), 0u);
        EXPECT_TRUE(link.StartDisconnection());
        EXPECT_TRUE(link.WaitForState(Link::ConnectionDisconnected));
        // The list grows across connections, so it is emptied to let the next round start without
        // this round's Disconnected.
        link.m_States.clear();
    };

    connect(1);
    ino_t const first = Inode(file);
    ASSERT_NE(first, 0u);
    connect(2);
    // The same inode means that the file was not swapped for a new one.
    EXPECT_EQ(Inode(file), first);
    // Stands in for a restart: the harness keeps running on its port, so the third round uses the
    // same cache file name and finds a changed start timestamp.
    harness.server.TouchServerStartTimestamp();
    connect(3);
    EXPECT_NE(Inode(file), first);
    EXPECT_FALSE(link.m_bCallbackOffThread);
}

TEST(AsyncServerLinkWithMetadata, UpdateDataFormatSettingsGoesToTheServer)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    TrustingClientContext context;
    ZVTestTempDir cache;
    ZVTestMetadataLink link;
    link.Initialise(&context.tls, Link::DefaultMinimumLinkVersion, AllowStandby);
    link.SetCacheFolder(CZVFilePath(cache.Path()));
    // Without a connection the call is refused at once and queues nothing, so the completion
    // awaited below belongs to the second call.
    EXPECT_FALSE(link.UpdateDataFormatSettings(CDataFormatSettings()));
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    ASSERT_TRUE(link.StartConnection(HarnessParameters(harness)));
    ASSERT_TRUE(link.WaitForMetadata(1)) << link.m_Log.Text();
    ASSERT_TRUE(link.UpdateDataFormatSettings(CDataFormatSettings()));
    ASSERT_TRUE(link.WaitForCompletions(1));
    // The link creates this request itself, so the test recognises it by type. Being the first
    // entry, it also shows that fetching the metadata leaves no completion of its own.
    EXPECT_EQ(link.m_Completions[0].m_Type, ServerReqUpdateDataFormatSettings::Type);
    EXPECT_EQ(link.m_Completions[0].m_Error, "");
}

// The cache file's mutex cannot be opened: the Get Metadata request cannot
// start, which fails the connection with the system's error.
TEST(AsyncServerLinkWithMetadata, CacheFileThatCannotBeLockedFailsTheConnection)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    TrustingClientContext context;
    ZVTestTempDir cache;
    std::string const file = cache.File("localhost_" + std::to_string(harness.Port()) + ".zvmet");
    // The C library on Linux keeps a named semaphore /abc as the file /dev/shm/sem.abc, hence the
    // dropped first character. A directory at that path makes opening the semaphore fail with
    // EISDIR.
    std::string const blocker = "/dev/shm/sem." + CZVFileMutex::GetSemaphoreName(file).substr(1);
    if (mkdir(blocker.c_str(), 0700) != 0)
        GTEST_SKIP() << "cannot create " << blocker;
    ZVTestMetadataLink link;
    link.Initialise(&context.tls, Link::DefaultMinimumLinkVersion, AllowStandby);
    link.SetCacheFolder(CZVFilePath(cache.Path()));
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    ASSERT_TRUE(link.StartConnection(HarnessParameters(harness)));
    bool const failed = link.WaitForState(Link::ConnectionFailed);
    // The directory lies outside the temporary folder and would outlive the test. The result is
    // therefore stored first and asserted after the removal, as a failing ASSERT_TRUE returns at
    // once.
    rmdir(blocker.c_str());
    ASSERT_TRUE(failed) << link.m_Log.Text();
    EXPECT_EQ(link.m_MetadataCount, 0);
    // Connected must not appear even briefly: the metadata request fails before the application is
    // told of a connection.
    EXPECT_EQ(link.m_States, (States {Link::ConnectionConnecting, Link::ConnectionFailed}));
    EXPECT_EQ(link.LastStatusText(), std::strerror(EISDIR));
}

} // namespace ZV_TEST_FILE_ID

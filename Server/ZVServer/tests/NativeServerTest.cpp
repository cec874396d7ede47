// The server object's native TCP server, security changes and log files,
// on a started server over a temporary folder.
#include "Server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CertificateAndKey.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "NativeTestSupport.h"
#include "ServerOnFolder.h"
#include "OutputLog.h"
#include "OutputLogToFile.h"
#include "SecuritySettings.h"
#include "ServerArguments.h"
#include "TagDatabaseSummary.h"
#include "TcpServer.h"
#include "ZVCommandArguments.h"
#include "ZVFilePath.h"
#include "ZVNetworkInfo.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// A server started on a temporary folder.
struct StartedServer : ServerOnFolder {
    bool started = false;

    explicit StartedServer(std::vector<std::string> extra = {}, bool logFiles = false)
        : ServerOnFolder(std::move(extra), logFiles)
    {
        started = server->StartServer();
    }
    unsigned short Port() const { return server->GetNativeServer()->GetPort(); }
};

int Connect(unsigned short port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits (at most 30 s) until the server holds count links.
bool WaitForLinks(CTcpServer& server, unsigned count)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.GetLinkCount() != count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string SummaryValue(TagDatabaseSummary const& summary, char const* name)
{
    for (auto const& sample : summary.GetSamples())
        if (sample.m_Name == name)
            return sample.m_Value;
    return "<none>";
}

struct Sockets {
    std::vector<int> fds;
    ~Sockets()
    {
        for (int fd : fds)
            close(fd);
    }
};

TEST(NativeServer, TwentyFourLinksAWorkerAndTheSummary)
{
    StartedServer s;
    ASSERT_TRUE(s.started) << s.log.All();
    CTcpServer& tcp = *s.server->GetNativeServer();
    Sockets clients;
    for (int i = 0; i < 24; ++i)
        clients.fds.push_back(Connect(s.Port()));
    ASSERT_TRUE(WaitForLinks(tcp, 24));
    EXPECT_EQ(tcp.GetWorkerThreadCount(), 1u);
    clients.fds.push_back(Connect(s.Port()));
    ASSERT_TRUE(WaitForLinks(tcp, 25));
    EXPECT_EQ(tcp.GetWorkerThreadCount(), 2u);

    TagDatabaseSummary summary;
    s.server->GetServerSummary(summary);
    EXPECT_EQ(SummaryValue(summary, "Client Active Links"), "25");
    EXPECT_EQ(SummaryValue(summary, "Client Bad Requests"), "0");
    EXPECT_EQ(SummaryValue(summary, "OPC UA Server"), "Not running");
    EXPECT_EQ(SummaryValue(summary, "Login Fails"), "0");
}

// A changed rights file reaches every link; an unchanged one posts nothing.
TEST(NativeServer, ASecurityChangeReachesEveryLink)
{
    StartedServer s;
    ASSERT_TRUE(s.started) << s.log.All();
    // The links never log on: each writes its line at once.
    s.server->GetNativeServer()->SetSumUpLinesBeforeLogon(false);
    Sockets clients;
    clients.fds = {Connect(s.Port()), Connect(s.Port())};
    ASSERT_TRUE(WaitForLinks(*s.server->GetNativeServer(), 2));
    std::string const rights = s.server->GetSecurityFolder() + "/" + CSecuritySettings::FileName;

    s.server->ProcessChangeInSecuritySettings();
    EXPECT_TRUE(s.log.Has("Server: Process security rights change..."));

    CSecuritySettings changed;
    changed.InitialiseForServer(false);
    changed.AddNewUser("operator", 1);
    ASSERT_TRUE(changed.SaveTextFile(CZVFilePath(rights), nullptr));
    s.server->ProcessChangeInSecuritySettings();
    EXPECT_TRUE(s.log.WaitForCount("Security settings changed", 2)) << s.log.All();
    // Links take their messages in order: had the unchanged reload posted
    // any, they would be counted before these.
    EXPECT_EQ(s.log.Count("Security settings changed"), 2);
}

// The server log files stay within the total of argument 12 (raised to the
// smallest total the log files accept); a test comment is framed there, and
// events are echoed there above driver log level 7.
TEST(NativeServer, ServerLogFilesRotateWithinTheTotalSize)
{
    StartedServer s({"-logsize", "65536", "-driverloglevel", "8"}, true);
    ASSERT_TRUE(s.started);
    s.server->RecordTestCommentInLogFiles("comment of the test");
    std::string const line(200, 'x');
    for (int i = 0; i < 2000; ++i)
        s.server->PrintLog("%s", line.c_str());
    std::string const folder = s.server->GetServerLogFolder();
    uintmax_t total = 0;
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("ZVServer_", 0) != 0)
            continue;
        total += entry.file_size();
        ++files;
    }
    EXPECT_GT(files, 1);
    long long const limit = std::max<long long>(65536, COutputLogToFileWithoutCS::MinimumTotalSize);
    EXPECT_LE(total, static_cast<uintmax_t>(limit + 4096)) << files << " files";
    s.server->StopAndDeleteServer();
    s.server->CloseServerLogFile();
    std::string all;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("ZVServer_", 0) == 0)
            all += ZVTestReadFile(entry.path().string());
    EXPECT_NE(all.find("Message 'Service stopped'"), std::string::npos);
}

TEST(NativeServer, ATestCommentIsFramedInTheServerLog)
{
    StartedServer s;
    ASSERT_TRUE(s.started);
    s.server->RecordTestCommentInLogFiles("comment of the test");
    std::string const stars(70, '*');
    std::vector<std::string> const lines = s.log.Lines();
    auto const at = std::find(lines.begin(), lines.end(), "* comment of the test");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(at - lines.begin(), 2);
    ASSERT_LE(lines.end() - at, lines.end() - lines.begin() - 2);
    EXPECT_EQ(*(at - 2), stars);
    EXPECT_EQ(*(at - 1), "*");
    EXPECT_EQ(*(at + 1), "*");
    EXPECT_EQ(*(at + 2), stars);
}

// A certificate and key kept in memory only: a new self-signed pair when
// made, or nothing at all.
class MemoryPair : public CertificateAndKey {
public:
    CertificateReadResult ReadCertificateAndKey(CertificateAndKey*, ZVNetworkInfo const&, COutputLog*) override
    {
        return CertificateReadNone;
    }
    bool SaveCertificateAndKey(COutputLog*) override { return true; }
    bool Make(COutputLog& log)
    {
        ZVNetworkInfo host;
        host.SetCanonicalHostName("localhost");
        host.AddHostName("localhost");
        return InitCertificateAndKey(SelfSigned, nullptr, "Velmarck SCADA", "Test", nullptr, host, &log);
    }
    // Keeps its certificate with the key of other.
    void TakeKeyOf(MemoryPair& other)
    {
        SetPrivateKey(other.m_pPrivateKey);
        other.m_pPrivateKey = nullptr;
    }
};

// A pair OpenSSL refuses: each queued OpenSSL error is logged and the native
// server gets no TLS context, so it does not start.
TEST(NativeServer, APairOpenSSLRefusesFailsTheStartWithItsErrors)
{
    ServerOnFolder f;
    struct Case {
        char const* what;
        bool mismatchedKey; // else no certificate and no key at all
    } const cases[] = {{"the key of another certificate", true}, {"no certificate", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto pair = std::make_unique<MemoryPair>();
        if (c.mismatchedKey) {
            MemoryPair other;
            ASSERT_TRUE(pair->Make(f.log) && other.Make(f.log)) << f.log.All();
            pair->TakeKeyOf(other);
        }
        f.log.Clear();
        CTcpServer tcp(&f.log, 0, f.server.get());
        EXPECT_FALSE(tcp.InitialiseServer(std::move(pair)));
        EXPECT_EQ(tcp.GetTlsContext(), nullptr);
        std::vector<std::string> const lines = f.log.Lines();
        long const errors = std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
            return std::regex_search(line, std::regex("SSL Error [0-9]+: error:[0-9A-F]+:"));
        });
        EXPECT_GE(errors, 1) << f.log.All();
    }
}

// A tag request's completion reaches its link's TCP server only while the
// server is there: one that comes after the server has gone (a driver's task
// that ends a request while the server stops) is dropped and logged, never
// posted into the deleted server.
TEST(NativeServer, ACompletionAfterItsServerHasGoneIsDropped)
{
    ServerOnFolder f;
    auto tcp = std::make_unique<CTcpServer>(&f.log, 0, f.server.get());
    ASSERT_TRUE(tcp->StartTcpServer());
    void* const gone = tcp.get();
    tcp.reset();
    COutputLogToRawList messages;
    f.server->OnTagRequestComplete({gone, 7, 1}, "Plant.Level", 0, messages, nullptr);
    EXPECT_TRUE(f.log.Has("*** PostLinkMessage for link 7 failed")) << f.log.All();
}

}  // namespace ZV_TEST_FILE_ID

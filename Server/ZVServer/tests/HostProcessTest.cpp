// The host program as a child process on a temporary folder: start-up, the
// certificate, listening, the stop order and the exit codes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProcessSupport.h"
#include "NativeLogonSupport.h"
#include "NativeTestSupport.h"
#include "OpcUATestClient.h"
#include "OpcUAUserNameSessionClient.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestPamAccount.h"
#include "ZVTestPamGate.h"
#include "ZVTestProcess.h"
#include "ZVTestProcessMemory.h"
#include "ZVTestReopeningFlood.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

constexpr int kWaitMs = zvsvrtest::HostProcess::WaitMs;

// The build's host program.
struct Host : zvsvrtest::HostProcess {
    bool Start(std::vector<std::string> const& extra = {}, std::vector<std::string> const& launcher = {})
    {
        return HostProcess::Start(SCADA_HOST_PATH, extra, launcher);
    }
    // Started for the account's logons (its PAM folder made, clear-text
    // logons allowed) with OPC UA on uaPort and the extra arguments.
    bool StartForAccount(ZVTestPamAccount const& account, int uaPort, std::vector<std::string> const& extra = {})
    {
        std::filesystem::create_directories(dir.File("pam"));
        std::vector<std::string> arguments {"-allow-cleartext-logon", "-pamservice", account.m_Service, "-opcua",
                                            "-opcuaport", std::to_string(uaPort)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Start(arguments);
    }
};

bool Connects(int family, char const* address, unsigned port)
{
    int const fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (family == AF_INET) {
        sockaddr_in peer {};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &peer.sin_addr);
        ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    } else {
        sockaddr_in6 peer {};
        peer.sin6_family = AF_INET6;
        peer.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address, &peer.sin6_addr);
        ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    close(fd);
    return ok;
}

// A connection to the port on 127.0.0.1, or -1.
int ConnectLoopback(unsigned port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return fd;
    close(fd);
    return -1;
}

// The threads of a running process.
int ThreadCount(pid_t pid)
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Every text appears in the log, each after the one before.
void ExpectInOrder(std::string const& log, std::vector<std::string> const& texts)
{
    size_t at = 0;
    for (std::string const& text : texts) {
        size_t const found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "'" << text << "' missing after offset " << at;
        at = found + text.size();
    }
}

// One host serves the checks of a whole run, as each start of the sanitized
// host costs seconds of CPU: start-up, the certificate, listening (native on
// both address families, OPC UA with -opcua on the port of -opcuaport), the
// rights read again on SIGHUP, and the stop order on SIGTERM, OPC UA stopped
// with the native server.
TEST(HostProcess, StartsListensReloadsRightsAndStopsInOrderOnSIGTERM)
{
    int const opcUaPort = ZVTestFreePort();
    ASSERT_NE(opcUaPort, 0);

    Host host;
    ASSERT_TRUE(host.Start({"-opcua", "-opcuaport", std::to_string(opcUaPort)}));
    EXPECT_TRUE(Connects(AF_INET, "127.0.0.1", host.port));
    EXPECT_TRUE(Connects(AF_INET6, "::1", host.port));
    EXPECT_TRUE(Connects(AF_INET, "127.0.0.1", opcUaPort));

    std::string const certificates = host.Root() + "/Server/Certificates/";
    struct stat key {};
    ASSERT_EQ(stat((certificates + "ZVServer.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    if (ZVTestProcess::FindProgram("openssl")) {
        std::string text;
        EXPECT_EQ(ZVTestProcess::Run({"openssl", "x509", "-noout", "-text", "-in", certificates + "ZVServer.cer"}, text,
                                     kWaitMs),
                  0);
        EXPECT_NE(text.find("Velmarck SCADA"), std::string::npos) << text;
        // Clients that connect by a loopback address can verify it.
        EXPECT_NE(text.find("IP Address:127.0.0.1"), std::string::npos) << text;
        EXPECT_NE(text.find("IP Address:0:0:0:0:0:0:0:1"), std::string::npos) << text;
    }

    // Links that asked for TLS in their Negotiate and then stall the
    // handshake (nothing, or half a ClientHello) are closed by the server
    // after its handshake time-out, and the worker threads they took end.
    {
        int const threadsBefore = ThreadCount(host.process.Pid());
        constexpr int kStalled = 30;  // more than one worker thread serves
        std::vector<int> stalled;
        zvsvrtest::Bytes const negotiate = zvsvrtest::EncodeFrame(1, 1, zvsvrtest::NegotiateBody(69, true));
        zvsvrtest::Bytes const halfHello = {0x16, 0x03, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFC, 0x03, 0x03};
        for (int i = 0; i < kStalled; ++i) {
            int const fd = ConnectLoopback(host.port);
            ASSERT_GE(fd, 0) << i;
            stalled.push_back(fd);
            ASSERT_EQ(send(fd, negotiate.data(), negotiate.size(), MSG_NOSIGNAL), ssize_t(negotiate.size()));
            if (i % 2 == 1)
                ASSERT_EQ(send(fd, halfHello.data(), halfHello.size(), MSG_NOSIGNAL), ssize_t(halfHello.size()));
        }
        // Each link reads its Negotiate reply and then the server's close.
        auto const closedBy = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(CClientLink::TlsHandshakeTimeoutMs + kWaitMs);
        int closed = 0;
        for (int fd : stalled) {
            for (;;) {
                auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    closedBy - std::chrono::steady_clock::now());
                pollfd wait {fd, POLLIN, 0};
                if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                    break;
                char bytes[256];
                ssize_t const got = recv(fd, bytes, sizeof bytes, 0);
                if (got <= 0) {
                    ++closed;
                    break;
                }
            }
            close(fd);
        }
        EXPECT_EQ(closed, kStalled) << "links with a stalled TLS handshake were left open";
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (ThreadCount(host.process.Pid()) > threadsBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(ThreadCount(host.process.Pid()), threadsBefore);
        EXPECT_NE(host.Log().find("*** Timeout waiting for the TLS handshake"), std::string::npos);
    }

    // The log files are the owner's alone, like the server's other files.
    struct stat logFile {};
    ASSERT_EQ(stat((host.Root() + "/Logs/ZVServer_001.log").c_str(), &logFile), 0);
    EXPECT_EQ(logFile.st_mode & 0777, 0600u);

    // SIGHUP reloads the rights: a changed file reaches every link as a
    // security change, an unchanged one posts nothing.
    std::string line;
    host.process.Signal(SIGHUP);
    ASSERT_TRUE(host.process.ReadLine(line, kWaitMs));
    EXPECT_EQ(line, "Security settings checked");
    // Information lines reach the log file in blocks, shortly after they are logged.
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ZVTestContains(host.Log(), "Process security rights change...") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(host.Log().find("Process security rights change..."), std::string::npos);

    host.process.Signal(SIGTERM);
    EXPECT_EQ(host.process.Wait(kWaitMs), 0);
    std::string const log = host.Log();
    // The PAM service file cannot be written into a missing folder: no user
    // name and password logon, guest only.
    // The listen thread writes its first line from its own thread, so it may
    // come before or after the start-up summary.
    ExpectInOrder(log, {"Server: StartServer", "Server: Enabling Guest Account...", "Saving certificate",
                        "Listen thread started"});
    ExpectInOrder(log, {"Saving certificate", "Writing startup summary"});
    // Events reach the log through the event thread: "Service stopped" is
    // among the last it writes.
    ExpectInOrder(log, {"Stopping the work queue thread...", "WaitForZVServerShutdown...",
                        "Stop the server management thread...", "Stopping the event thread...",
                        "Message 'Service stopped'", "...event thread has stopped"});
    ExpectInOrder(log, {"WaitForOpcUAServerShutdown...", "... stopped", "WaitForZVServerShutdown...",
                        "... Server thread stopped"});
    EXPECT_NE(log.find("Severity 500, Type 0 (Simple), Category 16, Source 'Velmarck SCADA', Message 'Service "
                       "started'"),
              std::string::npos);

    std::string const summary = ZVTestReadFile(host.Root() + "/Logs/ServerStartSummary.log");
    ExpectInOrder(summary, {"Velmarck SCADA Server V3.78.7088\n", "3rd Party Software:\n", "\tOpenSSL", "-port 0",
                            "Host Information:", "Server Start Time: "});
    EXPECT_NE(summary.find("-opcua"), std::string::npos);
}

TEST(HostProcess, ExitCodes)
{
    {
        Host host;
        std::string out;
        EXPECT_EQ(ZVTestProcess::Run({SCADA_HOST_PATH, "-nosuch"}, out, kWaitMs), 2);
        EXPECT_EQ(ZVTestProcess::Run({SCADA_HOST_PATH, "-port", "x"}, out, kWaitMs), 2);
    }
    // A port another process holds: the native server cannot listen.
    Host first;
    ASSERT_TRUE(first.Start());
    ZVTestTempDir other;
    std::string out;
    EXPECT_EQ(ZVTestProcess::Run({SCADA_HOST_PATH, "-folder", other.File("root"), "-port", std::to_string(first.port),
                                  "-pamfolder", other.File("pam")},
                                 out, kWaitMs),
              1);
    first.process.Signal(SIGINT);
    EXPECT_EQ(first.process.Wait(kWaitMs), 0);
}

// --- the default configuration for new installations, seen by a client ---

// What the Python client of the native protocol reads from the host: the
// state, then each summary sample as "name\tvalue"; the last line "OK".
std::string ClientStateReport(Host const& host)
{
    std::string out;
    ZVTestProcess::Run({"/usr/bin/python3", std::string(ZV_TEST_FIXTURES) + "/peers/native_state_client.py",
                        std::to_string(host.port), host.Root() + "/Server/Certificates/ZVServer.cer"},
                       out, kWaitMs);
    return out;
}

// With -newinstall a fresh host loads the generated default (the demo folder,
// its tags, alarm and program: 8 tags with the root), without it a blank database (the
// root alone). Both are new, so both are saved when the host stops.
TEST(HostProcess, NewInstallLoadsTheGeneratedDefaultConfiguration)
{
    struct Case {
        bool newInstall;
        char const* totalTags;
    } const cases[] = {{true, "Total Tags\t8\n"}, {false, "Total Tags\t1\n"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.newInstall);
        Host host;
        std::vector<std::string> extra {"-guest", "-defaults", ZV_DEFAULTS_FOLDER};
        if (c.newInstall)
            extra.push_back("-newinstall");
        ASSERT_TRUE(host.Start(extra));
        std::string const report = ClientStateReport(host);
        // The state and the counters of the database, then of the server.
        ExpectInOrder(report, {"STATE 1\n", c.totalTags, "Client Active Links\t1\n", "Client Bad Requests\t0\n",
                               "OPC UA Server\tNot running\n", "Login Fails\t0\n", "OK\n"});
        host.process.Signal(SIGTERM);
        EXPECT_EQ(host.process.Wait(kWaitMs), 0);
        std::string const log = host.Log();
        EXPECT_EQ(log.find("Initialise database from 'Default Configuration for new installations'") !=
                      std::string::npos,
                  c.newInstall);
        EXPECT_TRUE(std::filesystem::is_regular_file(host.Root() + "/Configuration/Server.zvdbc"));
    }
}

// User and system CPU time of the process, in seconds.
double CpuSeconds(pid_t pid)
{
    std::string const stat = ZVTestReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t const end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    double ticks = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Lines of text holding the word.
size_t CountLines(std::string const& text, std::string const& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

// At its descriptor limit the host stops watching the listening socket until
// a link closes (or a second passes) instead of failing accept() in a loop,
// logs the shortage once, and still takes every waiting connection in the
// end (the idle ones close after their first-request time-out).
TEST(HostProcess, AtTheDescriptorLimitAcceptWaitsInsteadOfSpinning)
{
    if (!ZVTestProcess::FindProgram("prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    Host host;
    // From one address the connections would stop at the limit of links
    // that have not logged on long before the descriptors run out.
    ASSERT_TRUE(host.Start({"-links-before-logon-per-address", "0"}, {"prlimit", "--nofile=96"}));
    auto const waitForLog = [&](std::string const& text, size_t count = 1) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (CountLines(host.Log(), text) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    // A sanitized host checks an object's virtual table with a pipe of its
    // own the first time it meets it, and at the limit that pipe fails: the
    // check then reports a fault that is none. So the few seconds at the
    // limit keep clear of the save the host makes on every half minute.
    // The same holds for the code that closes a link after its first-request
    // time-out and for the code that reads, checks and answers a Negotiate,
    // which the test relies on at the limit: one idle link goes that way and
    // one link negotiates first, while descriptors are left. (A busy machine
    // serves the last connection's Negotiate at the very limit: unprimed,
    // the host ended on that false report and closed it unanswered.)
    int const early = ConnectLoopback(host.port);
    ASSERT_GE(early, 0);
    ASSERT_TRUE(waitForLog("Timeout waiting for the first request"));
    ASSERT_TRUE(waitForLog("Deleted"));
    close(early);
    // Open to the end: closing it now could take its link's closing road at
    // the limit.
    zvsvrtest::FramingClient negotiated;
    ASSERT_TRUE(negotiated.Connect(static_cast<unsigned short>(host.port)));
    ASSERT_TRUE(negotiated.SendRequest(1, 1, zvsvrtest::NegotiateBody(69)));
    zvsvrtest::Frame negotiatedAnswer;
    ASSERT_EQ(negotiated.ReadFrame(negotiatedAnswer, kWaitMs), zvsvrtest::ReadStatus::Ok)
        << host.process.Diagnosis();
    auto const toNextSave = std::chrono::seconds(30) - std::chrono::system_clock::now().time_since_epoch() %
                                                           std::chrono::seconds(30);
    if (toNextSave < std::chrono::seconds(10))
        ASSERT_TRUE(waitForLog("Saving database instance...", CountLines(host.Log(), "Saving database instance...") + 1));
    int constexpr kConnections = 120;
    std::vector<int> clients;
    for (int i = 0; i + 1 < kConnections; ++i) {
        int const fd = ConnectLoopback(host.port);
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    // The last one asks to negotiate: its answer says that it was accepted
    // (its link never logs on, so its lines are summed up, not written).
    zvsvrtest::FramingClient last;
    ASSERT_TRUE(last.Connect(static_cast<unsigned short>(host.port)));
    ASSERT_TRUE(last.SendRequest(1, 1, zvsvrtest::NegotiateBody(69)));
    ASSERT_TRUE(waitForLog("accept() failed. Error 24"));
    double const cpuBefore = CpuSeconds(host.process.Pid());
    auto const wallBefore = std::chrono::steady_clock::now();
    zvsvrtest::Frame answer;
    ASSERT_EQ(last.ReadFrame(answer, kWaitMs), zvsvrtest::ReadStatus::Ok)
        << host.process.Diagnosis() << "\n"
        << host.Log().substr(host.Log().size() > 4000 ? host.Log().size() - 4000 : 0);
    double const cpu = CpuSeconds(host.process.Pid()) - cpuBefore;
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    for (int fd : clients)
        close(fd);

    std::string const log = host.Log();
    EXPECT_EQ(CountLines(log, "accept() failed"), 1u) << log;
    EXPECT_EQ(CountLines(log, "Not accepting connections until a link closes"), 1u);
    EXPECT_LT(cpu, 0.3 * wall) << cpu << " s of CPU in " << wall << " s";
    host.process.Signal(SIGTERM);
    EXPECT_EQ(host.process.Wait(kWaitMs), 0);
}

// True once the peer has closed the connection (whatever it sent before is
// read and dropped); false when it is still open after ms.
bool ClosedByPeer(int fd, int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry {fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

// The descriptor limit of this process raised to at least `wanted` for the
// life of the object; false when the hard limit does not allow it.
struct RaisedDescriptorLimit {
    rlimit saved {};
    bool raised = false;
    explicit RaisedDescriptorLimit(rlim_t wanted)
    {
        if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
            return;
        rlimit limit = saved;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
                return;
            limit.rlim_cur = wanted;
        }
        raised = setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~RaisedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// A client needs no password to open links, so links that never log on must
// not take the server from the others. A flood of native links that
// negotiate and then say nothing, from one address, and one of OPC UA
// channels left idle after OpenSecureChannel, from another, each larger than
// the host's descriptors: the links beyond the limit per address are refused
// at once (logged, not for every connection), a guest logon and an OPC UA
// channel from a third address are served throughout, and every idle link is
// closed once the logon bound has passed, while the guest's link, logged on,
// stays.
TEST(HostProcess, LinksThatNeverLogOnAreLimitedAndClosed)
{
    if (!ZVTestProcess::FindProgram("prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    constexpr int kFlood = 1500;
    constexpr char kHostDescriptors[] = "--nofile=1024";
    RaisedDescriptorLimit const descriptors(2 * kFlood + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open " << 2 * kFlood + 512 << " descriptors";
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.Start({"-guest", "-opcua", "-opcuaport", std::to_string(uaPort), "-logon-bound", "3"},
                           {"prlimit", kHostDescriptors}));

    // The connections the host answered and keeps, open on this side.
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> nativeIdle;
    std::vector<int> uaIdle;
    struct CloseAll {
        std::vector<int>& fds;
        ~CloseAll()
        {
            for (int fd : fds)
                close(fd);
        }
    } const closeUaIdle {uaIdle};
    // A guest logon and an OPC UA channel from an address of its own.
    auto const othersServed = [&](char const* when) {
        SCOPED_TRACE(when);
        auto guest = std::make_unique<zvsvrtest::FramingClient>();
        guest->sourceAddress = "127.0.0.4";
        EXPECT_TRUE(zvsvrtest::logon::Open(*guest, static_cast<unsigned short>(host.port), false));
        EXPECT_TRUE(zvsvrtest::logon::Logon(*guest, "Guest", "").success);
        zvsvrtest::OpcUATestClient channel(static_cast<uint16_t>(uaPort), "127.0.0.4");
        EXPECT_TRUE(channel.IsConnected() && channel.OpenChannel());
        return guest;
    };

    int nativeRefused = 0;
    for (int i = 0; i < kFlood; ++i) {
        auto client = std::make_unique<zvsvrtest::FramingClient>();
        client->sourceAddress = "127.0.0.2";
        zvsvrtest::Frame frame;
        ASSERT_TRUE(client->Connect(static_cast<unsigned short>(host.port)))
            << "the host stopped accepting after " << i << " links";
        ASSERT_TRUE(client->SendRequest(1, 1, zvsvrtest::NegotiateBody(69))) << i;
        zvsvrtest::ReadStatus const status = client->ReadFrame(frame, kWaitMs);
        ASSERT_NE(status, zvsvrtest::ReadStatus::Timeout) << "the host stopped answering after " << i << " links";
        if (status == zvsvrtest::ReadStatus::Ok)
            nativeIdle.push_back(std::move(client));
        else
            ++nativeRefused;
    }
    auto const guest = othersServed("after the native flood");

    int uaRefused = 0;
    for (int i = 0; i < kFlood; ++i) {
        zvsvrtest::OpcUATestClient client(static_cast<uint16_t>(uaPort), "127.0.0.3");
        ASSERT_TRUE(client.IsConnected()) << i;
        if (client.OpenChannel()) {
            uaIdle.push_back(client.ReleaseSocket());
        } else {
            ASSERT_TRUE(client.WaitForClose(kWaitMs)) << "the host stopped answering after " << i << " channels";
            ++uaRefused;
        }
    }
    othersServed("after the OPC UA flood");

    for (auto const& client : nativeIdle)
        ASSERT_TRUE(ClosedByPeer(client->Fd(), kWaitMs)) << "an idle native link stayed open";
    for (int fd : uaIdle)
        ASSERT_TRUE(ClosedByPeer(fd, kWaitMs)) << "an idle OPC UA channel stayed open";
    // The guest's link is still served.
    zvsvrtest::Frame echo;
    ASSERT_TRUE(guest->SendRequest(3, 3, zvsvrtest::Bytes {1, 2, 3}));
    EXPECT_EQ(guest->ReadFrame(echo, kWaitMs), zvsvrtest::ReadStatus::Ok);
    EXPECT_EQ(echo.body, (zvsvrtest::Bytes {1, 2, 3}));

    std::string const log = host.Log();
    EXPECT_GT(nativeRefused, 0);
    EXPECT_GT(uaRefused, 0);
    for (auto const& [address, refused] : {std::pair {"127.0.0.2", nativeRefused}, std::pair {"127.0.0.3", uaRefused}}) {
        size_t const lines = CountLines(log, std::string("Refusing connections from ") + address + ":");
        EXPECT_GE(lines, 1u) << address;
        EXPECT_LT(lines, static_cast<size_t>(refused)) << address;
    }
    EXPECT_NE(log.find("Not logged on within 3000 ms of connecting, closing"), std::string::npos);
    host.process.Signal(SIGTERM);
    EXPECT_EQ(host.process.Wait(kWaitMs), 0);
}

// 16 addresses keep more idle links open on both ports than the host takes
// before logon, reopening each one it closes. While they do, a newcomer gets
// in every time: the guest and a user's password log on, and an OPC UA
// channel opens; a guest logged on before the flood is served throughout.
// The flood's refusals and the links closed to make room are summed up
// instead of a line each. A stop closes the listening sockets first: no
// connection of the flood is accepted once the stop has begun.
TEST(HostProcess, AFullLimitLetsNewcomersInWhileTheFloodRuns)
{
    constexpr int kAddresses = 16;
    constexpr int kPerAddress = 20;
    RaisedDescriptorLimit const descriptors(2 * kAddresses * kPerAddress + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    std::unique_ptr<ZVTestPamAccount> account;
    if (ZVTestPamUnavailableReason().empty()) {
        account = std::make_unique<ZVTestPamAccount>();
        ASSERT_TRUE(account->CreateUser());
    }
    Host host;
    // The host writes its PAM service file there.
    std::filesystem::create_directories(host.dir.File("pam"));
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.Start({"-guest", "-allow-cleartext-logon", "-opcua", "-opcuaport", std::to_string(uaPort),
                            "-links-before-logon", "200", "-links-before-logon-per-address", "16"}));
    auto const port = static_cast<unsigned short>(host.port);

    zvsvrtest::FramingClient before;
    before.sourceAddress = "127.0.0.4";
    ASSERT_TRUE(zvsvrtest::logon::Open(before, port, false));
    ASSERT_TRUE(zvsvrtest::logon::Logon(before, "Guest", "").success);

    ZVTestReopeningFlood flood({port, static_cast<unsigned short>(uaPort)}, kAddresses, kPerAddress);
    // Both servers are full: the flood's links are turned away.
    ASSERT_TRUE(flood.WaitUntilTurnedAway()) << flood.Connections() << " connections";

    uint32_t sequence = 2;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        zvsvrtest::FramingClient guest;
        guest.sourceAddress = "127.9.9.9";
        ASSERT_TRUE(zvsvrtest::logon::Open(guest, port, false));
        EXPECT_TRUE(zvsvrtest::logon::Logon(guest, "Guest", "").success);
        if (account != nullptr) {
            zvsvrtest::FramingClient user;
            user.sourceAddress = "127.9.9.9";
            ASSERT_TRUE(zvsvrtest::logon::Open(user, port, false));
            zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::Logon(user, account->m_User, account->m_Password);
            EXPECT_TRUE(reply.success) << (reply.messages.empty() ? std::string("no message") : reply.messages[0].text);
        }
        zvsvrtest::OpcUATestClient channel(static_cast<uint16_t>(uaPort), "127.9.9.9");
        EXPECT_TRUE(channel.IsConnected() && channel.OpenChannel());
        zvsvrtest::Frame echo;
        ASSERT_TRUE(before.SendRequest(++sequence, 3, zvsvrtest::Bytes {1, 2, 3}));
        EXPECT_EQ(before.ReadFrame(echo, kWaitMs), zvsvrtest::ReadStatus::Ok);
    }

    host.process.Signal(SIGTERM);
    EXPECT_EQ(host.process.Wait(kWaitMs), 0);
    flood.Stop();
    std::string const log = host.Log();
    // Each server says once that it is full, and sums it up at its stop.
    EXPECT_GE(CountLines(log, "links have not logged on (limit 200): closing the oldest"), 2u);
    EXPECT_LE(CountLines(log, "links have not logged on (limit 200)"), 4u);
    EXPECT_GE(CountLines(log, "Links not logged on, last"), 2u);
    EXPECT_LE(CountLines(log, "Refusing connections from"), 2u);
    size_t const closing = log.find("Closing the listening sockets");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_LT(closing, log.find("Stopping the work queue thread"));
    // No connection taken after that (the summaries name the line's kind,
    // "Accepted connection # from ...", without its number).
    for (size_t at = log.find("Accepted connection ", log.rfind("Closing the listening sockets"));
         at != std::string::npos; at = log.find("Accepted connection ", at + 1))
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(log[at + 20]))) << log.substr(at, 80);
}

// The counts of a kind in the summaries of the lines of links that never
// logged on ("<kind> <count>" after the summary's heading), added up.
unsigned SummedUp(std::string const& log, std::string const& what)
{
    unsigned sum = 0;
    std::string const heading = "Lines of links that never logged on, last ";
    for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1)) {
        std::string const line = log.substr(at, log.find('\n', at) - at);
        size_t found = line.find(what);
        if (found == std::string::npos)
            continue;
        // "N links from" counts before the word, a kind's count after it.
        if (what == " links from") {
            size_t begin = found;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1])))
                --begin;
            sum += static_cast<unsigned>(std::stoul(line.substr(begin, found - begin)));
        } else {
            sum += static_cast<unsigned>(std::stoul(line.substr(found + what.size())));
        }
    }
    return sum;
}

// A host open to floods on both ports (guests, OPC UA), with a small log
// (-logsize 102400) and a small limit of links before logon (40), and the
// start of its first log file, which a flood must not rotate away.
struct FloodedHost {
    Host host;
    int uaPort = ZVTestFreePort();
    std::string start;

    testing::AssertionResult Start(std::vector<std::string> const& more = {})
    {
        if (uaPort == 0)
            return testing::AssertionFailure() << "no free port for OPC UA";
        std::vector<std::string> arguments {"-guest", "-opcua", "-opcuaport", std::to_string(uaPort),
                                            "-logsize", "102400", "-links-before-logon", "40"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        if (!host.Start(arguments))
            return testing::AssertionFailure() << "the host did not start";
        start = ZVTestReadFile(host.Root() + "/Logs/ZVServer_001.log");
        if (start.find("Velmarck SCADA") == std::string::npos)
            return testing::AssertionFailure() << "no start lines in the first log file: " << start;
        return testing::AssertionSuccess();
    }
    std::vector<unsigned short> Ports() const
    {
        return {static_cast<unsigned short>(host.port), static_cast<unsigned short>(uaPort)};
    }
    // SIGTERM: exit code 0, and the first log file still begins with the
    // start's lines.
    void StopKeepingTheStart()
    {
        host.process.Signal(SIGTERM);
        EXPECT_EQ(host.process.Wait(kWaitMs), 0) << host.process.Diagnosis();
        std::string const first = ZVTestReadFile(host.Root() + "/Logs/ZVServer_001.log");
        ASSERT_FALSE(first.empty()) << "the first log file was deleted";
        EXPECT_EQ(first.compare(0, start.size(), start), 0) << "the start's lines are gone";
    }
};

// Links that never log on (idle ones, closed to make room, and ones that
// send bytes that are no request, closed at once) from many addresses, on
// the native and the OPC UA port, reopened as soon as they close: with the
// log's total at its smallest (six files of 16 kB) a few hundred such links
// writing their own lines rotated the start out of the log. The first file
// keeps the start's lines after thousands of them, and each server sums
// their lines up: every link counted, by kind, the first of each kind in
// full.
TEST(HostProcess, AFloodOfLinksThatNeverLogOnKeepsTheStartInTheLog)
{
    constexpr int kAddresses = 8;
    constexpr int kPerAddress = 8;
    RaisedDescriptorLimit const descriptors(6 * kAddresses * kPerAddress + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    FloodedHost flooded;
    ASSERT_TRUE(flooded.Start());
    int connections = 0;
    {
        ZVTestReopeningFlood idle(flooded.Ports(), kAddresses, kPerAddress);
        ZVTestReopeningFlood junk(flooded.Ports(), kAddresses / 2, 2, std::string(24, '\x7f'), 2);
        ASSERT_TRUE(idle.WaitForConnections(1500)) << idle.Connections() << " connections";
        ASSERT_TRUE(junk.WaitForConnections(500)) << junk.Connections() << " connections";
        idle.Stop();
        junk.Stop();
        connections = idle.Connections() + junk.Connections();
    }
    flooded.StopKeepingTheStart();
    std::string const log = flooded.host.Log();
    // One summary per server at least, at the stop.
    EXPECT_GE(CountLines(log, "Lines of links that never logged on, last"), 2u);
    EXPECT_GE(CountLines(log, "(stopping)"), 2u);
    // Every connection the server took is a link counted once: a few may
    // still have waited in the listening queue at the stop.
    unsigned const links = SummedUp(log, " links from");
    EXPECT_GE(links, static_cast<unsigned>(connections) / 2) << connections << " connections";
    EXPECT_LE(links, static_cast<unsigned>(connections));
    EXPECT_EQ(SummedUp(log, " Created "), links);
    EXPECT_EQ(SummedUp(log, " Deleted "), links);
    // The first of a kind in full: a link created, closed for bytes that are
    // no request.
    EXPECT_GE(CountLines(log, ": Created"), 2u);
    EXPECT_GE(CountLines(log, ": Protocol error"), 1u);
    EXPECT_LT(CountLines(log, ": Created"), static_cast<size_t>(links) / 10);
}

// The same flood at the highest log levels of both ports: the workers that
// serve the links wrote their own lines for every poll, reference and start
// or stop as links came and went, which no link held, and rotated the
// start's lines out of the log within seconds. Their lines are summed up
// with the links', so the first file keeps the start. Links whose first
// bytes are no request close on their worker while the accepting thread
// lets go of them: its last release wrote its line into the link's own log
// after the count went down, which the worker had freed by then (the
// sanitized host ended on the use after free).
TEST(HostProcess, AFloodKeepsTheStartInTheLogAtTheHighestLogLevels)
{
    constexpr int kAddresses = 8;
    constexpr int kPerAddress = 8;
    RaisedDescriptorLimit const descriptors(6 * kAddresses * kPerAddress + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    FloodedHost flooded;
    ASSERT_TRUE(flooded.Start({"-loglevel", "5", "-opcualoglevel", "5"}));
    {
        ZVTestReopeningFlood idle(flooded.Ports(), kAddresses, kPerAddress);
        ZVTestReopeningFlood junk(flooded.Ports(), kAddresses, kPerAddress, std::string(24, '\x7f'), 2);
        ASSERT_TRUE(idle.WaitForConnections(1000))
            << idle.Connections() << " connections; the host " << flooded.host.process.Diagnosis();
        ASSERT_TRUE(junk.WaitForConnections(2000))
            << junk.Connections() << " connections; the host " << flooded.host.process.Diagnosis();
        ASSERT_FALSE(flooded.host.process.HasEnded()) << flooded.host.process.Diagnosis();
    }
    flooded.StopKeepingTheStart();
    // The workers' lines are counted, the first of a kind in full.
    std::string const log = flooded.host.Log();
    EXPECT_GE(CountLines(log, "TCPThread #: Created "), 1u);
    EXPECT_LE(CountLines(log, ": Poll returns"), 2u * CountLines(log, "Lines of links that never logged on"));
}

// Twice as many addresses as the host takes links before logon each hold one
// idle link on both ports and reopen it as soon as it is closed, so that
// every new connection makes the host close a link. A newcomer whose
// password is being checked is never the link closed, nor is one that has
// just talked while links silent longer are there: each right logon of a
// newcomer gets in, natively and over OPC UA.
TEST(HostProcess, ANewcomerIsNotClosedForRoomWhileItsPasswordIsChecked)
{
    ZV_PAM_OR_SKIP();
    constexpr int kAddresses = 80;
    RaisedDescriptorLimit const descriptors(2 * kAddresses + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    Host host;
    std::filesystem::create_directories(host.dir.File("pam"));
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.Start({"-allow-cleartext-logon", "-opcua", "-opcuaport", std::to_string(uaPort),
                            "-links-before-logon", std::to_string(kAddresses / 2)}));
    auto const port = static_cast<unsigned short>(host.port);

    ZVTestReopeningFlood flood({port, static_cast<unsigned short>(uaPort)}, kAddresses, 1);
    ASSERT_TRUE(flood.WaitUntilTurnedAway()) << flood.Connections() << " connections";

    for (int round = 0; round < 2; ++round) {
        std::string const source = "127.9.9." + std::to_string(flood.Connections() % 250 + 1);
        SCOPED_TRACE("newcomer from " + source);
        zvsvrtest::FramingClient user;
        user.sourceAddress = source;
        ASSERT_TRUE(zvsvrtest::logon::Open(user, port, false));
        ASSERT_TRUE(zvsvrtest::logon::SendLogon(user, account.m_User, account.m_Password));
        zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::ReadLogonReply(user);
        EXPECT_TRUE(reply.success) << (reply.read ? "refused" : "the link was closed");
        zvsvrtest::UserNameSessionClient ua(static_cast<uint16_t>(uaPort), source.c_str());
        ASSERT_TRUE(ua.Create());
        EXPECT_EQ(ua.Activate(ua.UserName(account.m_User, account.m_Password, ua.m_ServerNonce.GetBytes())), 0u);
    }
    flood.Stop();
    EXPECT_TRUE(host.Stop());
}

// An OPC UA Hello for the port, as a flood's link sends it before it falls
// silent.
std::string OpcUAHello(int port)
{
    std::string const url = "opc.tcp://127.0.0.1:" + std::to_string(port);
    std::string hello = "HELF";
    auto const put = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            hello += static_cast<char>(value >> (8 * i));
    };
    put(static_cast<uint32_t>(8 + 5 * 4 + 4 + url.size()));
    for (uint32_t const field : {0u, 65536u, 65536u, 0u, 0u})
        put(field);
    put(static_cast<uint32_t>(url.size()));
    return hello + url;
}

// Logs the account's user on natively from each address (cleartext).
testing::AssertionResult LogOnFromEach(unsigned short port, ZVTestPamAccount const& account,
                                       std::vector<std::string> const& addresses)
{
    for (std::string const& address : addresses) {
        zvsvrtest::FramingClient client;
        client.sourceAddress = address;
        if (!zvsvrtest::logon::Open(client, port, false))
            return testing::AssertionFailure() << address << ": not served";
        if (!zvsvrtest::logon::Logon(client, account.m_User, account.m_Password).success)
            return testing::AssertionFailure() << address << ": logon refused";
    }
    return testing::AssertionSuccess();
}

// A flood from twice as many addresses as the host takes links before logon
// (linksBeforeLogon), each link saying Hello and nothing more, reopened as
// soon as it is closed; OPC UA clients of the account's user at the given
// addresses create their sessions, wait until the whole flood has been
// turned over, then activate them. Succeeds when every one logged on.
testing::AssertionResult SessionsLogOnBesideAFlood(uint16_t uaPort, int linksBeforeLogon,
                                                  ZVTestPamAccount const& account,
                                                  std::vector<std::string> const& addresses)
{
    ZVTestReopeningFlood flood({uaPort}, 2 * linksBeforeLogon, 1, OpcUAHello(uaPort));
    if (!flood.WaitUntilTurnedAway())
        return testing::AssertionFailure() << "the flood was not turned away: " << flood.Connections()
                                           << " connections";
    std::vector<std::unique_ptr<zvsvrtest::UserNameSessionClient>> clients;
    for (std::string const& address : addresses) {
        clients.push_back(std::make_unique<zvsvrtest::UserNameSessionClient>(uaPort, address.c_str()));
        if (!clients.back()->Create())
            return testing::AssertionFailure() << address << ": no session";
    }
    if (!flood.WaitUntilTurnedOver())
        return testing::AssertionFailure() << "the flood was not turned over: " << flood.Connections()
                                           << " connections";
    std::string refused;
    for (size_t n = 0; n < clients.size(); ++n)
        if (clients[n]->Activate(clients[n]->UserName(account.m_User, account.m_Password,
                                                       clients[n]->m_ServerNonce.GetBytes())) != 0)
            refused += " " + addresses[n];
    flood.Stop();
    if (!refused.empty())
        return testing::AssertionFailure() << "not logged on:" << refused;
    return testing::AssertionSuccess();
}

// Users at addresses where they logged on before keep their link room on
// both ports beside a flood from more addresses than the host takes links
// before logon, each link saying Hello and then nothing, reopened as soon as
// it is closed. 15 OPC UA clients of known users that have created their
// sessions and wait until the whole flood has been turned over all log on:
// their links were closed for room as the links silent longest.
TEST(HostProcess, KnownUsersKeepTheirOpcUALinksBesideAFloodFromManyAddresses)
{
    ZV_PAM_OR_SKIP();
    constexpr int kLinksBeforeLogon = 40;
    constexpr int kFloodAddresses = 2 * kLinksBeforeLogon;
    constexpr int kUsers = 15;
    RaisedDescriptorLimit const descriptors(2 * kFloodAddresses + 4 * kUsers + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.StartForAccount(account, uaPort, {"-links-before-logon", std::to_string(kLinksBeforeLogon)}));
    auto const port = static_cast<unsigned short>(host.port);
    std::vector<std::string> users;
    for (int user = 0; user < kUsers; ++user)
        users.push_back("127.9.4." + std::to_string(user + 1));
    // Each user has logged on from its address before.
    ASSERT_TRUE(LogOnFromEach(port, account, users));
    EXPECT_TRUE(SessionsLogOnBesideAFlood(static_cast<uint16_t>(uaPort), kLinksBeforeLogon, account, users));
    EXPECT_TRUE(host.Stop());
}

// A native Negotiate, as a flood's link sends it before it falls silent;
// one that asks for TLS leaves the host in its TLS handshake.
std::string NativeNegotiate(bool tls = false)
{
    zvsvrtest::Bytes const frame = zvsvrtest::EncodeFrame(1, 1, zvsvrtest::NegotiateBody(69, tls));
    return std::string(frame.begin(), frame.end());
}

// An account's user logs on from many addresses, which then keep links on
// both ports that say Negotiate (native) or Hello (OPC UA) and reopen each
// one closed, twice what the host takes before logon: five addresses with 16
// links each, and twice as many addresses as the host takes links before
// logon with one link each. A known address keeps room for a few of its
// links in their logon, one account's addresses for 16 together, and all
// known addresses for half the limit; their others rank as anyone's: the
// guest, the account's password and an OPC UA session from new addresses get
// in every time. When every link of a known address went after all the
// others, the flood of five addresses closed nearly every newcomer; when
// every known address kept four, the flood of 80 held the whole limit and
// closed every newcomer.
TEST(HostProcess, AnAccountsLogonsBuyItsAddressesFloodsNoRoom)
{
    ZV_PAM_OR_SKIP();
    constexpr int kLinksBeforeLogon = 40;
    struct Case {
        char const* what;
        int addresses;
        int perAddress;
        int block;
    };
    Case const cases[] = {
        {"16 links from each of five addresses", 5, 16, 61},
        {"a link from each of 80 addresses", 2 * kLinksBeforeLogon, 1, 63},
    };
    RaisedDescriptorLimit const descriptors(4 * 2 * kLinksBeforeLogon + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.StartForAccount(account, uaPort,
                                     {"-guest", "-links-before-logon", std::to_string(kLinksBeforeLogon),
                                      "-links-before-logon-per-address", "16"}));
    auto const port = static_cast<unsigned short>(host.port);
    for (Case const& c : cases) {
        std::vector<std::string> known;
        for (int a = 0; a < c.addresses; ++a)
            known.push_back("127.0." + std::to_string(c.block) + "." + std::to_string(a + 1));
        ASSERT_TRUE(LogOnFromEach(port, account, known));
    }

    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestReopeningFlood native({port}, c.addresses, c.perAddress, NativeNegotiate(), c.block);
        ZVTestReopeningFlood ua({static_cast<unsigned short>(uaPort)}, c.addresses, c.perAddress, OpcUAHello(uaPort),
                                c.block);
        ASSERT_TRUE(native.WaitUntilTurnedAway()) << native.Connections() << " connections";
        ASSERT_TRUE(ua.WaitUntilTurnedAway()) << ua.Connections() << " connections";

        for (int round = 0; round < 4; ++round) {
            std::string const source = "127.9." + std::to_string(c.block) + "." + std::to_string(round + 1);
            SCOPED_TRACE("newcomer from " + source);
            zvsvrtest::FramingClient guest;
            guest.sourceAddress = source;
            EXPECT_TRUE(zvsvrtest::logon::Open(guest, port, false) &&
                        zvsvrtest::logon::Logon(guest, "Guest", "").success)
                << "the guest";
            zvsvrtest::FramingClient user;
            user.sourceAddress = source;
            EXPECT_TRUE(zvsvrtest::logon::Open(user, port, false) &&
                        zvsvrtest::logon::Logon(user, account.m_User, account.m_Password).success)
                << "the account's password";
            zvsvrtest::UserNameSessionClient session(static_cast<uint16_t>(uaPort), source.c_str());
            EXPECT_TRUE(session.Create() &&
                        session.Activate(session.UserName(account.m_User, account.m_Password,
                                                          session.m_ServerNonce.GetBytes())) == 0)
                << "the OPC UA session";
        }
        native.Stop();
        ua.Stop();
    }
    EXPECT_TRUE(host.Stop());
}

// Floods from a quarter more IPv4 addresses than the host takes links
// before logon (loopback has one IPv6 address), each link saying Negotiate
// and then nothing, reopened as soon as it is closed, so that the flood
// holds the whole limit: one whose Negotiate asks for TLS (the host then
// waits in its TLS handshake for 10 s) and one whose Negotiate does not.
// Beside each, a newcomer's right password, the guest and a user at a
// known address log on, each from a link of its own, with and without TLS:
// every one of the three gets in at least 9 times of 10. When a link in
// its TLS handshake ranked above the links whose Negotiate was not answered
// yet, the flood that asked for TLS closed most of them between their
// connection and the answer, and again between their TLS handshake and
// their logon.
TEST(HostProcess, NewcomersTheGuestAndKnownUsersGetInBesideFloodsThatAskForTlsOrNot)
{
    ZV_PAM_OR_SKIP();
    constexpr int kLinksBeforeLogon = 40;
    constexpr int kTries = 10;
    constexpr int kServedAtLeast = 9;
    constexpr int kFloodAddresses = kLinksBeforeLogon + kLinksBeforeLogon / 4;
    struct Case {
        char const* what;
        bool floodAsksForTls;
        int block;
    };
    Case const cases[] = {
        {"a flood whose Negotiate asks for TLS", true, 67},
        {"a flood whose Negotiate does not", false, 68},
    };
    RaisedDescriptorLimit const descriptors(4 * 2 * kLinksBeforeLogon + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.StartForAccount(account, uaPort,
                                     {"-guest", "-links-before-logon", std::to_string(kLinksBeforeLogon)}));
    auto const port = static_cast<unsigned short>(host.port);
    // The clients trust the host's own certificate.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> const trusting(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_NE(trusting, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(
                  trusting.get(), (host.Root() + "/Server/Certificates/ZVServer.cer").c_str(), nullptr),
              1);
    SSL_CTX_set_verify(trusting.get(), SSL_VERIFY_PEER, nullptr);
    std::string const knownAddress = "127.9.67.250";
    ASSERT_TRUE(LogOnFromEach(port, account, {knownAddress}));

    // Logs on from the address on a link of its own.
    auto const logsOn = [&](std::string const& source, bool tls, std::string const& user,
                            std::string const& password) {
        zvsvrtest::FramingClient client;
        client.sourceAddress = source;
        return zvsvrtest::logon::Open(client, port, tls, 69, {}, trusting.get()) &&
               zvsvrtest::logon::Logon(client, user, password).success;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestReopeningFlood flood({port}, kFloodAddresses, 1, NativeNegotiate(c.floodAsksForTls), c.block);
        ASSERT_TRUE(flood.WaitUntilTurnedAway()) << flood.Connections() << " connections";
        int newcomers = 0;
        int guests = 0;
        int known = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            bool const tls = attempt % 2 == 1;
            std::string const fresh = "127.9." + std::to_string(c.block) + ".";
            newcomers += logsOn(fresh + std::to_string(attempt + 1), tls, account.m_User, account.m_Password);
            guests += logsOn(fresh + std::to_string(attempt + 101), tls, "Guest", "");
            known += logsOn(knownAddress, tls, account.m_User, account.m_Password);
        }
        flood.Stop();
        EXPECT_GE(newcomers, kServedAtLeast) << "the newcomers' passwords";
        EXPECT_GE(guests, kServedAtLeast) << "the guest";
        EXPECT_GE(known, kServedAtLeast) << "the user at a known address";
    }
    EXPECT_TRUE(host.Stop());
}

// More addresses than the host takes links before logon each open a link
// that says Negotiate (native) or Hello (OPC UA) and then nothing. A
// newcomer that has connected but not yet spoken when five more such links
// come is not the link closed for them: those silent longest are. It then
// logs on as the guest, or opens its OPC UA channel. A link that had sent
// nothing was closed before every link that had, however long ago.
TEST(HostProcess, ANewcomerThatHasNotSpokenYetGoesAfterLinksSilentLonger)
{
    constexpr int kLinksBeforeLogon = 40;
    constexpr int kFlood = kLinksBeforeLogon + 20;
    constexpr int kMore = 5;
    RaisedDescriptorLimit const descriptors(4 * (kFlood + kMore) + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    FloodedHost flooded;
    ASSERT_TRUE(flooded.Start());
    auto const port = static_cast<unsigned short>(flooded.host.port);
    auto const uaPort = static_cast<uint16_t>(flooded.uaPort);
    auto const floodAddress = [](int n) { return "127.0.62." + std::to_string(n + 1); };

    {
        SCOPED_TRACE("native");
        std::vector<std::unique_ptr<zvsvrtest::FramingClient>> flood;
        // Each link's Negotiate answered: the host has taken it.
        auto const floodLink = [&](int n) {
            flood.push_back(std::make_unique<zvsvrtest::FramingClient>());
            flood.back()->sourceAddress = floodAddress(n);
            zvsvrtest::Frame answer;
            return flood.back()->Connect(port) && flood.back()->SendRequest(1, 1, zvsvrtest::NegotiateBody(69)) &&
                   flood.back()->ReadFrame(answer, kWaitMs) == zvsvrtest::ReadStatus::Ok;
        };
        for (int n = 0; n < kFlood; ++n)
            ASSERT_TRUE(floodLink(n)) << n;
        zvsvrtest::FramingClient newcomer;
        newcomer.sourceAddress = "127.9.3.1";
        ASSERT_TRUE(newcomer.Connect(port));
        for (int n = kFlood; n < kFlood + kMore; ++n)
            ASSERT_TRUE(floodLink(n)) << n;
        zvsvrtest::Frame answer;
        ASSERT_TRUE(newcomer.SendRequest(1, 1, zvsvrtest::NegotiateBody(69)));
        ASSERT_EQ(newcomer.ReadFrame(answer, kWaitMs), zvsvrtest::ReadStatus::Ok) << "the newcomer was closed";
        EXPECT_TRUE(zvsvrtest::logon::Logon(newcomer, "Guest", "").success);
    }
    {
        SCOPED_TRACE("OPC UA");
        std::vector<std::unique_ptr<zvsvrtest::OpcUATestClient>> flood;
        // Each link's Hello acknowledged: the host has taken it.
        auto const floodLink = [&](int n) {
            std::string const source = floodAddress(n);
            flood.push_back(std::make_unique<zvsvrtest::OpcUATestClient>(uaPort, source.c_str()));
            if (!flood.back()->IsConnected() || !flood.back()->SendRaw(OpcUAHello(uaPort)))
                return false;
            std::optional<zvsvrtest::OpcUATestClient::Reply> const ack = flood.back()->Next(kWaitMs);
            return ack.has_value() && ack->m_Type == "ACK";
        };
        for (int n = 0; n < kFlood; ++n)
            ASSERT_TRUE(floodLink(n)) << n;
        zvsvrtest::OpcUATestClient newcomer(uaPort, "127.9.3.2");
        ASSERT_TRUE(newcomer.IsConnected());
        for (int n = kFlood; n < kFlood + kMore; ++n)
            ASSERT_TRUE(floodLink(n)) << n;
        EXPECT_TRUE(newcomer.OpenChannel()) << "the newcomer was closed";
    }
    flooded.StopKeepingTheStart();
}

// Ten addresses where a user logged on, a restart, and a flood from more
// addresses than the host takes links before logon, each link saying Hello
// and nothing more, reopened as soon as it is closed: the ten users' OPC UA
// clients, which have created their sessions and wait until the whole flood
// has been turned over, all log on, as their addresses are still known
// (Security/KnownLogonAddresses.zvdat). A restart forgot them. A damaged
// file is found, named and kept aside at the next start, which goes on
// without known addresses; the file is written anew at the next save.
TEST(HostProcess, KnownAddressesSurviveARestartAndADamagedFileIsKeptAside)
{
    ZV_PAM_OR_SKIP();
    constexpr int kLinksBeforeLogon = 40;
    constexpr int kFloodAddresses = 2 * kLinksBeforeLogon;
    constexpr int kUsers = 10;
    RaisedDescriptorLimit const descriptors(2 * kFloodAddresses + 4 * kUsers + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    std::vector<std::string> const limits {"-links-before-logon", std::to_string(kLinksBeforeLogon)};
    std::vector<std::string> users;
    for (int user = 0; user < kUsers; ++user)
        users.push_back("127.9.1." + std::to_string(user + 1));
    ASSERT_TRUE(host.StartForAccount(account, uaPort, limits));
    ASSERT_TRUE(LogOnFromEach(static_cast<unsigned short>(host.port), account, users));
    ASSERT_TRUE(host.Stop());
    std::string const file = host.Root() + "/Security/KnownLogonAddresses.zvdat";
    std::string const saved = ZVTestReadFile(file);
    // Each with the account whose password was accepted there.
    std::string accountKey = account.m_User;
    std::transform(accountKey.begin(), accountKey.end(), accountKey.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string const& address : users) {
        size_t const begin = saved.find(address + "\t");
        ASSERT_NE(begin, std::string::npos) << address;
        std::string const line = saved.substr(begin, saved.find('\n', begin) - begin);
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), accountKey) << line;
    }

    ASSERT_TRUE(host.StartForAccount(account, uaPort, limits));
    EXPECT_TRUE(SessionsLogOnBesideAFlood(static_cast<uint16_t>(uaPort), kLinksBeforeLogon, account, users));
    ASSERT_TRUE(host.Stop());

    // One byte changed: the next start names the file and keeps it aside.
    std::string damaged = ZVTestReadFile(file);
    ASSERT_FALSE(damaged.empty());
    damaged[damaged.find('\t') - 1] ^= 1;
    ZVTestWriteFile(file, damaged);
    ASSERT_TRUE(host.StartForAccount(account, uaPort, limits));
    ASSERT_TRUE(LogOnFromEach(static_cast<unsigned short>(host.port), account, {users[0]}));
    ASSERT_TRUE(host.Stop());
    std::string const log = host.Log();
    EXPECT_NE(log.find("The known logon addresses file '" + file + "' is damaged (its check value does not match); "
                       "it is kept as '" + file + ".bad-"),
              std::string::npos)
        << log;
    std::vector<std::string> kept;
    for (auto const& entry : std::filesystem::directory_iterator(host.Root() + "/Security"))
        if (entry.path().filename().string().rfind("KnownLogonAddresses.zvdat.bad-", 0) == 0)
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ZVTestReadFile(kept[0]), damaged);
    // Written anew: the one address known since the start.
    std::string const anew = ZVTestReadFile(file);
    EXPECT_NE(anew.find(users[0] + "\t"), std::string::npos) << anew;
    EXPECT_EQ(anew.find(users[1] + "\t"), std::string::npos) << anew;

    // One that cannot be read (a folder in its place) ends the start, naming
    // it, and is left as it is.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(host.StartForAccount(account, uaPort, limits));
    host.process.Wait(kWaitMs);
    EXPECT_EQ(host.process.ExitCode(), 1);
    EXPECT_NE(host.Log().find("The file '" + file + "' cannot be read"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

// Guessers from ever new addresses: 512 links each send one wrong password
// from an address of its own and, once refused, the same from another. A user
// at an address that has logged on before gets in within the logon bound
// beside them: the checks of addresses that logged on lately go before those
// of addresses never seen to. Served address by address in turn, the user's
// check would wait behind one check of each guesser, 64 times the system's
// password hash on each of the eight logon threads.
TEST(HostProcess, AnAddressThatLoggedOnBeforeGetsInBesideGuessersFromEverNewAddresses)
{
    ZV_PAM_OR_SKIP();
    constexpr int kGuessers = 512;
    constexpr int kBoundSeconds = 5;
    RaisedDescriptorLimit const descriptors(2 * kGuessers + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    Host host;
    std::filesystem::create_directories(host.dir.File("pam"));
    ASSERT_TRUE(host.Start({"-allow-cleartext-logon", "-logon-bound", std::to_string(kBoundSeconds)}));
    auto const port = static_cast<unsigned short>(host.port);
    constexpr char const* kKnown = "127.9.8.1";
    {
        zvsvrtest::FramingClient first;
        first.sourceAddress = kKnown;
        ASSERT_TRUE(zvsvrtest::logon::Open(first, port, false));
        ASSERT_TRUE(zvsvrtest::logon::Logon(first, account.m_User, account.m_Password).success);
    }

    zvsvrtest::logon::RotatingGuessers guessers(port, kGuessers, account.m_User);
    ASSERT_TRUE(guessers.WaitUntilAllSent(kGuessers));
    zvsvrtest::FramingClient user;
    user.sourceAddress = kKnown;
    auto const connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(zvsvrtest::logon::Open(user, port, false));
    ASSERT_TRUE(zvsvrtest::logon::SendLogon(user, account.m_User, account.m_Password));
    // Read within what is left of the bound, keep-alives and all.
    zvsvrtest::Frame frame;
    zvsvrtest::ReadStatus status = zvsvrtest::ReadStatus::Timeout;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            connected + std::chrono::seconds(kBoundSeconds) - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        status = user.ReadFrame(frame, static_cast<int>(left.count()));
        if (status != zvsvrtest::ReadStatus::Ok || frame.type != 1000)
            break;
    }
    guessers.Stop();
    ASSERT_EQ(status, zvsvrtest::ReadStatus::Ok) << "no answer within the logon bound";
    ASSERT_EQ(frame.type, 57);
    EXPECT_TRUE(!frame.body.empty() && frame.body[0] != 0) << "refused";
    EXPECT_TRUE(host.Stop());
}

// The running children of a process whose name starts with name's first 15
// characters (the length the system keeps of a program's name).
std::vector<pid_t> ChildrenNamed(pid_t parent, std::string const& name)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string const pid = it->path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        size_t const open = stat.find('(');
        size_t const close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parentOf = 0;
        rest >> state >> parentOf;
        if (parentOf == parent && state != 'Z' && stat.compare(open + 1, close - open - 1, name.substr(0, 15)) == 0)
            children.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
    return children;
}

// Password checks of links from many addresses at once run in the host's PAM
// helper processes, through the system's PAM stack (the host's service is
// not installed in the system's PAM folder by a test, so PAM takes the
// system's "other" service: common-auth and common-account): right and wrong
// passwords from 16 links at once each get their answer. Helpers killed
// while idle are replaced: the next round is answered right too, and no
// check is refused for it.
TEST(HostProcess, PasswordChecksOfManyLinksRunInPamHelperProcesses)
{
    ZV_PAM_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    std::filesystem::create_directories(host.dir.File("pam"));
    ASSERT_TRUE(host.Start({"-allow-cleartext-logon"}));
    auto const port = static_cast<unsigned short>(host.port);
    constexpr int kLinks = 16;
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> links;
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(std::make_unique<zvsvrtest::FramingClient>());
        links.back()->sourceAddress = "127.9.6." + std::to_string(i + 1);
        ASSERT_TRUE(zvsvrtest::logon::Open(*links.back(), port, false)) << i;
    }
    auto const logOnAll = [&](uint32_t sequence) {
        for (int i = 0; i < kLinks; ++i)
            ASSERT_TRUE(zvsvrtest::logon::SendLogon(*links[size_t(i)], account.m_User,
                                                    i % 2 == 0 ? account.m_Password : "wrong", sequence));
        for (int i = 0; i < kLinks; ++i) {
            zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::ReadLogonReply(*links[size_t(i)], sequence);
            EXPECT_TRUE(reply.read) << "link " << i << " got no answer";
            EXPECT_EQ(reply.success, i % 2 == 0) << "link " << i;
        }
    };

    logOnAll(2);
    std::vector<pid_t> const helpers = ChildrenNamed(host.process.Pid(), "scada-pam-helper");
    ASSERT_FALSE(helpers.empty()) << "the checks ran in the host's own process";
    EXPECT_NE(host.Log().find("Password checks run in up to 8 PAM helper processes"), std::string::npos);

    for (pid_t const helper : helpers)
        ASSERT_EQ(kill(helper, SIGKILL), 0);
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ChildrenNamed(host.process.Pid(), "scada-pam-helper").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    logOnAll(3);
    std::string const log = host.Log();
    EXPECT_EQ(log.find("the check is refused"), std::string::npos) << log;
    EXPECT_TRUE(host.Stop());
}

// An installation whose PAM helper program starts but ends at once (exit
// 127, as when its libraries are missing): the host says once that it checks
// passwords in its own process, and a user logs on with the right password
// (a wrong one is refused as PAM refuses it), leaving no copy of it in the
// host's memory. Each check went to a helper that ended during it and was
// refused.
TEST(HostProcess, AHelperThatEndsAtOnceLeavesTheChecksToTheHostsOwnProcess)
{
    ZV_PAM_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    zvsvrtest::HostProcess host;
    // The host finds its helper beside itself: a copy of the host, with the
    // build's libraries and plug-ins, beside a helper that ends at once.
    std::filesystem::path const bin = host.dir.File("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(host.dir.File("pam"));
    std::filesystem::path const built = SCADA_HOST_PATH;
    std::filesystem::copy_file(built, bin / "scada-host");
    for (auto const& entry : std::filesystem::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".so")
            std::filesystem::create_symlink(entry.path(), bin / entry.path().filename());
    ZVTestWriteFile((bin / "scada-pam-helper").string(), "#!/bin/sh\nexit 127\n");
    std::filesystem::permissions(bin / "scada-pam-helper", std::filesystem::perms::owner_all);
    ASSERT_TRUE(host.Start((bin / "scada-host").string(), {"-allow-cleartext-logon", "-pamservice", account.m_Service}))
        << host.process.Diagnosis();
    auto const port = static_cast<unsigned short>(host.port);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (bool const right : {true, false}) {
            zvsvrtest::FramingClient user;
            user.sourceAddress = "127.9.5.1";
            ASSERT_TRUE(zvsvrtest::logon::Open(user, port, false));
            zvsvrtest::logon::LogonReply const reply =
                zvsvrtest::logon::Logon(user, account.m_User, right ? account.m_Password : "wrong");
            EXPECT_TRUE(reply.read);
            EXPECT_EQ(reply.success, right)
                << (reply.messages.empty() ? std::string("no message") : reply.messages[0].text);
        }
    }
    // Checked in the host's own process, the password is wiped there too.
    EXPECT_EQ(zvtestmemory::CountInProcessMemory(host.process.Pid(), account.m_Password), 0);
    EXPECT_TRUE(host.Stop());
    std::string const log = host.Log();
    EXPECT_EQ(CountLines(log, "password checks run in this process"), 1u) << log;
    EXPECT_NE(log.find("ended before it was ready (exit code 127)"), std::string::npos) << log;
    EXPECT_EQ(log.find("the check is refused"), std::string::npos) << log;
}

// Once a password's check has ended, wrong or right, no copy of it stays in
// the host's memory nor in its PAM helpers', while the link that sent it
// stays open: natively in clear and over TLS, and over OPC UA. The host kept
// the last logon's request body, and TLS its last record, until the link's
// next request.
TEST(HostProcess, NoCopyOfAPasswordStaysInTheHostOnceItsCheckHasEnded)
{
    ZV_PAM_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    int const uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(host.StartForAccount(account, uaPort));
    auto const port = static_cast<unsigned short>(host.port);
    // The TLS clients trust the host's own certificate.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> const trusting(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_NE(trusting, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(trusting.get(), (host.Root() + "/Server/Certificates/ZVServer.cer").c_str(),
                                            nullptr),
              1);
    SSL_CTX_set_verify(trusting.get(), SSL_VERIFY_PEER, nullptr);
    // Each logon has a password of its own (the wrong ones are the right
    // one with its last character changed), so each scan sees its own.
    std::string const& right = account.m_Password;
    struct Case {
        char const* road;
        bool right;
    };
    Case const cases[] = {
        {"native", false}, {"native", true}, {"native TLS", false},
        {"native TLS", true}, {"OPC UA", false}, {"OPC UA", true},
    };
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> nativeLinks;
    std::vector<std::unique_ptr<zvsvrtest::UserNameSessionClient>> uaLinks;
    char wrongEnd = 'a';
    for (Case const& c : cases) {
        std::string const password = c.right ? right : right.substr(0, right.size() - 1) + wrongEnd++;
        SCOPED_TRACE(std::string(c.road) + (c.right ? ", right password" : ", wrong password"));
        if (c.road[0] == 'n') {
            nativeLinks.push_back(std::make_unique<zvsvrtest::FramingClient>());
            bool const tls = std::string(c.road) == "native TLS";
            ASSERT_TRUE(zvsvrtest::logon::Open(*nativeLinks.back(), port, tls, 69, {}, trusting.get()));
            EXPECT_EQ(zvsvrtest::logon::Logon(*nativeLinks.back(), account.m_User, password).success, c.right);
        } else {
            uaLinks.push_back(std::make_unique<zvsvrtest::UserNameSessionClient>(static_cast<uint16_t>(uaPort)));
            auto& ua = *uaLinks.back();
            ASSERT_TRUE(ua.Create());
            uint32_t const status = ua.Activate(ua.UserName(account.m_User, password, ua.m_ServerNonce.GetBytes()));
            EXPECT_EQ(status == 0, c.right) << std::hex << status;
        }
        std::vector<pid_t> processes = ChildrenNamed(host.process.Pid(), "scada-pam-helper");
        processes.insert(processes.begin(), host.process.Pid());
        for (pid_t const pid : processes)
            EXPECT_EQ(zvtestmemory::CountInProcessMemory(pid, password), 0)
                << (pid == host.process.Pid() ? "the host" : "a PAM helper") << " keeps the password";
    }
    EXPECT_TRUE(host.Stop());
}

// Guessers from a few addresses, each link sending its next wrong password
// as soon as the last was refused, hold more links than the host takes
// before logon: each one's logon is nearly always under way (waiting for its
// check or for the refusal's delay). A user at an address that logged on
// before, a guest and a newcomer with a password still get in, over and
// over: links whose check has not begun, or whose refusal waits out its
// delay, are closed to make room for them. With every link under way
// spared, the host refused them all.
TEST(HostProcess, GuessersAnsweringBackToBackLeaveRoomForAKnownUserAndNewcomers)
{
    ZV_PAM_OR_SKIP();
    constexpr int kAddresses = 6;
    constexpr int kPerAddress = 8;
    RaisedDescriptorLimit const descriptors(2 * kAddresses * kPerAddress + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    // Checks cost little: the links wait mostly for the refusals' delay.
    ASSERT_TRUE(account.UseCheapHash());
    Host host;
    std::filesystem::create_directories(host.dir.File("pam"));
    // The system's stack: a refusal is answered after pam_unix's delay.
    ASSERT_TRUE(host.Start({"-guest", "-allow-cleartext-logon", "-links-before-logon", "40",
                            "-links-before-logon-per-address", std::to_string(kPerAddress)}));
    auto const port = static_cast<unsigned short>(host.port);
    constexpr char const* kKnown = "127.9.8.1";
    {
        zvsvrtest::FramingClient first;
        first.sourceAddress = kKnown;
        ASSERT_TRUE(zvsvrtest::logon::Open(first, port, false));
        ASSERT_TRUE(zvsvrtest::logon::Logon(first, account.m_User, account.m_Password).success);
    }
    std::vector<std::string> addresses;
    for (int a = 0; a < kAddresses; ++a)
        addresses.push_back("127.1.1." + std::to_string(a + 1));
    zvsvrtest::logon::BackToBackGuessers guessers(port, addresses, kPerAddress, account.m_User);
    ASSERT_TRUE(guessers.WaitForRefused(kAddresses * kPerAddress));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct Probe {
            char const* what;
            std::string address;
            std::string user;
            std::string password;
        };
        Probe const probes[] = {
            {"known user", kKnown, account.m_User, account.m_Password},
            {"guest", "127.9.9." + std::to_string(round + 1), "Guest", ""},
            {"newcomer", "127.9.7." + std::to_string(round + 1), account.m_User, account.m_Password},
        };
        for (Probe const& probe : probes) {
            zvsvrtest::FramingClient client;
            client.sourceAddress = probe.address;
            ASSERT_TRUE(zvsvrtest::logon::Open(client, port, false)) << probe.what << ": refused";
            zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::Logon(client, probe.user, probe.password);
            EXPECT_TRUE(reply.success) << probe.what << (reply.read ? ": logon refused" : ": link closed");
        }
    }
    guessers.Stop();
    EXPECT_TRUE(host.Stop());
    EXPECT_EQ(CountLines(host.Log(), "is having its password checked"), 0u);
}

// Waits until the host's log has the text (bounded).
bool WaitForLine(Host const& host, std::string const& text)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ZVTestContains(host.Log(), text)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A host whose password checks wait at a gate the test opens (ZVTestPamGate),
// with an account whose user logs on. Its checks run one at a time (one PAM
// helper) unless helpers says otherwise, so that the order in which they
// reach the gate is the order the host takes them in.
struct GatedHost {
    explicit GatedHost(int pamHelpers = 1) : helpers(pamHelpers) {}
    int helpers;
    ZVTestPamAccount account;
    Host host;
    ZVTestPamGate gate {host.dir.Path(), account.m_Tag};

    bool Start()
    {
        std::filesystem::create_directories(host.dir.File("pam"));
        return account.CreateUser() && gate.Ready() &&
               host.Start({"-allow-cleartext-logon", "-pamservice", gate.Service(), "-pamhelpers",
                           std::to_string(helpers)});
    }
    unsigned short Port() const { return static_cast<unsigned short>(host.port); }
    // SIGTERM, letting the checks that reach PAM meanwhile through; true
    // when the host ends in time with exit code 0.
    bool Stop()
    {
        host.process.Signal(SIGTERM);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        size_t seen = gate.Entered().size();
        gate.Open(1);
        while (!host.process.HasEnded()) {
            if (std::chrono::steady_clock::now() > deadline)
                return host.process.Wait(0) == 0;
            // A check that reached the gate meanwhile goes through too.
            if (size_t const entered = gate.Entered().size(); entered > seen) {
                gate.Open(static_cast<int>(entered - seen));
                seen = entered;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return host.process.ExitCode() == 0;
    }
    // Logs the account's user on from the address through the gate.
    bool LogOnFrom(std::string const& address)
    {
        zvsvrtest::FramingClient client;
        client.sourceAddress = address;
        return gate.Open(1) && zvsvrtest::logon::Open(client, Port(), false) &&
               zvsvrtest::logon::Logon(client, account.m_User, account.m_Password).success;
    }
};

// Links from new addresses, each sending a wrong password (for a user name
// the checks show apart): count of them, connected and sent.
std::vector<std::unique_ptr<zvsvrtest::FramingClient>> SendGuesses(unsigned short port, int count,
                                                                   char const* user = "zvguesser")
{
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> guessers;
    for (int g = 0; g < count; ++g) {
        auto client = std::make_unique<zvsvrtest::FramingClient>();
        client->sourceAddress = zvsvrtest::logon::FreshAddressOf(g);
        if (!zvsvrtest::logon::Open(*client, port, false) || !zvsvrtest::logon::SendLogon(*client, user, "wrong"))
            break;
        guessers.push_back(std::move(client));
    }
    return guessers;
}

// 128 guessing links hang up at once while the check of one of them is in
// PAM: every link closes at once (none waits for a check), their waiting
// checks are dropped, and the next check PAM sees is that of the user who
// logs on after them. When a closing link waited for its check, the worker
// threads sat waiting for the checks of the closed links one by one.
TEST(HostProcess, GuessersHangingUpAtOnceCloseAtOnceAndLeaveNoChecksBehind)
{
    ZV_PAM_OR_SKIP();
    constexpr int kGuessers = 128;
    RaisedDescriptorLimit const descriptors(2 * kGuessers + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    GatedHost g;
    ASSERT_TRUE(g.Start());
    constexpr char const* kKnown = "127.9.8.1";
    ASSERT_TRUE(g.LogOnFrom(kKnown));

    auto guessers = SendGuesses(g.Port(), kGuessers);
    ASSERT_EQ(guessers.size(), static_cast<size_t>(kGuessers));
    ASSERT_TRUE(g.gate.WaitForEntered(2));
    for (auto& guesser : guessers)
        shutdown(guesser->Fd(), SHUT_WR);
    int stillOpen = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& guesser : guessers) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        stillOpen += guesser->WaitClosed(std::max(1, static_cast<int>(left.count()))) == zvsvrtest::ReadStatus::Timeout;
    }
    EXPECT_EQ(stillOpen, 0) << "links that were not closed while a check was in PAM";

    zvsvrtest::FramingClient user;
    user.sourceAddress = kKnown;
    ASSERT_TRUE(zvsvrtest::logon::Open(user, g.Port(), false));
    ASSERT_TRUE(zvsvrtest::logon::SendLogon(user, g.account.m_User, g.account.m_Password));
    // The guess in PAM ends; the user's check is next.
    ASSERT_TRUE(g.gate.Open(1));
    ASSERT_TRUE(g.gate.WaitForEntered(3));
    EXPECT_EQ(g.gate.Entered()[2], g.account.m_User);
    ASSERT_TRUE(g.gate.Open(1));
    EXPECT_TRUE(zvsvrtest::logon::ReadLogonReply(user, 2, 10000).success);
    EXPECT_TRUE(g.Stop());
}

// One address sends twelve passwords at once on links of its own while a
// check is in PAM: 8 of its checks may wait, the three beyond are not
// taken and their links closed (it cannot hold links with checks), the
// others are all answered once the gate opens.
TEST(HostProcess, AnAddressHasAtMostEightChecksWaiting)
{
    ZV_PAM_OR_SKIP();
    constexpr int kLinks = 12;
    constexpr int kWaiting = 8;
    GatedHost g;
    ASSERT_TRUE(g.Start());
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> links;
    for (int n = 0; n < kLinks; ++n) {
        links.push_back(std::make_unique<zvsvrtest::FramingClient>());
        links.back()->sourceAddress = "127.1.3.1";
        ASSERT_TRUE(zvsvrtest::logon::Open(*links.back(), g.Port(), false));
        ASSERT_TRUE(zvsvrtest::logon::SendLogon(*links.back(), "zvguesser", "wrong"));
    }
    ASSERT_TRUE(g.gate.WaitForEntered(1));
    // The links closed for the surplus, as the host closes them.
    std::vector<bool> closed(kLinks, false);
    int closedCount = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (closedCount < kLinks - 1 - kWaiting && std::chrono::steady_clock::now() < deadline) {
        for (int n = 0; n < kLinks; ++n) {
            pollfd wait {links[n]->Fd(), POLLIN, 0};
            if (!closed[n] && poll(&wait, 1, 0) == 1) {
                closed[n] = true;
                ++closedCount;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(closedCount, kLinks - 1 - kWaiting);
    ASSERT_TRUE(g.gate.Open(kLinks));
    for (int n = 0; n < kLinks; ++n) {
        zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::ReadLogonReply(*links[n], 2, 10000);
        EXPECT_EQ(reply.read, !closed[n]) << "link " << n;
        EXPECT_FALSE(reply.success);
    }
    EXPECT_EQ(g.gate.Entered().size(), static_cast<size_t>(1 + kWaiting));
    EXPECT_TRUE(g.Stop());
    EXPECT_EQ(CountLines(g.host.Log(), "Logon checks: a link of 127.1.3.1 closed"), 1u);
}

// A stop while 128 guessers wait for their checks, one of them in PAM: the
// stop drops the checks that have not begun and waits only for the one in
// PAM, then ends with its saves (exit code 0). When a stop ran every check
// its threads had taken, one after another, each waited at the gate again.
TEST(HostProcess, AStopBeside128GuessersWaitsOnlyForTheCheckInPam)
{
    ZV_PAM_OR_SKIP();
    constexpr int kGuessers = 128;
    RaisedDescriptorLimit const descriptors(2 * kGuessers + 512);
    if (!descriptors.raised)
        GTEST_SKIP() << "this process may not open enough descriptors";
    GatedHost g;
    ASSERT_TRUE(g.Start());
    auto guessers = SendGuesses(g.Port(), kGuessers);
    ASSERT_EQ(guessers.size(), static_cast<size_t>(kGuessers));
    ASSERT_TRUE(g.gate.WaitForEntered(1));

    g.host.process.Signal(SIGTERM);
    ASSERT_TRUE(WaitForLine(g.host, "waiting dropped at the stop, waiting for the 1 that run"));
    ASSERT_TRUE(g.gate.Open(1));
    EXPECT_EQ(g.host.process.Wait(20000), 0) << "the stop did not end after the check in PAM";
    EXPECT_EQ(g.gate.Entered().size(), 1u) << "checks began during the stop";
    std::string const log = g.host.Log();
    ExpectInOrder(log, {"Stopping the work queue thread", "...Work queue thread stopped.", "... Server thread stopped",
                        "...event thread has stopped"});
}

// The insiders' case above with the host's checks in this many PAM helpers.
void KnownAddressesThatGuessGoBehindAKnownUser(int helpers)
{
    constexpr int kInsiders = 8;
    GatedHost g(helpers);
    ASSERT_TRUE(g.Start());
    constexpr char const* kKnown = "127.9.8.1";
    ASSERT_TRUE(g.LogOnFrom(kKnown));
    std::vector<std::string> insiders;
    for (int i = 0; i < kInsiders; ++i) {
        insiders.push_back("127.1.2." + std::to_string(i + 1));
        ASSERT_TRUE(g.LogOnFrom(insiders.back()));
    }
    // A first wrong password from each: refused.
    ASSERT_TRUE(g.gate.Open(kInsiders));
    for (std::string const& address : insiders) {
        zvsvrtest::FramingClient client;
        client.sourceAddress = address;
        ASSERT_TRUE(zvsvrtest::logon::Open(client, g.Port(), false));
        zvsvrtest::logon::LogonReply const reply = zvsvrtest::logon::Logon(client, "zvguesser", "wrong");
        ASSERT_TRUE(reply.read && !reply.success);
    }
    size_t const before = g.gate.Entered().size();
    std::vector<std::unique_ptr<zvsvrtest::FramingClient>> guessers;
    for (std::string const& address : insiders)
        for (int n = 0; n < 2; ++n) {
            auto client = std::make_unique<zvsvrtest::FramingClient>();
            client->sourceAddress = address;
            ASSERT_TRUE(zvsvrtest::logon::Open(*client, g.Port(), false));
            ASSERT_TRUE(zvsvrtest::logon::SendLogon(*client, "zvguesser", "wrong"));
            guessers.push_back(std::move(client));
        }
    ASSERT_TRUE(g.gate.WaitForEntered(before + 1));

    zvsvrtest::FramingClient user;
    user.sourceAddress = kKnown;
    ASSERT_TRUE(zvsvrtest::logon::Open(user, g.Port(), false));
    ASSERT_TRUE(zvsvrtest::logon::SendLogon(user, g.account.m_User, g.account.m_Password));
    if (helpers > 1) {
        // The guesses hold only the one check that is not kept (at the
        // gate): the user's check reaches PAM beside it, the gate still shut.
        ASSERT_TRUE(g.gate.WaitForEntered(before + 2));
        EXPECT_EQ(g.gate.Entered()[before + 1], g.account.m_User);
        ASSERT_TRUE(g.gate.Open(static_cast<int>(2 * kInsiders + 1)));
        EXPECT_TRUE(zvsvrtest::logon::ReadLogonReply(user, 2, 10000).success);
        EXPECT_TRUE(g.Stop());
        return;
    }
    // The checks go through the gate one by one until the user's: at most
    // the guess at the gate when the user's logon came goes before it (and
    // one more should the gate open before the host has read the logon).
    int guessesFirst = 0;
    for (size_t entered = before + 1;; ++entered) {
        ASSERT_TRUE(g.gate.Open(1));
        ASSERT_TRUE(g.gate.WaitForEntered(entered + 1));
        if (g.gate.Entered()[entered] == g.account.m_User)
            break;
        ASSERT_LE(++guessesFirst, 2 * kInsiders) << "the user's check never came";
    }
    EXPECT_LE(guessesFirst, 1);
    ASSERT_TRUE(g.gate.Open(1));
    EXPECT_TRUE(zvsvrtest::logon::ReadLogonReply(user, 2, 10000).success);
    EXPECT_TRUE(g.Stop());
}

// Insiders make their guessing addresses known: a user logs on from eight
// addresses, which then guess another password with two links each. Their
// refusals put them behind a known address without refusals: the check of
// a user logging on there is the next PAM sees, not one after the guesses
// that came before it. When known addresses all went first alike, it waited
// behind every guess the check threads had taken. With checks one at a time
// and with three side by side, two of which are kept for known addresses
// without refusals: the insiders' guesses take only the third.
TEST(HostProcess, KnownAddressesThatGuessGoBehindAKnownUser)
{
    ZV_PAM_OR_SKIP();
    for (int helpers : {1, 3}) {
        SCOPED_TRACE(std::to_string(helpers) + " PAM helper(s)");
        KnownAddressesThatGuessGoBehindAKnownUser(helpers);
    }
}

}  // namespace ZV_TEST_FILE_ID

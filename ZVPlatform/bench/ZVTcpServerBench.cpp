// Accepted connections and echo round trips per second of the TCP server over
// 1, 24 and 240 links, each iteration measured against a minimal blocking echo
// server (one thread per connection) on the same machine. The reported time is
// the TCP server's; the counter "ratio" is its rate divided by the baseline's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OutputLog.h"
#include "ZVTcpServer.h"
#include "ZVTcpServerLink.h"
#include "ZVTcpServerLinkMessage.h"

namespace {

// The address is zeroed first, then filled in network byte order. Port 0 leaves the choice of a
// free port to bind.
sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Echoes whatever it reads; what the socket does not take now goes out in
// OnTxComplete.
class CEchoLink : public CZVTcpServerLink {
public:
    using CZVTcpServerLink::CZVTcpServerLink;

    // Takes at most 4096 bytes per call and appends them behind what is still unsent, so the echo
    // keeps the order of arrival even when the socket refused part of an earlier answer.
    LinkCallbackResult OnRxData() override
    {
        char buffer[4096];
        unsigned int count = 0;
        switch (ReadData(buffer, sizeof buffer, count)) {
        case ReadWriteWouldBlock:
            return LinkContinue;
        case ReadWriteClosed:
            return LinkPeerClosed;
        case ReadWriteError:
            return LinkSocketError;
        default:
            break;
        }
        m_Pending.append(buffer, count);
        return Flush();
    }
    LinkCallbackResult OnTxComplete() override { return Flush(); }
    // The message is not used, but it arrives owned by the link, so it has to be deleted here.
    LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) override
    {
        delete message;
        return LinkContinue;
    }

private:
    // Shared by OnRxData and OnTxComplete. Write mode is switched on when the socket would block
    // and off once nothing is left to send, so OnTxComplete can carry on where the last attempt
    // stopped.
    LinkCallbackResult Flush()
    {
        while (!m_Pending.empty()) {
            unsigned int written = 0;
            int result = WriteData(m_Pending.data(), static_cast<unsigned>(m_Pending.size()), written);
            if (result == ReadWriteWouldBlock) {
                EnableWriteMode();
                return LinkContinue;
            }
            if (result != ReadWriteData)
                return LinkSocketError;
            // A write may take only part of the data. If 20 of 32 bytes went out, the remaining 12
            // move to the front and the loop tries those next.
            m_Pending.erase(0, written);
        }
        DisableWriteMode();
        return LinkContinue;
    }

    // Bytes read but not yet taken by the socket, oldest first.
    std::string m_Pending;
};

// The server under test, with its own null log so that no log output enters the timing. It is
// started in the constructor body and stopped in the destructor body, because only between those
// points do the virtual calls reach the overrides below and does m_Log exist.
class CEchoServer : public CZVTcpServer {
public:
    CEchoServer() : CZVTcpServer(&m_Log, "ZVLink", 0, 24, false) { StartTcpServer(); }
    ~CEchoServer() override { StopTcpServer(); }

    // Loopback only.
    bool CreateSockets() override
    {
        sockaddr_in address = Loopback(GetPort());
        int s = CreateListenSocket(reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (s == -1)
            return false;
        m_Sockets[m_nSocketCount++] = s;
        // The listening socket is made non-blocking; if that fails, the whole call reports
        // failure.
        int on = 1;
        return ioctl(s, FIONBIO, &on) == 0;
    }
    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) override
    {
        // Ownership passes to the caller; nothing in this class keeps the pointer.
        return new CEchoLink(context);
    }

private:
    COutputLogNull m_Log;
};

// The baseline: blocking accept, one blocking thread per connection.
class BlockingEchoServer {
public:
    // If bind or listen fails, the port stays 0 and no acceptor thread starts. The destructor
    // allows for that with its joinable check, and the benchmark sees the failure when its clients
    // cannot connect.
    BlockingEchoServer()
    {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = Loopback(0);
        if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Listener, 128) != 0)
            return;
        // Bound to port 0, the socket has a port chosen by the kernel, which is read back here.
        // This happens before the acceptor starts, so Port() needs no lock.
        socklen_t length = sizeof address;
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~BlockingEchoServer()
    {
        // The shutdown makes the blocked accept4 return an error, which ends AcceptLoop. The
        // descriptor is closed only after the join, so its number cannot be reused while the
        // acceptor still calls accept4 on it. After the join no new connection can be added
        // either.
        shutdown(m_Listener, SHUT_RDWR);
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        close(m_Listener);
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (int s : m_Connections)
            shutdown(s, SHUT_RDWR);
        // The connection threads are detached and use this object's members, so the destructor
        // must wait until the last one has removed itself. The shutdowns above end their blocking
        // recv, and the wait releases the mutex that they need in order to finish.
        m_AllDone.wait(lock, [this] { return m_Connections.empty(); });
    }
    unsigned short Port() const { return m_Port; }

private:
    void AcceptLoop()
    {
        for (;;) {
            int s = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s == -1) {
                // These two errors concern an interrupted call or a single lost connection, so
                // accepting goes on. Other errors end the loop, including the one caused by the
                // destructor's shutdown.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::lock_guard<std::mutex> guard(m_Mutex);
            // The descriptor is listed before its thread starts, so Serve finds it there to erase,
            // and the destructor cannot overlook a running thread.
            m_Connections.push_back(s);
            std::thread([this, s] { Serve(s); }).detach();
        }
    }
    void Serve(int s)
    {
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            ssize_t done = 0;
            while (done < n) {
                ssize_t sent = send(s, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                done += sent;
            }
        }
        std::lock_guard<std::mutex> guard(m_Mutex);
        // Erased and closed under one lock. Otherwise the destructor could shut down a descriptor
        // that is already closed, or accept4 could hand out the same number while the old entry is
        // still listed.
        std::erase(m_Connections, s);
        close(s);
        if (m_Connections.empty())
            m_AllDone.notify_all();
    }

    int m_Listener = -1;
    unsigned short m_Port = 0;
    std::thread m_Acceptor;
    std::mutex m_Mutex;
    // Connections whose threads still run.
    std::vector<int> m_Connections;
    std::condition_variable m_AllDone;
};

// Returns a connected blocking socket, or -1 when the connection fails.
int ConnectClient(unsigned short port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    int one = 1;
    // Small messages leave at once instead of being held back by Nagle's algorithm until earlier
    // data is acknowledged.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// A reset instead of a FIN: thousands of closes leave no TIME_WAIT behind.
void ResetClient(int s)
{
    linger option {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(s);
}

// TCP keeps no message boundaries: a 32-byte answer may come as 20 bytes and then 12, so reads are
// added up. An error or a peer that closes early gives false.
bool ReceiveExactly(int s, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = recv(s, buffer + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

constexpr size_t MessageSize = 32;

// One message out on every client, then every answer in.
bool EchoRound(std::vector<int> const& clients)
{
    char message[MessageSize];
    memset(message, 'm', sizeof message);
    // All sends come before the first receive, so with 240 clients up to 240 messages are under
    // way at once and the server has many links to serve together.
    for (int s : clients) {
        if (send(s, message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message))
            return false;
    }
    char answer[MessageSize];
    for (int s : clients) {
        if (!ReceiveExactly(s, answer, sizeof answer))
            return false;
    }
    return true;
}

// Connects n clients one after the other, proving with one round trip that
// each was accepted and is served before the next connects (so the listen
// backlog never overflows into SYN retransmissions), then resets them all.
bool AcceptRound(unsigned short port, int n)
{
    std::vector<int> clients;
    clients.reserve(static_cast<size_t>(n));
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        int s = ConnectClient(port);
        ok = s != -1;
        if (ok) {
            // Listed before the round trip, so a client whose echo fails is still reset below.
            clients.push_back(s);
            ok = EchoRound({s});
        }
    }
    for (int s : clients)
        ResetClient(s);
    return ok;
}

// The steady clock is not moved by adjustments of the system time.
double SecondsOf(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Without a positive time for both sides no counters are set, which avoids dividing by zero. The
// item count cancels out of the ratio: 240 items in 0.002 s against 0.003 s give 120000 and 80000
// per second, a ratio of 1.5.
void ReportRates(benchmark::State& state, char const* name, double items, double serverSeconds,
                 double baselineSeconds)
{
    if (serverSeconds <= 0 || baselineSeconds <= 0)
        return;
    state.counters[std::string(name) + "_per_s"] = items / serverSeconds;
    state.counters[std::string("baseline_") + name + "_per_s"] = items / baselineSeconds;
    state.counters["ratio"] = baselineSeconds / serverSeconds;
}

// An item is one client's connection, its round trip and its reset, since AcceptRound does all
// three within the measured time.
void BM_AcceptedConnections(benchmark::State& state)
{
    int links = static_cast<int>(state.range(0));
    CEchoServer server;
    BlockingEchoServer baseline;
    double serverSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!AcceptRound(server.GetPort(), links)) {
            state.SkipWithError("TCP server round failed");
            break;
        }
        double seconds = SecondsOf(start);
        serverSeconds += seconds;
        // Only the server's time is handed to the library. The baseline runs in the same
        // iteration, so both meet similar machine conditions, but its time goes only into the
        // counters.
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        if (!AcceptRound(baseline.Port(), links)) {
            state.SkipWithError("baseline round failed");
            break;
        }
        baselineSeconds += SecondsOf(start);
    }
    double items = static_cast<double>(state.iterations()) * links;
    state.SetItemsProcessed(static_cast<int64_t>(items));
    ReportRates(state, "connections", items, serverSeconds, baselineSeconds);
}

// The connections are made before the timed loop and stay open across the iterations, so the
// rounds measure echoes on standing links. A client that could not connect is stored as -1, and
// the first send on it fails the round.
void BM_EchoRoundTrips(benchmark::State& state)
{
    int links = static_cast<int>(state.range(0));
    CEchoServer server;
    BlockingEchoServer baseline;
    std::vector<int> serverClients, baselineClients;
    for (int i = 0; i < links; ++i) {
        serverClients.push_back(ConnectClient(server.GetPort()));
        baselineClients.push_back(ConnectClient(baseline.Port()));
    }
    double serverSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!EchoRound(serverClients)) {
            state.SkipWithError("TCP server round failed");
            break;
        }
        double seconds = SecondsOf(start);
        serverSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        if (!EchoRound(baselineClients)) {
            state.SkipWithError("baseline round failed");
            break;
        }
        baselineSeconds += SecondsOf(start);
    }
    // The clients are reset while both servers still run; the servers are destroyed only when the
    // function returns.
    for (int s : serverClients)
        ResetClient(s);
    for (int s : baselineClients)
        ResetClient(s);
    // One item is one round trip on one link: 100 iterations over 24 links make 2400.
    double items = static_cast<double>(state.iterations()) * links;
    state.SetItemsProcessed(static_cast<int64_t>(items));
    ReportRates(state, "round_trips", items, serverSeconds, baselineSeconds);
}

} // namespace

// The Arg values arrive as state.range(0), the number of links. UseManualTime is required for
// SetIterationTime to count; otherwise the baseline's part of the loop would be included in the
// reported time.
BENCHMARK(BM_AcceptedConnections)->Arg(1)->Arg(24)->Arg(240)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoRoundTrips)->Arg(1)->Arg(24)->Arg(240)->UseManualTime()->Unit(benchmark::kMicrosecond);

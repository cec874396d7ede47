/*
 * Tests a listening TCP channel with real loopback clients: link numbers, the limit on open links,
 * the removal of closed ones, the filter on peers and a port that is already taken. ServerRig runs
 * the server on a driver instance's task, while the test thread connects plain sockets and polls
 * the server's counters. The server creates a RecordingConnection for a link, and that object's
 * destructor notes link and thread in a list both threads reach, so the list is used under its
 * mutex.
 */
#include "ChannelTaskPassiveTCPServer.h"
#include "DriverInstance.h"
#include "FakePlugin.h"
#include "FramedTestProtocol.h"
#include "OutputLog.h"
#include "RecordingCollection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Written when a connection object is destroyed: its link number and the thread the destructor ran
// on.
struct Closed {
    int m_Link;
    std::thread::id m_Thread;
};

// A connection that frames with the test protocol and records when it goes.
class RecordingConnection : public CChannelTaskPassiveTCPServer::ClientConnection {
public:
    // Keeps references to the server's mutex and list, so the server's members must outlive the
    // connection.
    RecordingConnection(CChannelTaskPassiveTCPServer& server, int socket, int link, std::mutex& mutex,
                        std::vector<Closed>& closed)
        : ClientConnection(server, socket, link), m_Mutex(mutex), m_Closed(closed)
    {
        SetCommProtocol(new CFramedTestProtocol(this, this));
    }
    // Runs before the base class destructor, so the link number can still be asked for.
    ~RecordingConnection() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Closed.push_back({GetLinkNumber(), std::this_thread::get_id()});
    }
    void ProcessRxMessage(MessageHintsReceive const&, IORxFrame const&) override {}

private:
    std::mutex& m_Mutex;
    std::vector<Closed>& m_Closed;
};

class RecordingServer : public CChannelTaskPassiveTCPServer {
public:
    using CChannelTaskPassiveTCPServer::CChannelTaskPassiveTCPServer;
    std::mutex m_Mutex;
    std::vector<Closed> m_Closed;

protected:
    // The server calls this to get the object for a link; the test itself never deletes what it
    // returns.
    ClientConnection* CreateNewClientConnection(int socket, int link) override
    {
        return new RecordingConnection(*this, socket, link, m_Mutex, m_Closed);
    }
};

// Success only means that the kernel finished the handshake, not that the server took the link;
// WaitAccepted or ClosedByServer tells that. The caller closes the descriptor.
int Connect(uint16_t port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// True once the server closed the client's connection.
bool ClosedByServer(int fd)
{
    // A read of 0 bytes is the orderly end of the stream. A time-out of 30 s, a received byte or a
    // read error all give false.
    pollfd wait{fd, POLLIN, 0};
    char byte;
    return poll(&wait, 1, 30000) == 1 && read(fd, &byte, 1) == 0;
}

// Member order matters: instance comes from collection and server runs on the instance's task, so
// server is destroyed first.
struct ServerRig {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    RecordingServer server{collection, instance->GetTask(), nullptr, instance->GetTask().GetNextParentTaskId(),
                           "Listener"};
    // Descriptors the destructor closes. A test that closes one itself must also erase it, or the
    // number would be closed twice.
    std::vector<int> clients;

    ~ServerRig()
    {
        for (int fd : clients)
            close(fd);
        collection.StopDriverInstances(log);
    }
    void Start(uint16_t port)
    {
        // Port 0 lets the system choose; 16 is the number of links that may be open at once.
        server.Init(port, 16);
        collection.StartTasks(0, log);
        server.GetTask().RunAndWait([] {});
    }
    // Waits until the server took count connections.
    bool WaitAccepted(int count)
    {
        // The accepted count keeps growing when links close, so callers pass the total since the
        // start, not the number open now.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline;)
        {
            bool const taken = server.GetAcceptedLinkCount() >= count;
            // Lets the accept that counted the link finish on the task.
            server.GetTask().RunAndWait([] {});
            if (taken)
                return true;
        }
        return false;
    }
};

TEST(ChannelTaskPassiveTCPServer, AcceptsSixteenNumberedLinksAndDeletesClosedOnesOnItsTask)
{
    ServerRig r;
    r.Start(0);
    ASSERT_EQ(r.server.GetChannelState(), ChannelStateOnline) << r.server.GetChannelStateText();
    uint16_t const port = r.server.GetListeningPort();
    for (int i = 0; i < 16; ++i)
        r.clients.push_back(Connect(port));
    ASSERT_TRUE(r.WaitAccepted(16));
    EXPECT_EQ(r.server.GetOpenLinkCount(), 16u);

    // The connect succeeds even for a link the server turns away, so the refusal shows only as the
    // stream's end.
    int const refused = Connect(port);
    EXPECT_TRUE(ClosedByServer(refused)) << "a 17th link was taken";
    close(refused);
    EXPECT_EQ(r.server.GetAcceptedLinkCount(), 16);

    std::thread::id taskThread;
    r.server.GetTask().RunAndWait([&] { taskThread = std::this_thread::get_id(); });
    // The third client holds link 3, as link numbers start at 1.
    close(r.clients[2]);
    r.clients.erase(r.clients.begin() + 2);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         r.server.GetOpenLinkCount() != 15 && std::chrono::steady_clock::now() < deadline;)
        r.server.GetTask().RunAndWait([] {});
    {
        // Held only for these checks, because destructors of other connections need the same
        // mutex.
        std::lock_guard<std::mutex> lock(r.server.m_Mutex);
        ASSERT_EQ(r.server.m_Closed.size(), 1u);
        EXPECT_EQ(r.server.m_Closed[0].m_Link, 3);
        EXPECT_EQ(r.server.m_Closed[0].m_Thread, taskThread);
    }
    // A place is free again: the next link is number 17.
    r.clients.push_back(Connect(port));
    ASSERT_TRUE(r.WaitAccepted(17));
}

TEST(ChannelTaskPassiveTCPServer, PeerOutsideTheAllowedListIsRefused)
{
    ServerRig r;
    // An address the loopback client cannot have, set before the server starts to listen.
    r.server.SetAllowedPeers({"192.0.2.1"});
    r.Start(0);
    int const fd = Connect(r.server.GetListeningPort());
    EXPECT_TRUE(ClosedByServer(fd));
    close(fd);
    EXPECT_EQ(r.server.GetAcceptedLinkCount(), 0);
}

TEST(ChannelTaskPassiveTCPServer, PortInUseIsAConfigurationErrorOfTheChannel)
{
    // Bound to all local addresses and listening, so the port is taken whichever one the server
    // binds.
    int const taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    {
        // The rig's block ends before the socket is closed, which keeps the port in use for the
        // server's whole life.
        ServerRig r;
        r.Start(ntohs(address.sin_port));
        EXPECT_EQ(r.server.GetChannelState(), ChannelStateInvalidConfig);
        EXPECT_NE(r.server.GetChannelStateText().find("Cannot listen on TCP port"), std::string::npos);
    }
    close(taken);
}

} // namespace ZV_TEST_FILE_ID

/*
 * Tests a single CZVTcpServerLink without a worker or accepting thread: the test itself calls the
 * link's read, write, close and dispatch methods and plays the peer at the other end of a loopback
 * connection. The fixture fills the context a link is made from, with a log to inspect and an idle
 * server whose error count can be read. A link takes over the socket in its context, so a test
 * closes a server end itself just when no link was given it. Data, ends and resets take a moment
 * to arrive, so many checks repeat a call until its result changes.
 */
#include "ZVTcpServerLink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "ZVSocketTestSupport.h"
#include "ZVTcpServer.h"
#include "ZVTcpServerLinkMessage.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

namespace {

// A server object that is never started: it only counts protocol errors.
class CIdleServer : public CZVTcpServer {
public:
    CIdleServer() : CZVTcpServer(nullptr, "ZVLink", 0, 24, false) {}
    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const&) override { return nullptr; }
};

// A message that tells the link which result to return for it.
class CResultMessage : public CZVTcpServerLinkMessage {
public:
    CResultMessage(unsigned int linkId, int tag, int result) : CZVTcpServerLinkMessage(linkId), m_Tag(tag), m_Result(result) {}
    int m_Tag;
    int m_Result;
};

// Notes what reaches the callbacks: the tags of messages in order and the number of disconnects.
// The optional flag is set by the destructor, so it must outlive the link.
class CTestLink : public CZVTcpServerLink {
public:
    CTestLink(TcpServerLinkCreateContext const& context, bool* deleted = nullptr)
        : CZVTcpServerLink(context), m_pDeleted(deleted) {}
    ~CTestLink() override
    {
        if (m_pDeleted != nullptr)
            *m_pDeleted = true;
    }
    LinkCallbackResult OnRxData() override { return LinkContinue; }
    LinkCallbackResult OnTxComplete() override { return LinkContinue; }
    LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) override
    {
        // The cast is unchecked, so tests may dispatch nothing but a CResultMessage to this link.
        auto* resultMessage = static_cast<CResultMessage*>(message);
        m_Delivered.push_back(resultMessage->m_Tag);
        // Read before the delete: the callback owns the message and frees it, and its fields are
        // gone afterwards.
        int result = resultMessage->m_Result;
        delete message;
        return static_cast<LinkCallbackResult>(result);
    }
    void OnDisconnect() override { ++m_nDisconnects; }
    int Socket() const { return m_Socket; }

    std::vector<int> m_Delivered;
    int m_nDisconnects = 0;
    bool* m_pDeleted;
};

// One link on the server end of a loopback connection.
class CZVTcpServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ConnectedPair(m_ServerEnd, m_Peer));
        m_Context.m_pLog = &m_Log;
        m_Context.m_pServer = &m_Server;
        // This name and the id 7 form the "ZVLink 7" that the expected log lines begin with.
        m_Context.m_pszLinkName = "ZVLink";
        m_Context.m_nLinkId = 7;
        m_Context.m_Socket = m_ServerEnd;
        m_Context.m_LogLevel = 1;
    }
    void TearDown() override
    {
        if (m_Peer != -1)
            close(m_Peer);
    }
    // Makes a link on the socket now in m_Context, so each link needs a connection of its own. The
    // socket is set non-blocking so that a read or write that cannot go on returns instead of
    // hanging the test.
    std::unique_ptr<CTestLink> MakeLink(TcpServerLinkLogging level = 1)
    {
        m_Context.m_LogLevel = level;
        auto link = std::make_unique<CTestLink>(m_Context);
        link->SetNonBlocking();
        return link;
    }
    void ResetPeer()
    {
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end of stream.
        linger option {1, 0};
        setsockopt(m_Peer, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        close(m_Peer);
        // Keeps TearDown from closing the same descriptor number twice.
        m_Peer = -1;
    }

    CLockedTestLog m_Log;
    CIdleServer m_Server;
    TcpServerLinkCreateContext m_Context;
    int m_ServerEnd = -1;
    int m_Peer = -1;
};

} // namespace

TEST_F(CZVTcpServerLinkTest, ReadDataResults)
{
    auto link = MakeLink();
    char buffer[16];
    // A value no read here would produce, to show that a read that finds nothing leaves count
    // alone.
    unsigned int count = 99;
    EXPECT_EQ(link->ReadData(buffer, sizeof buffer, count), CZVTcpServerLink::ReadWriteWouldBlock);
    EXPECT_EQ(count, 99u);

    ASSERT_TRUE(SendAll(m_Peer, "abc"));
    // The read that ends the wait is also the one that filled buffer and count, so no further read
    // follows.
    ASSERT_TRUE(WaitUntil([&] { return link->ReadData(buffer, sizeof buffer, count) != 1; }));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    close(m_Peer);
    m_Peer = -1;
    int result = 1;
    ASSERT_TRUE(WaitUntil([&] { return (result = link->ReadData(buffer, sizeof buffer, count)) != 1; }));
    EXPECT_EQ(result, CZVTcpServerLink::ReadWriteClosed);
    // An orderly end by the peer is no error, so none is stored.
    EXPECT_EQ(link->GetLastReadWriteDataError(), 0);
    link->CloseSocket(false);
}

TEST_F(CZVTcpServerLinkTest, ReadDataAfterResetKeepsTheError)
{
    auto link = MakeLink();
    ResetPeer();
    char buffer[16];
    unsigned int count = 0;
    int result = 1;
    ASSERT_TRUE(WaitUntil([&] { return (result = link->ReadData(buffer, sizeof buffer, count)) != 1; }));
    EXPECT_EQ(result, CZVTcpServerLink::ReadWriteError);
    // The link keeps the error of the failed read itself, as later calls may overwrite errno.
    EXPECT_EQ(link->GetLastReadWriteDataError(), ECONNRESET);
    link->CloseSocket(true);
}

TEST_F(CZVTcpServerLinkTest, WriteDataOnAFullSocketWouldBlock)
{
    auto link = MakeLink();
    std::string chunk(65536, 'x');
    unsigned int count = 0;
    unsigned long long total = 0;
    int result = 0;
    // The peer never reads, so the buffers fill up. The bound ends the loop after at most 10000 *
    // 65536 = 655,360,000 bytes should the socket never report that it is full.
    for (int i = 0; i < 10000 && result == CZVTcpServerLink::ReadWriteData; ++i) {
        // Reset before each write, so that the 0 checked after the loop belongs to the write that
        // would block and not to an earlier one.
        count = 0;
        result = link->WriteData(chunk.data(), static_cast<unsigned>(chunk.size()), count);
        total += count;
        EXPECT_LE(count, chunk.size());
    }
    EXPECT_EQ(result, CZVTcpServerLink::ReadWriteWouldBlock);
    EXPECT_EQ(count, 0u);
    EXPECT_GT(total, 0u);

    ResetPeer();
    ASSERT_TRUE(WaitUntil([&] { return (result = link->WriteData("y", 1, count)) != 1; }));
    EXPECT_EQ(result, CZVTcpServerLink::ReadWriteError);
    // After a reset a write may report either of these errors, so both pass.
    EXPECT_TRUE(link->GetLastReadWriteDataError() == ECONNRESET || link->GetLastReadWriteDataError() == EPIPE);
    link->CloseSocket(true);
}

TEST_F(CZVTcpServerLinkTest, CallbackResults)
{
    struct Case {
        int result;
        bool close;
        char const* line;
        COutputLog::LogType type;
        // Results 2 to 6 ask for a close and write one line; 5 also counts as a protocol error. 0
        // and 1 keep the link without a line, and so do 7 and -1, which lie outside that range.
        int protocolErrors;
    } const cases[] = {
        {0, false, nullptr, COutputLog::LogTypeInformation, 0},
        {1, false, nullptr, COutputLog::LogTypeInformation, 0},
        {2, true, "ZVLink 7: Socket closed", COutputLog::LogTypeInformation, 0},
        {3, true, "ZVLink 7: Socket error 104", COutputLog::LogTypeError, 0},
        {4, true, "ZVLink 7: Close socket", COutputLog::LogTypeInformation, 0},
        {5, true, "ZVLink 7: Protocol error", COutputLog::LogTypeInformation, 1},
        {6, true, "ZVLink 7: TLS error", COutputLog::LogTypeInformation, 0},
        {7, false, nullptr, COutputLog::LogTypeInformation, 0},
        {-1, false, nullptr, COutputLog::LogTypeInformation, 0},
    };
    auto link = MakeLink();
    // Stored in the link first, so that the line for result 3 has a known number to show:
    // ECONNRESET is 104 on Linux.
    errno = ECONNRESET;
    link->SetLastReadWriteDataError();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.result);
        m_Log.Clear();
        // The server's count runs on through the whole table, so each case checks the difference.
        int before = m_Server.GetProtocolErrorCount();
        EXPECT_EQ(link->ProcessLinkCallbackResult(static_cast<CZVTcpServerLink::LinkCallbackResult>(c.result)), c.close);
        EXPECT_EQ(m_Server.GetProtocolErrorCount() - before, c.protocolErrors);
        auto lines = m_Log.Lines();
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << m_Log.Dump();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].m_Text, c.line);
            EXPECT_EQ(lines[0].m_Type, c.type);
        }
    }
    link->CloseSocket(true);
}

TEST_F(CZVTcpServerLinkTest, CloseSocketOnceAsThePeerSeesIt)
{
    struct Case {
        bool abortive;
        PeerEnd expected;
    } const cases[] = {{true, PeerEnd::Reset}, {false, PeerEnd::EndOfStream}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.abortive);
        if (m_Peer != -1)
            close(m_Peer);
        // Writes the new server end straight into the context. m_ServerEnd keeps the fixture's own
        // connection, which is closed at the end.
        ASSERT_TRUE(ConnectedPair(m_Context.m_Socket, m_Peer));
        m_Log.Clear();
        auto link = MakeLink();
        link->CloseSocket(c.abortive);
        // The second close must do nothing: one disconnect and one log line remain, and after an
        // orderly first close the peer still sees an end of stream although this call asks for a
        // reset.
        link->CloseSocket(true);
        EXPECT_EQ(link->m_nDisconnects, 1);
        EXPECT_EQ(link->Socket(), -1);
        EXPECT_EQ(m_Log.Count("ZVLink 7: Close socket handle"), 1);
        EXPECT_EQ(WaitForPeerEnd(m_Peer), c.expected);
    }
    // The fixture's first connection was never given to a link.
    close(m_ServerEnd);
}

TEST_F(CZVTcpServerLinkTest, LogLevelsOfReferencesAndData)
{
    struct Case {
        TcpServerLinkLogging level;
        bool refLines;
        bool dump;
    } const cases[] = {{4, false, false}, {5, true, false}, {6, true, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.level);
        int serverEnd = -1, peer = -1;
        ASSERT_TRUE(ConnectedPair(serverEnd, peer));
        m_Context.m_Socket = serverEnd;
        m_Context.m_LogLevel = c.level;
        bool deleted = false;
        m_Log.Clear();
        // Made with new and not held by a unique_ptr, because the last Release deletes the link.
        auto* link = new CTestLink(m_Context, &deleted);
        // The count starts at 0: the two calls take it to 1 and 2, the Release after them back to
        // 1, and the final Release to 0.
        link->AddRef();
        link->AddRef();
        link->Release();
        unsigned int count = 0;
        ASSERT_EQ(link->WriteData("AB", 2, count), CZVTcpServerLink::ReadWriteData);
        char buffer[4];
        ASSERT_EQ(RecvExactly(peer, 2), "AB");
        ASSERT_TRUE(SendAll(peer, "C"));
        ASSERT_EQ(link->ReadData(buffer, sizeof buffer, count), CZVTcpServerLink::ReadWriteData);
        link->CloseSocket(false);
        link->Release();
        // The link is gone here, so the flag outside it is what can still be asked.
        EXPECT_TRUE(deleted);
        close(peer);

        EXPECT_EQ(m_Log.Count("ZVLink 7: AddRef, RefCount = 1"), c.refLines ? 1 : 0);
        EXPECT_EQ(m_Log.Count("ZVLink 7: AddRef, RefCount = 2"), c.refLines ? 1 : 0);
        EXPECT_EQ(m_Log.Count("ZVLink 7: Release, RefCount = 1"), c.refLines ? 1 : 0);
        EXPECT_EQ(m_Log.Count("ZVLink 7: Release, RefCount = 0"), c.refLines ? 1 : 0);
        EXPECT_EQ(m_Log.Count("ZVLink 7 Tx  2 bytes:"), c.dump ? 1 : 0) << m_Log.Dump();
        EXPECT_EQ(m_Log.Count("ZVLink 7 Rx  1 bytes:"), c.dump ? 1 : 0);
        EXPECT_EQ(m_Log.Count("ZVLink 7: Created"), 1);
        EXPECT_EQ(m_Log.Count("ZVLink 7: Deleted"), 1);
    }
    close(m_ServerEnd);
}

TEST_F(CZVTcpServerLinkTest, DispatchDeliversEveryMessageInOrder)
{
    auto link = MakeLink();
    std::list<CZVTcpServerLinkMessage*> messages {new CResultMessage(7, 1, 0), new CResultMessage(7, 2, 5),
                                                  new CResultMessage(7, 3, 0)};
    // The second message returns 5, which asks for a close, yet the third is still delivered and
    // its 0 does not undo the answer. The result is true if a message asked for a close.
    EXPECT_TRUE(link->DispatchMessages(messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(link->m_Delivered, (std::vector<int> {1, 2, 3}));

    std::list<CZVTcpServerLinkMessage*> quiet {new CResultMessage(7, 4, 7)};
    // Result 7 asks for no close, so the dispatch returns false.
    EXPECT_FALSE(link->DispatchMessages(quiet));
    link->CloseSocket(true);
}

TEST(CZVTcpServerLinkMessage, BaseCannotBeCloned)
{
    CZVTcpServerLinkMessage message(5);
    // A message type has to override CloneMessage to be copied; the base returns null.
    EXPECT_EQ(message.CloneMessage(), nullptr);
    EXPECT_EQ(message.GetLinkId(), 5u);
    message.SetId(9);
    EXPECT_EQ(message.GetLinkId(), 9u);
}

TEST_F(CZVTcpServerLinkTest, SensitiveFramesAreNotDumped)
{
    // Level 6 dumps data, so nothing but the sensitive mark can keep the bytes out of the log.
    auto link = MakeLink(6);
    unsigned int count = 0;
    link->SetFrameSensitive(true);
    ASSERT_EQ(link->WriteData("secret", 6, count), CZVTcpServerLink::ReadWriteData);
    // The mark affects the log alone: the peer still gets the bytes unchanged.
    ASSERT_EQ(RecvExactly(m_Peer, 6), "secret");
    link->SetFrameSensitive(false);
    ASSERT_EQ(link->WriteData("AB", 2, count), CZVTcpServerLink::ReadWriteData);
    ASSERT_EQ(RecvExactly(m_Peer, 2), "AB");
    link->CloseSocket(false);

    EXPECT_EQ(m_Log.Count("ZVLink 7 Tx 6 bytes (sensitive, not shown)"), 1) << m_Log.Dump();
    // A dump line has two spaces before the count and the line for a sensitive frame has one, so
    // this search cannot match the line expected above.
    EXPECT_EQ(m_Log.Count("Tx  6 bytes:"), 0);
    // "secret" as hex bytes and as the printable column of a dump.
    EXPECT_EQ(m_Log.Count("73 65 63"), 0);
    EXPECT_EQ(m_Log.Count("secret"), 0);
    // The mark lasts until it is cleared, after which the next frame is dumped again.
    EXPECT_EQ(m_Log.Count("ZVLink 7 Tx  2 bytes:"), 1);
}

}  // namespace ZV_TEST_FILE_ID

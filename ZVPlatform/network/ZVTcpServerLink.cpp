/*
 * Runs the server's side of one TCP connection: it reads and writes the socket, hands events to
 * the subclass and turns each answer into a decision to keep or close the link. The CallOn
 * functions and DispatchMessages call the subclass and pass its result to
 * ProcessLinkCallbackResult, which logs the reason for a close but leaves the closing itself to
 * CloseSocket. Until the link has logged on, reads, writes and the logon setters also record when
 * the peer was last heard and last answered, which the accepting thread weighs when a full server
 * makes room. Logging on ends that bookkeeping and lifts the logon deadline.
 */
#include "ZVTcpServerLink.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "OutputLog.h"
#include "ZVMonotonicClock.h"
#include "ZVString.h"
#include "ZVTcpServer.h"
#include "ZVTcpServerLinkMessage.h"
#include "ZVPrefixedLog.h"

namespace {
// Level above which every byte read and written is dumped.
constexpr TcpServerLinkLogging DataDumpLevel = 5;
// Level of the reference-count lines.
constexpr TcpServerLinkLogging RefCountLevel = 5;
// Level of the callback lines.
constexpr TcpServerLinkLogging CallbackLevel = 4;
} // namespace

CZVTcpServerLink::CZVTcpServerLink(TcpServerLinkCreateContext const& context)
    : m_pLog(nullptr), m_pServer(context.m_pServer), m_nLinkId(context.m_nLinkId),
      m_PeerAddress(context.m_PeerAddress), m_Socket(context.m_Socket), m_LogLevel(context.m_LogLevel),
      m_nLastReadWriteError(0), m_bWriteMode(false), m_nNameLength(0), m_szName {},
      m_LastReceiveTime(), m_Timeout(CZVTimestamp::Never), m_LogonDeadline(CZVTimestamp::Never),
      m_pLinkLog(std::make_shared<CZVLinkOutputLog>(context.m_pLog, context.m_pLineSummary, context.m_PeerAddress)),
      m_pTargetLog(context.m_pLog)
{
    // The link's own log is made even when the context has none, so m_pLinkLog can be used
    // unchecked; a null m_pLog is what turns the lines off.
    if (context.m_pLog != nullptr)
        m_pLog = m_pLinkLog.get();
    // Prefix of the link's log lines: name "Main" and id 7 give "Main 7".
    zv_sprintf(m_szName, sizeof m_szName, "%s %u", context.m_pszLinkName != nullptr ? context.m_pszLinkName : "",
               static_cast<unsigned>(m_nLinkId));
    m_nNameLength = static_cast<uint32_t>(strlen(m_szName));
    m_bPartnerAddress = context.m_bPartnerAddress;
    m_bKnownAddress = context.m_bKnownAddress;
    m_KnownKey = context.m_KnownKey;
    m_KnownAccount = context.m_KnownAccount;
    if (m_pLog != nullptr && !context.m_AcceptLine.empty())
        m_pLog->AppendMessage(COutputLog::LogTypeInformation, 0, context.m_AcceptLine.data(),
                              static_cast<unsigned>(context.m_AcceptLine.size()));
    PrintLog(1, "Created");
}

CZVTcpServerLink::~CZVTcpServerLink()
{
    PrintLog(1, "Deleted");
    // Comes after "Deleted", the last line the link writes; holders of GetSharedOutputLog may keep
    // the log object alive beyond the link.
    m_pLinkLog->Finish();
}

std::shared_ptr<COutputLog> CZVTcpServerLink::GetSharedOutputLog() const
{
    if (m_pLog == nullptr)
        return nullptr;
    return m_pLinkLog;
}

CZVTcpServerLink::LinkCallbackResult CZVTcpServerLink::OnConnect()
{
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CZVTcpServerLink::OnTimeout(CZVTimestamp const&)
{
    return LinkContinue;
}

void CZVTcpServerLink::OnDisconnect() {}

void CZVTcpServerLink::SetLoggedOn()
{
    // Only the first call tells the log; repeated calls just lift the deadline and uncount the
    // link again.
    if (!m_bLoggedOn)
        m_pLinkLog->SetLoggedOn(m_szName);
    m_bLoggedOn = true;
    m_LogonDeadline.SetNever();
    if (m_pServer != nullptr)
        m_pServer->ForgetLinkAwaitingLogon(this);
}

void CZVTcpServerLink::SetLogonPending(bool pending)
{
    // Back to LogonCheckWaiting before the flag goes up, so that a new logon does not show the
    // stage an earlier one ended in.
    if (pending)
        m_LogonCheck = 0;
    // exchange gives the old value, so only a change from pending to not pending goes on, and only
    // while a deadline is set.
    if (m_bLogonPending.exchange(pending) == pending || pending || m_LogonDeadline.IsNever())
        return;
    CZVTimestamp grace = CZVMonotonicClock::Now();
    grace.AddMilliseonds(LogonAnswerGraceMs);
    // The deadline is only ever moved later. With a grace of 1000 ms, say, and a logon answered
    // 200 ms before the deadline, the link gets 800 ms more; with 5000 ms left nothing changes.
    if (m_LogonDeadline < grace)
        m_LogonDeadline = grace;
}

void CZVTcpServerLink::SetAnswerOwed(bool owed)
{
    // The time is stamped only when an owed answer is settled; clearing a flag that was already
    // clear must not make the link look freshly answered.
    if (m_bAnswerOwed.exchange(owed) && !owed && !m_bLoggedOn)
        m_nLastAnswered.store(CZVMonotonicClock::NowValue(), std::memory_order_relaxed);
}

void CZVTcpServerLink::SetTlsHandshakeUnderWay(bool underWay)
{
    if (m_bTlsHandshake.exchange(underWay) && !underWay && !m_bLoggedOn)
        m_nLastAnswered.store(CZVMonotonicClock::NowValue(), std::memory_order_relaxed);
}

void CZVTcpServerLink::AddRef()
{
    long count = m_RefCount.Increment();
    PrintLog(RefCountLevel, "AddRef, RefCount = %ld", count);
}

void CZVTcpServerLink::Release()
{
    // The link's own log may go with the link as soon as the count is down:
    // the line goes through a reference to it taken before.
    bool const logIt = m_pLog != nullptr && m_LogLevel >= RefCountLevel;
    // At zero the link deletes itself, so a caller must not touch it afterwards unless it holds
    // another reference.
    if (ZVReleaseLogged(m_RefCount, m_pLinkLog, logIt, m_szName, m_nNameLength) == 0)
        delete this;
}

int CZVTcpServerLink::ReadData(void* buffer, unsigned int size, unsigned int& count)
{
    m_nLastReadWriteError = 0;
    if (size == 0) {
        // recv would give 0, which must not read as a close by the peer.
        count = 0;
        return ReadWriteData;
    }
    return ReadWriteOutcome(recv(m_Socket, buffer, size, 0), "Rx", buffer, count);
}

int CZVTcpServerLink::WriteData(void const* buffer, unsigned int size, unsigned int& count)
{
    m_nLastReadWriteError = 0;
    // The time of the answer is taken before it leaves, and the bytes it
    // answers are handled: its peer may have it, and answer it, before the
    // send returns here.
    long long const sentAt = m_bLoggedOn ? 0 : CZVMonotonicClock::NowValue();
    if (!m_bLoggedOn)
        m_bHandlingBytes.store(false);
    // MSG_NOSIGNAL makes a write to a connection the peer has closed fail with EPIPE instead of
    // raising SIGPIPE, which by default ends the process. The send may take fewer bytes than
    // asked: count tells how many, and the rest is the caller's to send.
    int const result = ReadWriteOutcome(send(m_Socket, buffer, size, MSG_NOSIGNAL), "Tx", buffer, count);
    // The server has answered: a link not logged on is silent from then on at
    // the earliest.
    if (result == ReadWriteData && !m_bLoggedOn)
        m_nLastAnswered.store(sentAt, std::memory_order_relaxed);
    return result;
}

// Shared by ReadData and WriteData. count is set only when bytes were moved; on the other outcomes
// it keeps what the caller had in it.
int CZVTcpServerLink::ReadWriteOutcome(long result, char const* direction, void const* buffer, unsigned int& count)
{
    if (result > 0) {
        count = static_cast<unsigned int>(result);
        DumpData(direction, buffer, count);
        return ReadWriteData;
    }
    if (result == 0)
        return ReadWriteClosed;
    // An interrupted call counts as not ready rather than failed, so the link stays open and the
    // caller tries again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return ReadWriteWouldBlock;
    // Saves errno before another call can change it; ProcessLinkCallbackResult prints it for
    // LinkSocketError.
    SetLastReadWriteDataError();
    return ReadWriteError;
}

void CZVTcpServerLink::PrintLog(TcpServerLinkLogging level, char const* format, ...)
{
    if (m_pLog == nullptr || m_LogLevel < level)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA(m_szName, m_nNameLength, format, args);
    va_end(args);
}

// Unlike PrintLog, errors are written whatever the link's log level.
void CZVTcpServerLink::PrintError(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintErrorVA(m_szName, m_nNameLength, format, args);
    va_end(args);
}

void CZVTcpServerLink::SetLastReadWriteDataError()
{
    m_nLastReadWriteError = errno;
}

void CZVTcpServerLink::CloseSocket(bool abortive)
{
    // A second call does nothing, so OnDisconnect is not run again for a closed socket.
    if (m_Socket == -1)
        return;
    // Uncounted first, so that the server does not pick a link for room that is already closing.
    if (m_pServer != nullptr)
        m_pServer->ForgetLinkAwaitingLogon(this);
    // The descriptor is still open here. An override must not call CloseSocket, which would come
    // straight back to this point.
    OnDisconnect();
    if (abortive) {
        linger lingerOption {};
        // Lingering on with a time of 0 makes close() drop unsent data and reset the connection
        // instead of ending it in order.
        lingerOption.l_onoff = 1;
        lingerOption.l_linger = 0;
        if (setsockopt(m_Socket, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption) != 0)
            PrintError("setsockopt(SO_LINGER) failed, error %d", errno);
    }
    PrintLog(1, "Close socket handle");
    // The descriptor is released whatever close() says, so it is never
    // closed twice.
    if (close(m_Socket) != 0)
        PrintError("close() failed, error %d", errno);
    m_Socket = -1;
}

// Without this a recv or send that has to wait would hold up the worker and its other links,
// instead of giving ReadWriteWouldBlock.
void CZVTcpServerLink::SetNonBlocking()
{
    int on = 1;
    if (ioctl(m_Socket, FIONBIO, &on) != 0)
        PrintError("ioctl() failed, error %d", errno);
}

bool CZVTcpServerLink::CallOnRxData()
{
    PrintLog(CallbackLevel, "Call OnRxData");
    m_LastReceiveTime = CZVMonotonicClock::Now();
    // Only links not logged on are ever closed for room: a logged-on link's
    // requests need not publish the time to the accepting thread.
    if (m_bLoggedOn)
        return ProcessLinkCallbackResult(OnRxData());
    // While the worker handles what the peer sent (a TLS key exchange, a
    // secure channel opened, on a busy machine), the server owes the link
    // its answer.
    m_nLastHeard.store(m_LastReceiveTime.GetValue(), std::memory_order_relaxed);
    m_bHandlingBytes.store(true);
    LinkCallbackResult const result = OnRxData();
    // WriteData lowers the flag already when an answer goes out; this covers input that was
    // handled without one.
    m_bHandlingBytes.store(false);
    return ProcessLinkCallbackResult(result);
}

// Gives back the result itself, not the close decision; ProcessLinkCallbackResult is called here
// for its log line and the protocol error count.
CZVTcpServerLink::LinkCallbackResult CZVTcpServerLink::CallOnTxComplete()
{
    PrintLog(CallbackLevel, "Call OnTxComplete");
    LinkCallbackResult result = OnTxComplete();
    ProcessLinkCallbackResult(result);
    return result;
}

bool CZVTcpServerLink::CallOnTimeout(CZVTimestamp const& now)
{
    PrintLog(CallbackLevel, "Call OnTimeout");
    return ProcessLinkCallbackResult(OnTimeout(now));
}

// Empties the list even when a message asks for the close: if the first of three does, the other
// two are still delivered and the result is true. Messages are not deleted here; they pass to
// OnLinkMessage.
bool CZVTcpServerLink::DispatchMessages(std::list<CZVTcpServerLinkMessage*>& messages)
{
    PrintLog(CallbackLevel, "Call OnMessage");
    bool close = false;
    while (!messages.empty()) {
        CZVTcpServerLinkMessage* message = messages.front();
        messages.pop_front();
        if (ProcessLinkCallbackResult(OnLinkMessage(message)))
            close = true;
    }
    return close;
}

bool CZVTcpServerLink::ProcessLinkCallbackResult(LinkCallbackResult result)
{
    switch (result) {
    case LinkPeerClosed:
        PrintLog(1, "Socket closed");
        return true;
    case LinkSocketError:
        // The next ReadData or WriteData resets this number, so a callback should return
        // LinkSocketError before it uses the socket again.
        PrintError("Socket error %u", static_cast<unsigned>(m_nLastReadWriteError));
        return true;
    case LinkCloseWanted:
        PrintLog(1, "Close socket");
        return true;
    case LinkProtocolError:
        PrintLog(1, "Protocol error");
        if (m_pServer != nullptr)
            m_pServer->IncrementProtocolErrorCount();
        return true;
    case LinkTlsError:
        PrintLog(1, "TLS error");
        return true;
    default:
        return false;
    }
}

void CZVTcpServerLink::DumpData(char const* direction, void const* data, unsigned int count)
{
    // Dumps need a level of 6 or more, while PrintLog already writes its level 5 lines at 5.
    if (m_pLog == nullptr || m_LogLevel <= DataDumpLevel)
        return;
    // For a sensitive frame only the direction and size are logged, so its content stays out of
    // the log.
    if (m_bFrameSensitive) {
        m_pLog->Print("%s %s %u bytes (sensitive, not shown)", m_szName, direction, count);
        return;
    }
    char title[sizeof m_szName + 8];
    zv_sprintf(title, sizeof title, "%s %s", m_szName, direction);
    m_pLog->PrintData(title, count, static_cast<uint8_t const*>(data));
}

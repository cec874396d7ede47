/*
 * Implements the life of a request handler, from its creation on a link to the reply bytes in its
 * own buffer. The constructor copies what is needed from the link, because the link is given up
 * before the reply is written. ProcessRequestAndBuildClientReply runs the derived class's work and
 * passes the result on to BuildClientReply, which turns exceptions into failures. The asynchronous
 * variant keeps the link id instead, and steps through a list of tag commands, one completion at a
 * time.
 */
#include "ClientReq.h"

#include <cstdarg>
#include <exception>

#include "ClientLink.h"
#include "OutputLog.h"
#include "ReqHeader.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TagCommandList.h"
#include "TextOutputString.h"
#include "ZVPrefixedLog.h"
#include "ZVString.h"

// Shared by the handlers of all links, so ids do not start again for each link.
CZVRefCount CClientReq::m_RequestIdCounter;

namespace {

// Log levels of the handler's life.
constexpr int LifeLogLevel = 3;
constexpr int RefCountLogLevel = 5;

} // namespace

// The link must not be null: nearly every member is read from it.
CClientReq::CClientReq(ClientRequestMetadata const& metadata, CClientLink* link)
    : m_pLink(link), m_pReqMetadata(&metadata), m_pTagDatabase(link->GetTagDatabase()),
      m_pTagRequestCallback(link->GetTagRequestCallback()), m_LinkVersion(link->GetLinkVersion()),
      m_RequestId(static_cast<uint32_t>(m_RequestIdCounter.Increment())), m_SequenceNumber(0),
      m_ReplyBuffer(link->GetStringLengthMode()), m_pServer(link->GetServer()), m_LogLevel(link->GetLogLevel()),
      m_pLogHolder(link->GetSharedOutputLog()), m_pLog(m_pLogHolder.get()), m_szLogPrefix {}, m_nLogPrefixLength(0)
{
    // Id 17 gives the prefix "Req 17"; even the largest 32-bit id fits the 32-byte buffer.
    m_nLogPrefixLength =
        zv_sprintf(m_szLogPrefix, sizeof m_szLogPrefix, "Req %ld", static_cast<long>(m_RequestId));
    m_pLink->AddRef();
    PrintInfo(LifeLogLevel, "Created");
}

CClientReq::~CClientReq()
{
    PrintInfo(LifeLogLevel, "Deleted");
    // The link is already null here if a reply was built or ClearClientLink was called.
    if (m_pLink != nullptr)
        m_pLink->Release();
}

bool CClientReq::ProcessOnWorkQueue() const
{
    return false;
}

void CClientReq::PostProcessReply(ReqHeader&, uint16_t&) {}

void CClientReq::OnQueuedRequestIncomplete() {}

bool CClientReq::ProcessOnLogonQueue() const
{
    return false;
}

unsigned CClientReq::GetReplyDelayMicroseconds() const
{
    return 0;
}

void CClientReq::OnQueuedRequestComplete(CClientLink&) {}

bool CClientReq::StartSecureMode() const
{
    return false;
}

ClientRequestResult CClientReq::ProcessRequestAndBuildClientReply()
{
    ClientRequestResult result = ClientRequestFailure;
    try {
        result = ProcessRequest();
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", GetTypeName(), e.what());
        if (m_pServer != nullptr)
            m_pServer->IncrementRequestExceptionCount();
        result = ClientRequestFailure;
    }
    return BuildClientReply(result);
}

ClientRequestResult CClientReq::BuildClientReply(ClientRequestResult result)
{
    // The link goes first, also for failed and incomplete results, so the derived class's
    // BuildClientReply must work without m_pLink.
    ClearClientLink();
    if (result != ClientRequestComplete)
        return result;
    try {
        if (!BuildClientReply(m_ReplyBuffer))
            return ClientRequestFailure;
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", GetTypeName(), e.what());
        if (m_pServer != nullptr)
            m_pServer->IncrementRequestExceptionCount();
        return ClientRequestFailure;
    }
    return ClientRequestComplete;
}

void CClientReq::NoteChangeMade()
{
    if (m_pServer != nullptr)
        m_pServer->GetServerStateManager().NoteConfirmedChange();
}

void CClientReq::ClearClientLink()
{
    // The member is null before the release runs, so a second call finds nothing to release.
    CClientLink* link = m_pLink;
    m_pLink = nullptr;
    if (link != nullptr)
        link->Release();
}

void CClientReq::AddRef()
{
    long const count = m_RefCount.Increment();
    PrintInfo(RefCountLogLevel, "AddRef, RefCount %ld", count);
}

void CClientReq::Release()
{
    // Decided before the count goes down, because after that another holder may delete the handler
    // and its members.
    bool const logIt = m_pLog != nullptr && m_LogLevel >= RefCountLogLevel;
    // m_pLog is the link's log, held by the request: the line goes through a
    // reference taken before the count goes down.
    if (ZVReleaseLogged(m_RefCount, m_pLogHolder, logIt, m_szLogPrefix, m_nLogPrefixLength, "Release, RefCount %ld") ==
        0)
        delete this;
}

// At log level 3 "Created" and "Deleted" appear, but the reference count lines, at level 5, do
// not.
void CClientReq::PrintInfo(int level, char const* format, ...)
{
    if (m_LogLevel < level)
        return;
    va_list args;
    va_start(args, format);
    PrintVA(false, format, args);
    va_end(args);
}

// Errors are written whatever the log level is.
void CClientReq::PrintError(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintVA(true, format, args);
    va_end(args);
}

void CClientReq::PrintVA(bool error, char const* format, va_list args)
{
    if (m_pLog == nullptr)
        return;
    if (error)
        m_pLog->PrefixedPrintErrorVA(m_szLogPrefix, m_nLogPrefixLength, format, args);
    else
        m_pLog->PrefixedPrintInfoVA(m_szLogPrefix, m_nLogPrefixLength, format, args);
}

CClientReqAsync::CClientReqAsync(ClientRequestMetadata const& metadata, CClientLink* link)
    : CClientReq(metadata, link), m_ClientAccessContext(link->GetClientAccessContext()),
      m_pTcpServer(link->GetTcpServer()), m_LinkId(link->GetLinkId())
{
}

CClientReqAsync::~CClientReqAsync() = default;

// The index must be below the list's count. The completion is addressed by server, link id and
// request id, so no pointer to this handler is passed along.
void CClientReqAsync::PostListedTagCommand(CTagCommandList const& list, unsigned index)
{
    CTagCommandList::TagCommand const& command = list.GetTagCommand(index);
    if (m_LogLevel >= ListedCommandLogLevel) {
        CTextOutputString text;
        command.GetAsText(text);
        PrintInfo(ListedCommandLogLevel, "Execute: %s...", text.GetCStr());
    }
    m_pTagDatabase->ExecuteTagCommand(m_ClientAccessContext, command.m_TagName, command.m_CommandName,
                                      command.m_ArgumentCount, command.m_Arguments, m_pTagRequestCallback,
                                      {m_pTcpServer, m_LinkId, m_RequestId});
}

// With two commands, the first completion fills entry 0, moves index to 1, posts entry 1 and
// returns false. The second fills entry 1, moves index to 2 and returns true. A third finds index
// 2 and changes nothing.
bool CClientReqAsync::CompleteListedTagCommand(CTagCommandList& list, unsigned& index, uint8_t completionCode,
                                               std::string const& errorText)
{
    if (index >= list.GetCount())
        return false;
    CTagCommandList::TagCommand& command = list.GetTagCommand(index);
    command.m_Result = completionCode;
    command.m_Message = errorText;
    // The index moves on before the post, since the next completion is recorded at whatever index
    // then holds. A failed command does not stop the list: its code is stored and the next one is
    // posted.
    if (++index < list.GetCount()) {
        PostListedTagCommand(list, index);
        return false;
    }
    return true;
}

#pragma once

// The base of every native request handler. The client link creates one
// handler per request through the request table (ClientRequestFactory.h),
// reads the body into it, runs it (on the link's thread, or on the work-queue
// thread when ProcessOnWorkQueue says so) and sends the reply it built.
//
// References: a handler starts at 0; the link takes the first. The handler
// holds a reference on its link from construction until
// BuildClientReply(ClientRequestResult) or ClearClientLink gives it up, so a
// handler never touches its link after that point. The work queue and the
// work-queue completion message hold references of their own.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"

class CBinaryInput;
class CBinaryOutput;
class CClientLink;
class CClientReq;
class CDatabase;
class COutputLog;
class CServer;
class CTagCommandList;
class CTagRequestCallback;
class TaskQueueReq;
class CZVTcpServer;
struct ReqHeader;

enum ClientRequestResult : int {
    ClientRequestFailure = 0,     // a protocol error: the link closes without a reply
    ClientRequestComplete = 1,    // the reply is ready
    ClientRequestIncomplete = 2,  // the reply is completed later
};

// One constant record per request type.
struct ClientRequestMetadata {
    // Shown only in logs and protocol-error texts.
    char const* m_pszName;
    // Equal to the record's slot in the request table.
    uint16_t m_RequestType;
    // The largest body the link accepts for this type.
    uint32_t m_BodyLimit;
    CClientReq* (*m_pFactory)(CClientLink* link, uint16_t version);

    CClientReq* CreateClientRequest(CClientLink* link, uint16_t version) const { return m_pFactory(link, version); }
};

class SERVER_API CClientReq {
public:
    CClientReq(ClientRequestMetadata const& metadata, CClientLink* link);
    virtual ~CClientReq();
    CClientReq(CClientReq const&) = delete;
    CClientReq& operator=(CClientReq const&) = delete;

    // Reads the body; throws (CBinaryInput::EOFException, std::exception) on
    // bad data, which closes the connection.
    virtual void ReadClientRequest(uint32_t length, CBinaryInput& in) = 0;
    virtual ClientRequestResult ProcessRequest() = 0;
    // Writes the reply body; false turns a complete result into a failure.
    virtual bool BuildClientReply(CBinaryOutput& out) = 0;
    // True for the types that run on the work-queue thread.
    virtual bool ProcessOnWorkQueue() const;
    // True for a request that runs on one of the server's logon threads (a
    // password check, which can take seconds): queued like a work-queue
    // request.
    virtual bool ProcessOnLogonQueue() const;
    // How long the reply of a request processed on the logon queue waits
    // before it goes to the link (the fail delay of a refused password).
    // Base: 0.
    virtual unsigned GetReplyDelayMicroseconds() const;
    // After a request processed on the logon queue: a password was checked
    // and refused. Base: false.
    virtual bool PasswordRefused() const { return false; }
    // The same: a password was checked and accepted. Base: false.
    virtual bool PasswordAccepted() const { return false; }
    // The user name whose password was accepted. Base: empty.
    virtual std::string AcceptedUserName() const { return std::string(); }
    // Runs after the reply's CRCs are computed; may change them (test requests).
    virtual void PostProcessReply(ReqHeader& header, uint16_t& replyCrc);
    // True when the link must start TLS once the reply is sent.
    virtual bool StartSecureMode() const;
    // Runs on the link's thread once a request processed on the work queue
    // has come back incomplete: a handler that completes through tag
    // requests starts them here, so that no completion reaches the link
    // while the work-queue thread still holds the handler.
    virtual void OnQueuedRequestIncomplete();
    // Runs on the link's thread once a queued request has come back complete,
    // before its reply is sent: what it changes on the link is changed on
    // the link's own thread.
    virtual void OnQueuedRequestComplete(CClientLink& link);

    // ProcessRequest, then BuildClientReply(result). An exception from either
    // is logged ("Request '%s', exception '%s'"), counted, and gives failure.
    ClientRequestResult ProcessRequestAndBuildClientReply();
    // Gives up the link (for every result); for a complete result writes the
    // reply into the reply buffer. Returns the final result.
    ClientRequestResult BuildClientReply(ClientRequestResult result);
    // Gives up the link without a reply (the link refused the request).
    void ClearClientLink();

    void SetSequenceNumber(uint32_t sequence) { m_SequenceNumber = sequence; }
    uint32_t GetSequenceNumber() const { return m_SequenceNumber; }
    BinaryOutputBuffer& GetReplyBuffer() { return m_ReplyBuffer; }
    char const* GetTypeName() const { return m_pReqMetadata->m_pszName; }
    ClientRequestMetadata const* GetMetadata() const { return m_pReqMetadata; }
    uint32_t GetRequestId() const { return m_RequestId; }
    uint16_t GetLinkVersion() const { return m_LinkVersion; }
    CServer* GetServer() const { return m_pServer; }

    void AddRef();
    // The last release deletes the handler.
    void Release();

    // A line with the request's prefix when its log level is at least level.
    void PrintInfo(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void PrintError(char const* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    // The request made a change that its reply confirms to the client: the
    // server's generation of confirmed work advances (see
    // ServerStateManager::NoteConfirmedChange). Called once the change is
    // made, never for a read or a refused request.
    void NoteChangeMade();

    // The owning link until BuildClientReply or ClearClientLink; null after.
    CClientLink* m_pLink;
    ClientRequestMetadata const* m_pReqMetadata;
    CDatabase* m_pTagDatabase;
    CTagRequestCallback* m_pTagRequestCallback;
    uint16_t m_LinkVersion;
    uint32_t m_RequestId;
    CZVRefCount m_RefCount;
    uint32_t m_SequenceNumber;
    BinaryOutputBuffer m_ReplyBuffer;
    CServer* m_pServer;
    int m_LogLevel;
    // The link's log, held: a request may outlive its link.
    std::shared_ptr<COutputLog> m_pLogHolder;
    COutputLog* m_pLog;
    char m_szLogPrefix[32];
    unsigned m_nLogPrefixLength;

    static CZVRefCount m_RequestIdCounter;

private:
    void PrintVA(bool error, char const* format, va_list args);
};

// A handler whose reply completes later, when a tag request it started ends
// (CServer::OnTagRequestComplete posts the end to the link). It keeps what it
// needs to reach its link again, not the link itself.
class SERVER_API CClientReqAsync : public CClientReq {
public:
    CClientReqAsync(ClientRequestMetadata const& metadata, CClientLink* link);
    ~CClientReqAsync() override;

    // True when the reply is now complete and can be sent.
    virtual bool SetAsyncReply(std::string const& tagName, uint8_t completionCode, std::string const& errorText,
                               TaskQueueReq* request) = 0;
    // On a standby whose main server gave no reply to the routed request:
    // builds the reply with every result set to the code and text. False
    // when the type has no such reply.
    virtual bool BuildUnansweredRoutedReply(uint8_t /*completionCode*/, std::string const& /*text*/)
    {
        return false;
    }

protected:
    // The tag commands of a list run one after another (Tag Multi Command,
    // the tag writes of an SQL statement): each is posted with this handler
    // to complete only when the previous one has completed.
    static constexpr int ListedCommandLogLevel = 2;
    void PostListedTagCommand(CTagCommandList const& list, unsigned index);
    // Records the completion of the command at index and posts the next one;
    // true when the last has completed and the reply can be built. A late
    // completion after the last command fills nothing.
    bool CompleteListedTagCommand(CTagCommandList& list, unsigned& index, uint8_t completionCode,
                                  std::string const& errorText);

    CClientAccessContext m_ClientAccessContext;
    CZVTcpServer* m_pTcpServer;
    uint32_t m_LinkId;
};

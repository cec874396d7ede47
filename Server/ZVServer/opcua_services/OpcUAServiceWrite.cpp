#include "OpcUAServiceWrite.h"

#include <memory>
#include <mutex>
#include <vector>

#include "ClientLinkMessages.h"
#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUATagWriteBatch.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TagRequestCallback.h"

namespace Status = OpcUAAddressSpaceStatus;

// The completions of one Write's tag writes, which the tag namespace gathers
// into it and queues a batch at a time. Each write is posted with its
// value's index as the argument's id; each completion (exactly one per
// posted write, on any thread) keeps its code, and the last one, once the
// service has posted them all, posts one link message to the link. The
// service holds one reference and the writes still open another, so the
// collector outlives a link that closes before its writes complete. It
// reaches the server only through the server's handle: a write that
// completes after the server has gone (at a stop) posts nothing.
class OpcUAServiceWrite::Completions final : public OpcUATagWriteBatch {
public:
    Completions(CClientAccessContext const& context, CZVTcpServer* server, ServerStateManager* manager,
                uint32_t linkId, uint32_t requestId, size_t count)
        : OpcUATagWriteBatch(context), m_pServer(server),
          m_pServerHandle(server != nullptr ? server->GetHandle() : nullptr), m_pManager(manager), m_LinkId(linkId),
          m_RequestId(requestId), m_Codes(count, 0)
    {
    }

    // The argument that a write of the value at index is posted with (the
    // server only names it; nothing reaches the server through it).
    TagRequestCallbackArg ArgumentFor(uint32_t index) const { return {m_pServer, index, m_RequestId}; }
    // A write is about to be posted: its completion may come before the
    // post returns. Withdrawn when the write answers at once instead.
    void Expect(bool expected)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (expected)
            ++m_Open;
        else
            --m_Open;
    }
    // Every write is posted. True when all have completed already (none is
    // left to post the link message), and the writes' reference is gone.
    bool EndPosting()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bPosting = false;
            if (m_Open > 0)
                return false;
        }
        Release();
        return true;
    }
    uint8_t GetCode(size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Codes[index];
    }

    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& /*tagName*/, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* /*request*/) override
    {
        std::string errors;
        messages.GetConsolidatedOutputLogText(errors);
        // Only a node actually written is confirmed work.
        if (code == 0 && m_pManager != nullptr)
            m_pManager->NoteConfirmedChange();
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (argument.m_Id < m_Codes.size())
                m_Codes[argument.m_Id] = code;
            if (!errors.empty()) {
                if (!m_Errors.empty() && m_Errors.back() != '\n')
                    m_Errors += '\n';
                m_Errors += errors;
            }
            last = --m_Open == 0 && !m_bPosting;
        }
        if (!last)
            return;
        // A link or server that has gone drops the message (the post deletes
        // it). The link logs the writes' error texts with it.
        std::string const summary = std::to_string(m_Codes.size()) + " values written";
        if (m_pServerHandle != nullptr)
            m_pServerHandle->PostLinkMessage(
                new CClientLinkMessageTagComplete(m_LinkId, m_RequestId, summary, 0, m_Errors, nullptr));
        Release();
    }

    void Release()
    {
        bool gone = false;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            gone = --m_References == 0;
        }
        if (gone)
            delete this;
    }

private:
    ~Completions() = default;

    CZVTcpServer* const m_pServer;
    std::shared_ptr<CZVTcpServerHandle> const m_pServerHandle;
    ServerStateManager* const m_pManager;
    uint32_t const m_LinkId;
    uint32_t const m_RequestId;
    mutable std::mutex m_Lock;
    std::vector<uint8_t> m_Codes;     // under m_Lock until the last completion
    std::string m_Errors;             // likewise
    unsigned m_Open = 0;              // writes posted and not completed; under m_Lock
    bool m_bPosting = true;           // under m_Lock
    unsigned m_References = 2;        // the service's and the open writes'; under m_Lock
};

OpcUAServiceWrite::OpcUAServiceWrite(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

OpcUAServiceWrite::~OpcUAServiceWrite()
{
    if (m_pChangeUnderWay != nullptr)
        m_pChangeUnderWay->EndConfirmedChange();
    if (m_pCompletions != nullptr)
        m_pCompletions->Release();
}

uint32_t OpcUAServiceWrite::GetCompletionStatus(unsigned char completionCode)
{
    // Each code as the status that says what happened: only a device that
    // cannot be reached is "no communication"; one that answered and
    // refused says why.
    switch (completionCode) {
    case 0:
        return Status::Good;
    case 1:    // the tag's task is not running
        return Status::Bad_OutOfService;
    case 3:
        return Status::Bad_UserAccessDenied;
    case 5:
        return Status::Bad_NodeIdUnknown;
    case 11:   // no answer within the reply time-out
    case 22:   // sent to the device, no answer: it may still be carried out
        return Status::Bad_Timeout;
    case 12:   // an answer that could not be read
    case 20:   // the device broke the protocol
        return Status::Bad_CommunicationError;
    case 13:   // the device answered with an error
        return Status::Bad_DeviceFailure;
    case 16:   // the device is down or its link is lost
        return Status::Bad_NoCommunication;
    case 18:   // a device other than the one configured
        return Status::Bad_ConfigurationError;
    case 19:
        return Status::Bad_TypeMismatch;
    case 21:   // a number the tag (or its item) cannot hold
        return Status::Bad_OutOfRange;
    default:
        return Status::Bad_UnexpectedError;
    }
}

uint32_t OpcUAServiceWrite::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementWriteCount();
    if (m_Request.m_NodesToWrite.empty())
        return Status::Bad_NothingToDo;
    if (m_Request.m_NodesToWrite.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    // A main server of a pair writes only while it knows that its partner
    // has not taken over.
    // The write is a change under way until its response is ready: an
    // orderly stop sends the standby its last transfer after it.
    CServer* owner = GetServer();
    if (owner != nullptr) {
        ServerStateManager& gate = owner->GetServerStateManager();
        if (!gate.MayConfirmChanges() || !gate.BeginConfirmedChange())
            return OpcUAStatusCode::Bad_InvalidState;
        m_pChangeUnderWay = &gate;
    }
    m_Response.m_DiagnosticInfos.SetNull();
    size_t const count = m_Request.m_NodesToWrite.size();
    m_Response.m_Results.assign(count, Status::Good);

    // Every value is started here, in order; a value that goes to a tag's
    // task keeps its place with Good_CompletesAsynchronously until its
    // completion comes.
    OpcUAServer* server = GetOpcUAServer();
    ServerStateManager* manager = owner != nullptr ? &owner->GetServerStateManager() : nullptr;
    m_pCompletions = new Completions(m_pLink->GetClientAccessContext(), static_cast<CZVTcpServer*>(server), manager,
                                     m_pLink->GetLinkId(), m_RequestId, count);
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(server), m_pLink->GetClientAccessContext());
    {
        // Nodes of one namespace in a row are started under one hold of its
        // lock; the writes only queue commands for the tags' tasks.
        OpcUAAddressSpace::NamespaceHold hold;
        for (size_t i = 0; i < count; ++i) {
            m_pCompletions->Expect(true);
            uint32_t const status = space.WriteAttribute(m_Request.m_NodesToWrite[i], m_pCompletions,
                                                         m_pCompletions->ArgumentFor(static_cast<uint32_t>(i)), hold);
            if (status != Status::Good_CompletesAsynchronously)
                m_pCompletions->Expect(false);
            if (status == Status::Good && manager != nullptr)
                manager->NoteConfirmedChange();
            m_Response.m_Results[i] = status;
        }
    }
    m_pCompletions->Flush();
    if (!m_pCompletions->EndPosting())
        return Status::Good_CompletesAsynchronously;
    SetAsyncReply({}, 0, {}, nullptr);
    return Status::Good;
}

bool OpcUAServiceWrite::SetAsyncReply(std::string const& /*tagName*/, unsigned char /*completionCode*/,
                                      std::string const& /*errors*/, TaskQueueReq* /*request*/)
{
    for (size_t i = 0; i < m_Response.m_Results.size(); ++i)
        if (m_Response.m_Results[i] == Status::Good_CompletesAsynchronously)
            m_Response.m_Results[i] = GetCompletionStatus(m_pCompletions->GetCode(i));
    ServerStateManager* const manager = m_pChangeUnderWay;
    m_pChangeUnderWay = nullptr;
    if (manager != nullptr && !manager->EndConfirmedChange()) {
        // The server stops and its last transfer to the standby may lack
        // these writes: what was written is not confirmed, its outcome is
        // unknown to the client.
        for (uint32_t& result : m_Response.m_Results)
            if (result == Status::Good)
                result = Status::Bad_NoCommunication;
    }
    m_ResponseHeader.m_ServiceResult = Status::Good;
    return true;
}

#include "ClientReqServerToServerRouteReq.h"

#include <algorithm>
#include <exception>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ClientReqDBISqlExecute.h"
#include "ClientReqServerToServerAuthenticate.h"
#include "ClientRequestFactory.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

ClientRequestMetadata const ClientReqServerToServerRouteReq::g_ReqMetadata_ServerToServerRouteReq = {
    "Server to Server Route Req", 84, 16777216, &ClientReqServerToServerRouteReq::Create};

ClientReqServerToServerRouteReq::ClientReqServerToServerRouteReq(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_ServerToServerRouteReq, link), m_RoutedContext(std::string())
{
}

ClientReqServerToServerRouteReq::~ClientReqServerToServerRouteReq()
{
    if (m_pInnerReq != nullptr)
        m_pInnerReq->Release();
}

CClientReq* ClientReqServerToServerRouteReq::Create(CClientLink* link, uint16_t)
{
    return new ClientReqServerToServerRouteReq(link);
}

bool ClientReqServerToServerRouteReq::IsRoutedRequestType(uint16_t type)
{
    return type == 9 || type == 12 || type == 13 || type == 14 || type == 72 || type == RoutedSqlChangeType;
}

void ClientReqServerToServerRouteReq::ReadClientRequest(uint32_t length, CBinaryInput& in)
{
    ClientReqServerToServerAuthenticate::RequireAuthorisedPartnerLink(m_pLink);
    m_RoutedContext.LoadTrustedAccessContext(m_LinkVersion, in);
    uint32_t bodyLength = 0;
    in >> m_RoutedType >> bodyLength;
    unsigned const position = in.Tell();
    if (position > length || bodyLength > length - position)
        in.RaiseEOFException(bodyLength);
    m_RoutedBody.resize(bodyLength);
    if (bodyLength > 0)
        in.Read(m_RoutedBody.data(), bodyLength);
    m_BodyStringLengthMode = in.GetStringLengthMode();
    // How long it may still run follows the body: the time left, counted
    // from a reading of this server's clock plus the time since it.
    if (in.Tell() + 24 <= length) {
        m_TimeLeft = in.ReadInt64();
        m_MainClockReading = in.ReadInt64();
        m_SinceReading = in.ReadInt64();
        m_bTimeLimited = true;
    }
}

long long ClientReqServerToServerRouteReq::RunBy(long long takenUpAt) const
{
    if (!m_bTimeLimited)
        return CZVTimestamp::Never;
    // A reading of this server's clock that the standby had before it sent
    // the request: the standby's time is at least as far on as the reading,
    // so counting from it never runs the request later than the standby
    // waits, whatever the request met on its way (a frozen main takes it up
    // late). A reading ahead of this clock is not this clock's (the partner
    // had it from before this machine started): counted from now.
    bool const fromReading = m_MainClockReading > 0 && m_MainClockReading <= takenUpAt;
    long long const from = fromReading ? m_MainClockReading + std::max(0LL, m_SinceReading) : takenUpAt;
    return from + m_TimeLeft;
}

ClientRequestResult ClientReqServerToServerRouteReq::ProcessRequest()
{
    if (m_pLink == nullptr || m_pServer == nullptr)
        return ClientRequestFailure;
    CClientLink* link = m_pLink;
    link->PushClientAccessContext(m_RoutedContext);

    ClientRequestMetadata const* metadata =
        IsRoutedRequestType(m_RoutedType) ? CClientRequestFactory::GetMetadataForRequestType(m_RoutedType) : nullptr;
    if (metadata == nullptr) {
        PrintError("*** Invalid request type %hu received", m_RoutedType);
        link->PopClientAccessContext();
        return ClientRequestFailure;
    }

    m_pInnerReq = metadata->CreateClientRequest(link, m_pServer->GetServerLinkVersion());
    m_pInnerReq->AddRef();
    m_pInnerReq->SetSequenceNumber(m_SequenceNumber);
    BinaryInputFromReadOnlyData body(m_BodyStringLengthMode, m_RoutedBody.data(),
                                     static_cast<unsigned>(m_RoutedBody.size()));
    try {
        if (m_RoutedType == RoutedSqlChangeType)
            static_cast<CClientReqDBISqlExecute*>(m_pInnerReq)
                ->ReadRoutedChange(static_cast<uint32_t>(m_RoutedBody.size()), body);
        else
            m_pInnerReq->ReadClientRequest(static_cast<uint32_t>(m_RoutedBody.size()), body);
    } catch (CBinaryInput::EOFException const& e) {
        PrintError("Request '%s', EOFException at offset %d", m_pInnerReq->GetTypeName(),
                   static_cast<int>(e.m_Offset));
        m_pInnerReq->ClearClientLink();
        link->PopClientAccessContext();
        return ClientRequestFailure;
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", m_pInnerReq->GetTypeName(), e.what());
        m_pInnerReq->ClearClientLink();
        link->PopClientAccessContext();
        return ClientRequestFailure;
    }

    // A request that reaches a server no longer main, or after the time the
    // standby waits for an answer (its client is told then that the outcome
    // is unknown), must not run: the reply's outcome tells the standby why.
    // Nor one that reaches a main server that may not confirm changes: one
    // that stops (its last transfer to the standby would lack it) or is in
    // doubt whether it is still main. The gate may wait for the doubt to
    // end: the time is looked at again after it.
    ServerStateManager& manager = m_pServer->GetServerStateManager();
    long long const runBy = RunBy(manager.GetClockNow().GetValue());
    auto const late = [&] { return runBy != CZVTimestamp::Never && manager.GetClockNow().GetValue() > runBy; };
    m_Outcome = late()                               ? ServerReqServerToServerRouteReq::RouteNotRunLate
                : !manager.GetState().IsMainState()  ? ServerReqServerToServerRouteReq::RouteNotRunNotMain
                : !manager.MayConfirmChanges()       ? ServerReqServerToServerRouteReq::RouteNotRunNotConfirming
                : late()                             ? ServerReqServerToServerRouteReq::RouteNotRunLate
                                                     : ServerReqServerToServerRouteReq::RouteRan;
    if (m_Outcome != ServerReqServerToServerRouteReq::RouteRan) {
        if (m_Outcome == ServerReqServerToServerRouteReq::RouteNotRunLate)
            PrintError("*** Routed request '%s' not run: it reached this server after the time the standby waits "
                       "for an answer (%.1f s past it)",
                       m_pInnerReq->GetTypeName(),
                       static_cast<double>(manager.GetClockNow().GetValue() - runBy) / CZVTimeInterval::Second);
        else
            PrintError("*** Routed request '%s' not run: %s", m_pInnerReq->GetTypeName(),
                       m_Outcome == ServerReqServerToServerRouteReq::RouteNotRunNotMain
                           ? "this server is not main"
                           : "this server confirms no more changes");
        m_pInnerReq->ClearClientLink();
        link->PopClientAccessContext();
        return ClientRequestComplete;
    }

    ClientRequestResult result = ClientRequestFailure;
    try {
        result = m_pInnerReq->ProcessRequest();
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", m_pInnerReq->GetTypeName(), e.what());
        result = ClientRequestFailure;
    }
    link->PopClientAccessContext();
    result = m_pInnerReq->BuildClientReply(result);
    // An SQL change's tag writes (an UPDATE of tag values) start once it is
    // incomplete, as they do on the link that runs it from the work queue;
    // their completions come back to this link as messages.
    if (result == ClientRequestIncomplete)
        m_pInnerReq->OnQueuedRequestIncomplete();
    return result;
}

bool ClientReqServerToServerRouteReq::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint8_t>(m_Outcome);
    if (m_Outcome != ServerReqServerToServerRouteReq::RouteRan)
        return true;
    if (m_pInnerReq == nullptr)
        return false;
    m_pInnerReq->GetReplyBuffer().CopyAllDataToBinaryOutput(out);
    return true;
}

bool ClientReqServerToServerRouteReq::SetAsyncReply(std::string const& tagName, uint8_t completionCode,
                                                    std::string const& errorText, TaskQueueReq* request)
{
    auto* inner = dynamic_cast<CClientReqAsync*>(m_pInnerReq);
    if (inner == nullptr) {
        PrintError("*** No async request pending!");
        return false;
    }
    if (!inner->SetAsyncReply(tagName, completionCode, errorText, request))
        return false;
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}

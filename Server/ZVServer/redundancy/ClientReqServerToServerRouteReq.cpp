#include "ClientReqServerToServerRouteReq.h"

#include <exception>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ClientReqServerToServerAuthenticate.h"
#include "ClientRequestFactory.h"
#include "Server.h"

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
    return type == 9 || type == 12 || type == 13 || type == 14 || type == 72;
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

    ClientRequestResult result = ClientRequestFailure;
    try {
        result = m_pInnerReq->ProcessRequest();
    } catch (std::exception const& e) {
        PrintError("Request '%s', exception '%s'", m_pInnerReq->GetTypeName(), e.what());
        result = ClientRequestFailure;
    }
    link->PopClientAccessContext();
    return m_pInnerReq->BuildClientReply(result);
}

bool ClientReqServerToServerRouteReq::BuildClientReply(CBinaryOutput& out)
{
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

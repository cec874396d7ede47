/*
 * Carries one service call from request to answer. CreateMessage picks the message type, the
 * caller fills in the request, ConfigureRequestHeader completes the header, and the request is
 * then saved behind its encoding id. The answer is read by its own encoding id, either into the
 * response type or as a service fault. Virtual accessors keep this code independent of the
 * concrete request and response types.
 */
#include "OpcUAMessage.h"

#include "OpcUAStatusCodes.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVTimestamp.h"

OpcUAMessage::~OpcUAMessage() = default;

std::unique_ptr<OpcUAMessage> OpcUAMessage::CreateMessage(uint32_t requestEncodingId)
{
    switch (requestEncodingId) {
    case OpcUAOpenSecureChannelRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageOpenSecureChannel>();
    case OpcUAGetEndpointsRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageGetEndpoints>();
    case OpcUACreateSessionRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageCreateSession>();
    case OpcUAActivateSessionRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageActivateSession>();
    case OpcUACloseSessionRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageCloseSession>();
    case OpcUABrowseRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageBrowse>();
    case OpcUABrowseNextRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageBrowseNext>();
    case OpcUAReadRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageRead>();
    case OpcUAWriteRequest::UABinaryEncoding:
        return std::make_unique<OpcUAMessageWrite>();
    default:
        return nullptr;
    }
}

// Has to run before the request is saved, and again for each new sending if the handle and time
// stamp are to be fresh.
void OpcUAMessage::ConfigureRequestHeader(OpcUANodeId const& authenticationToken, uint32_t requestHandle)
{
    OpcUARequestHeader& header = GetRequestHeader();
    header.m_AuthenticationToken = authenticationToken;
    header.m_RequestHandle = requestHandle;
    // Both count 100-ns units since 1601.
    header.m_Timestamp = CZVTimestamp::UTCNow().GetValue();
    header.m_TimeoutHint = RequestTimeoutHintMs;
}

void OpcUAMessage::SaveEncodedMessageObjectRequest(CBinaryOutput& out) const
{
    OpcUANodeId(0, GetRequestEncodingId()).SaveUAItem(out);
    GetRequest().SaveUAItem(out);
}

// A return of 0 means only that an answer was decoded; whether the service succeeded is in the
// response header's m_ServiceResult.
uint32_t OpcUAMessage::LoadEncodedMessageObjectResponse(CBinaryInput& in)
{
    try {
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        if (encoding.IsInteger(GetResponseEncodingId())) {
            // GetResponseToReuse also moves a dropped response back into place, so GetResponse()
            // finds it again after decoding.
            OpcUAType* response = m_bReuseResponse ? GetResponseToReuse() : nullptr;
            (response != nullptr ? *response : ResetResponse()).LoadUAItem(in);
            return 0;
        }
        if (encoding.IsInteger(OpcUAServiceFault::UABinaryEncoding)) {
            // A fault gets a new response object even with reuse on, so no values of an earlier
            // answer stay beside it. A fault whose result is 0 is stored as Bad_UnknownResponse,
            // because the top bit marks a bad status.
            OpcUAServiceFault fault;
            fault.LoadUAItem(in);
            ResetResponse();
            *GetResponseHeader() = fault.m_ResponseHeader;
            // A fault without a bad result is still no answer.
            if ((GetResponseHeader()->m_ServiceResult & 0x80000000u) == 0)
                GetResponseHeader()->m_ServiceResult = OpcUAStatusCode::Bad_UnknownResponse;
            return 0;
        }
        return OpcUAStatusCode::Bad_UnknownResponse;
    } catch (CBinaryInput::EOFException const&) {
        return OpcUAStatusCode::Bad_DecodingError;
    }
}

void OpcUAMessage::PrintResponse(CTextOutput& out) const
{
    if (OpcUAType const* response = GetResponse())
        response->PrintUAItem(out);
}

#pragma once

// One client request of a service and, once answered, its response: what a
// client transaction carries. The request is built by the caller; the
// message completes its header, encodes it after its encoding id, and
// decodes the answer, which is the service's response or a ServiceFault (a
// fault fills in the response header and leaves the rest at its defaults).
#include "OpcUAServiceMessages.h"
#include "OpcUaStackExport.h"

#include <cstdint>
#include <memory>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class OPCUA_STACK_API OpcUAMessage {
public:
    virtual ~OpcUAMessage();
    OpcUAMessage(OpcUAMessage const&) = delete;
    OpcUAMessage& operator=(OpcUAMessage const&) = delete;

    // A new message of that request encoding id (OpenSecureChannel,
    // GetEndpoints, CreateSession, ActivateSession, CloseSession, Browse,
    // BrowseNext, Read, Write); null for another id.
    static std::unique_ptr<OpcUAMessage> CreateMessage(uint32_t requestEncodingId);

    virtual OpcUAType& GetRequest() = 0;
    virtual OpcUAType const& GetRequest() const = 0;
    virtual OpcUARequestHeader& GetRequestHeader() = 0;
    // Null until a response was decoded.
    virtual OpcUAType const* GetResponse() const = 0;
    virtual OpcUAResponseHeader* GetResponseHeader() = 0;
    // The response header, with a default response made first when none
    // was decoded (a request that got no answer).
    OpcUAResponseHeader& GetOrMakeResponseHeader()
    {
        if (GetResponseHeader() == nullptr)
            ResetResponse();
        return *GetResponseHeader();
    }

    uint32_t GetRequestEncodingId() const { return GetRequest().GetTypeInfo().m_BinaryEncodingId; }
    virtual uint32_t GetResponseEncodingId() const = 0;
    // The request's type name ("ReadRequest").
    char const* GetName() const { return GetRequest().GetTypeInfo().m_Name; }

    // Sets the authentication token, the request handle, the time stamp
    // (now) and the time-out hint.
    void ConfigureRequestHeader(OpcUANodeId const& authenticationToken, uint32_t requestHandle);
    // The encoding id and the request.
    void SaveEncodedMessageObjectRequest(CBinaryOutput& out) const;
    // Decodes the response from the encoding id on: 0, or
    // Bad_DecodingError (the bytes do not decode) or Bad_UnknownResponse
    // (another encoding id). A ServiceFault counts as decoded.
    uint32_t LoadEncodedMessageObjectResponse(CBinaryInput& in);
    // With reuse on, a response decodes into the one decoded before, when
    // there is one, instead of a new object: its arrays keep their room, so
    // that a message sent again and again (a poll of thousands of nodes)
    // does not allocate, and fault in, its response's memory every time.
    // Every field is decoded anew, so the result is the same. Off by default.
    void SetReuseResponse(bool reuse) { m_bReuseResponse = reuse; }
    bool IsReuseResponse() const { return m_bReuseResponse; }
    // Forgets the decoded response: GetResponse() is null again, as before
    // the request was first answered. With reuse on, the object is kept to
    // decode the next response into.
    virtual void DropResponse() = 0;
    void PrintRequest(CTextOutput& out) const { GetRequest().PrintUAItem(out); }
    void PrintResponse(CTextOutput& out) const;

    // The time-out hint put in every request header.
    static constexpr uint32_t RequestTimeoutHintMs = 30000;

protected:
    OpcUAMessage() = default;
    // A new, default response object to decode into.
    virtual OpcUAType& ResetResponse() = 0;
    // The response decoded before; null when there is none.
    virtual OpcUAType* GetResponseToReuse() = 0;

private:
    bool m_bReuseResponse = false;
};

// The message of one request and response type.
template <class Request, class Response>
class OpcUAMessageOf : public OpcUAMessage {
public:
    using RequestType = Request;
    using ResponseType = Response;

    OpcUAType& GetRequest() override { return m_Request; }
    OpcUAType const& GetRequest() const override { return m_Request; }
    OpcUARequestHeader& GetRequestHeader() override { return m_Request.m_RequestHeader; }
    OpcUAType const* GetResponse() const override { return m_pResponse.get(); }
    OpcUAResponseHeader* GetResponseHeader() override
    {
        return m_pResponse ? &m_pResponse->m_ResponseHeader : nullptr;
    }
    uint32_t GetResponseEncodingId() const override { return Response::UABinaryEncoding; }

    Request& Req() { return m_Request; }
    Request const& Req() const { return m_Request; }
    // Null until a response was decoded.
    Response* Resp() { return m_pResponse.get(); }
    Response const* Resp() const { return m_pResponse.get(); }
    void DropResponse() override
    {
        if (IsReuseResponse() && m_pResponse)
            m_pDropped = std::move(m_pResponse);
        m_pResponse.reset();
    }

protected:
    OpcUAType& ResetResponse() override
    {
        m_pResponse = std::make_unique<Response>();
        return *m_pResponse;
    }
    OpcUAType* GetResponseToReuse() override
    {
        if (!m_pResponse)
            m_pResponse = std::move(m_pDropped);
        return m_pResponse.get();
    }

private:
    Request m_Request;
    std::unique_ptr<Response> m_pResponse;
    // A dropped response kept to decode into (reuse on).
    std::unique_ptr<Response> m_pDropped;
};

using OpcUAMessageOpenSecureChannel = OpcUAMessageOf<OpcUAOpenSecureChannelRequest, OpcUAOpenSecureChannelResponse>;
using OpcUAMessageGetEndpoints = OpcUAMessageOf<OpcUAGetEndpointsRequest, OpcUAGetEndpointsResponse>;
using OpcUAMessageCreateSession = OpcUAMessageOf<OpcUACreateSessionRequest, OpcUACreateSessionResponse>;
using OpcUAMessageActivateSession = OpcUAMessageOf<OpcUAActivateSessionRequest, OpcUAActivateSessionResponse>;
using OpcUAMessageCloseSession = OpcUAMessageOf<OpcUACloseSessionRequest, OpcUACloseSessionResponse>;
using OpcUAMessageBrowse = OpcUAMessageOf<OpcUABrowseRequest, OpcUABrowseResponse>;
using OpcUAMessageBrowseNext = OpcUAMessageOf<OpcUABrowseNextRequest, OpcUABrowseNextResponse>;
using OpcUAMessageRead = OpcUAMessageOf<OpcUAReadRequest, OpcUAReadResponse>;
using OpcUAMessageWrite = OpcUAMessageOf<OpcUAWriteRequest, OpcUAWriteResponse>;

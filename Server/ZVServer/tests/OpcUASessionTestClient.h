#pragma once

// A test client with an activated anonymous session on a server of
// OpcUAServerHarness: the channel is opened and the session created and
// activated on construction; Call sends a service request with the session's
// token.
#include <gtest/gtest.h>

#include <optional>

#include "OpcUATestClient.h"

namespace zvsvrtest {

struct OpcUASessionTestClient : OpcUATestClient {
    explicit OpcUASessionTestClient(uint16_t port) : OpcUATestClient(port)
    {
        EXPECT_TRUE(OpenChannel());
        OpcUACreateSessionRequest create;
        create.m_SessionName = OpcUAString("address space test");
        create.m_RequestedSessionTimeout = 60000;
        create.m_ClientDescription.m_ApplicationUri = OpcUAString("urn:test:client");
        auto created = OpcUATestClient::Call<OpcUACreateSessionResponse>(Header(OpcUANodeId()), create);
        EXPECT_TRUE(created && created->m_ResponseHeader.m_ServiceResult == 0);
        if (created)
            m_Token = created->m_AuthenticationToken;
        OpcUAActivateSessionRequest activate;
        OpcUATypeAnonymousIdentityToken anonymous;
        anonymous.m_PolicyId = OpcUAString("anonymous");
        activate.m_UserIdentityToken = OpcUAExtensionObject(anonymous);
        auto activated = OpcUATestClient::Call<OpcUAActivateSessionResponse>(Header(m_Token), activate);
        EXPECT_TRUE(activated && activated->m_ResponseHeader.m_ServiceResult == 0);
    }

    static OpcUARequestHeader Header(OpcUANodeId const& token)
    {
        OpcUARequestHeader header;
        header.m_AuthenticationToken = token;
        header.m_RequestHandle = 42;
        return header;
    }
    // The response of the request on the session; its service result is in
    // the response header (a ServiceFault leaves the body empty).
    template <class Response, class Request>
    std::optional<Response> Call(Request const& request)
    {
        return OpcUATestClient::Call<Response>(Header(m_Token), request);
    }
    // Sends the request on the session without waiting for its answer.
    template <class Request>
    void Send(Request request)
    {
        request.m_RequestHeader = Header(m_Token);
        SendRequest(request);
    }

    OpcUANodeId m_Token;
};

} // namespace zvsvrtest

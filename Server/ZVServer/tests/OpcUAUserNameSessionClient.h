#pragma once

// An OPC UA test client on an open channel with helpers for the session
// services: CreateSession, ActivateSession (anonymous or with a user name
// whose password is encrypted with the server certificate's key) and a Read
// that shows the session checks' result.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OpcUATestClient.h"

namespace zvsvrtest {

inline constexpr char const* kUserNameRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

inline OpcUARequestHeader UserNameSessionHeader(OpcUANodeId token = {}, uint32_t handle = 42)
{
    OpcUARequestHeader header;
    header.m_AuthenticationToken = token;
    header.m_RequestHandle = handle;
    return header;
}

// A client on an open channel, with helpers for the session services.
struct UserNameSessionClient : OpcUATestClient {
    explicit UserNameSessionClient(uint16_t port, char const* source = nullptr) : OpcUATestClient(port, source)
    {
        EXPECT_TRUE(OpenChannel());
    }

    std::optional<OpcUACreateSessionResponse> Create(double timeoutMs = 30000, char const* name = nullptr)
    {
        OpcUACreateSessionRequest request;
        request.m_SessionName = OpcUAString(name);
        request.m_RequestedSessionTimeout = timeoutMs;
        request.m_ClientDescription.m_ApplicationUri = OpcUAString("urn:test:client");
        auto response = Call<OpcUACreateSessionResponse>(UserNameSessionHeader(), request);
        if (response) {
            m_Token = response->m_AuthenticationToken;
            m_ServerNonce = response->m_ServerNonce;
            m_ServerCertificate = response->m_ServerCertificate;
        }
        return response;
    }
    // ActivateSession with the token as an extension object; the service
    // result.
    uint32_t Activate(OpcUAExtensionObject const& identity, OpcUANodeId const* token = nullptr)
    {
        OpcUAActivateSessionRequest request;
        request.m_UserIdentityToken = identity;
        auto response =
            Call<OpcUAActivateSessionResponse>(UserNameSessionHeader(token != nullptr ? *token : m_Token), request);
        if (!response)
            return 0xFFFFFFFF;
        if (response->m_ResponseHeader.m_ServiceResult == 0)
            m_ServerNonce = response->m_ServerNonce;
        return response->m_ResponseHeader.m_ServiceResult;
    }
    uint32_t ActivateAnonymous()
    {
        OpcUATypeAnonymousIdentityToken anonymous;
        anonymous.m_PolicyId = OpcUAString("anonymous");
        return Activate(OpcUAExtensionObject(anonymous));
    }
    // A Read (not served here) gives the session checks' result, or
    // Bad_NothingToDo (the Read is empty) once they pass.
    uint32_t ReadResult(OpcUANodeId const& token, uint32_t handle = 42, uint32_t* echoedHandle = nullptr)
    {
        OpcUAReadRequest request;
        auto response = Call<OpcUAReadResponse>(UserNameSessionHeader(token, handle), request);
        if (!response)
            return 0xFFFFFFFF;
        if (echoedHandle != nullptr)
            *echoedHandle = response->m_ResponseHeader.m_RequestHandle;
        return response->m_ResponseHeader.m_ServiceResult;
    }

    // A user-name token whose password is encrypted with the server
    // certificate's key for the given nonce (RSA-OAEP-SHA1), or plaintext.
    OpcUAExtensionObject UserName(std::string const& user, std::string const& password,
                                  std::vector<uint8_t> const& nonce, bool encrypt = true)
    {
        OpcUATypeUserNameIdentityToken token;
        token.m_PolicyId = OpcUAString("username");
        token.m_UserName = OpcUAString(user);
        std::vector<uint8_t> plain;
        uint32_t const length = static_cast<uint32_t>(password.size() + nonce.size());
        for (int i = 0; i < 4; ++i)
            plain.push_back(static_cast<uint8_t>(length >> (8 * i)));
        plain.insert(plain.end(), password.begin(), password.end());
        plain.insert(plain.end(), nonce.begin(), nonce.end());
        if (!encrypt) {
            token.m_Password.SetBytes(std::vector<uint8_t>(password.begin(), password.end()));
            return OpcUAExtensionObject(token);
        }
        std::vector<uint8_t> const& der = m_ServerCertificate.GetBytes();
        unsigned char const* p = der.data();
        std::unique_ptr<X509, void (*)(X509*)> x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
        EVP_PKEY* key = X509_get0_pubkey(x509.get());
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY_encrypt_init(ctx.get());
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
        size_t out = static_cast<size_t>(EVP_PKEY_get_size(key));
        std::vector<uint8_t> cipher(out);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), cipher.data(), &out, plain.data(), plain.size()), 1);
        cipher.resize(out);
        token.m_Password.SetBytes(cipher);
        token.m_EncryptionAlgorithm = OpcUAString(kUserNameRsaOaep);
        return OpcUAExtensionObject(token);
    }

    OpcUANodeId m_Token;
    OpcUAByteString m_ServerNonce;
    OpcUAByteString m_ServerCertificate;
};

} // namespace zvsvrtest

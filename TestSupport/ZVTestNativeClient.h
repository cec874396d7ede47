#pragma once

// A client of the native protocol, built from the client library, for the
// tests that run the host program: it connects to a host on 127.0.0.1 over
// IPv4, negotiates TLS trusting the certificate the host made for itself,
// logs on, and reads data subscriptions (Data Subscription Read, type 53).
//
//   ZVTestNativeClient client;
//   ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log();
//   CDataSubscriptionClient subscription(1);
//   unsigned const id = subscription.AddAbsoluteProperty("Folder.Tag", nullptr, 0);
//   auto values = ZVTestPollSubscription(client.Link(), subscription);
//
// The test program links client_api.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "LinkParameters.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "PasswordMasterKey.h"
#include "ServerLinkTCP.h"
#include "ServerReq.h"
#include "ValueQualityStatus.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

// Data Subscription Read: the subscription's request out; the reply's
// changed values (by property id) kept, and the reply handed to the
// subscription.
class ZVTestSubscriptionRead : public CServerReq {
public:
    static constexpr uint16_t Type = 53;

    explicit ZVTestSubscriptionRead(CDataSubscriptionClient& subscription) : m_Subscription(subscription) {}

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Data Subscription Read"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override
    {
        out << static_cast<uint32_t>(m_Subscription.GetSubscriptionId());
        m_Subscription.SaveSubscriptionRequest(linkVersion, out);
        return true;
    }
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override
    {
        std::vector<unsigned char> reply(length);
        if (length > 0)
            in.Read(reply.data(), length);
        BinaryInputFromReadOnlyData changed(BinaryStringLength7Bit, reply.data(), length);
        for (unsigned id = 0; (changed >> id, id != 0);)
            m_Values[id].LoadVQS(linkVersion, changed);
        BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, reply.data(), length);
        m_Subscription.LoadSubscriptionReply(linkVersion, again);
        m_bComplete = true;
        return true;
    }

    std::map<unsigned, CValueQualityStatus> m_Values;

private:
    CDataSubscriptionClient& m_Subscription;
};

// One Data Subscription Read on the link: the values that changed since the
// last one (all of them the first time).
inline std::map<unsigned, CValueQualityStatus> ZVTestPollSubscription(CServerLink& link,
                                                                      CDataSubscriptionClient& subscription)
{
    ZVTestSubscriptionRead request(subscription);
    if (!link.ProcessRequestUntilComplete(&request))
        ADD_FAILURE() << "Data Subscription Read failed";
    return request.m_Values;
}

// Reads the subscription again until the value of property id satisfies
// done or the bound is over; the last value seen of it.
inline CValueQualityStatus ZVTestPollSubscriptionUntil(CServerLink& link, CDataSubscriptionClient& subscription,
                                                       unsigned id,
                                                       std::function<bool(CValueQualityStatus const&)> const& done,
                                                       std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    CValueQualityStatus last;
    auto const end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        std::map<unsigned, CValueQualityStatus> changed = ZVTestPollSubscription(link, subscription);
        if (changed.count(id) != 0) {
            last = changed[id];
            if (done(last))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
}

// A client TLS context that trusts the one certificate given (its bytes),
// made once per test process and certificate: a client context loads the
// system's certificate bundle (some 140 certificates) when it is made, and a
// host test connects hundreds of clients. A changed certificate (a renewal)
// gets a context of its own, so a client trusts what a new context would.
inline std::shared_ptr<OpenSSLContext> ZVTestTlsTrusting(std::string const& certificate, COutputLog* log)
{
    struct Trusting {
        ZVTestTempDir dir;
        std::shared_ptr<OpenSSLContext> tls = std::make_shared<OpenSSLContext>(false);
    };
    static std::mutex lock;
    static std::map<std::string, Trusting> made;
    std::lock_guard<std::mutex> hold(lock);
    auto const [entry, added] = made.try_emplace(certificate);
    Trusting& trusting = entry->second;
    if (!added)
        return trusting.tls;
    std::error_code ec;
    std::filesystem::create_directories(trusting.dir.File("Certificates"), ec);
    ZVTestWriteFile(trusting.dir.File("Certificates/ZVServer.cer"), certificate);
    if (trusting.tls->AddTrustedCertificates(CZVFilePath(trusting.dir.Path()), log) <= 0) {
        made.erase(entry);
        return nullptr;
    }
    return trusting.tls;
}

class ZVTestNativeClient {
public:
    ~ZVTestNativeClient()
    {
        if (m_pLink != nullptr)
            m_pLink->Disconnect();
    }

    // Connects to the host started on the folder root and listening on
    // port, trusting the host's own certificate, and logs on as "Guest".
    testing::AssertionResult ConnectAsGuest(std::string const& root, int port)
    {
        std::string const certificate = ZVTestReadFile(root + "/Server/Certificates/ZVServer.cer");
        if (certificate.empty())
            return testing::AssertionFailure() << "the host's certificate cannot be read";
        m_pTls = ZVTestTlsTrusting(certificate, &m_Log);
        if (m_pTls == nullptr)
            return testing::AssertionFailure() << "the host's certificate is not trusted";
        CLinkParameters parameters;
        parameters.SetServerName("127.0.0.1");
        parameters.SetPortNumber(port);
        parameters.SetProtocolFamily(AF_INET);
        if (!m_Key.GenerateNew() || !parameters.SetLogonAuthentication("Guest", &m_Key, CZVSecureWString()))
            return testing::AssertionFailure() << "the logon cannot be set up";
        m_pLink = std::make_unique<CServerLinkTCP>(nullptr, m_pTls.get(), parameters, &m_Log);
        if (!m_pLink->CreateTCPSocket() || !m_pLink->ConnectAndNegotiate(0, "test client"))
            return testing::AssertionFailure() << "no link to the host";
        if (!m_pLink->AuthenticateLink(&m_Key))
            return testing::AssertionFailure() << "the guest logon failed: " << m_pLink->GetErrorDetail().m_Message;
        return testing::AssertionSuccess();
    }

    CServerLinkTCP& Link() { return *m_pLink; }
    std::string Log() const { return m_Log.GetOutputLog(); }

private:
    std::shared_ptr<OpenSSLContext> m_pTls;
    COutputLogToString m_Log;
    PasswordMasterKey m_Key;
    std::unique_ptr<CServerLinkTCP> m_pLink;
};

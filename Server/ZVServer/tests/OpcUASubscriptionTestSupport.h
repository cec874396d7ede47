#pragma once

// Subscriptions of one session on an OPC UA server object whose socket
// thread does not run: the test owns the clock and calls the socket
// thread's passes itself, and the Publish responses land in a list instead
// of going to a link. Monitored items watch fake nodes whose value, source
// timestamp and readability the test sets.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "OpcUALinkOnSocketPair.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServer.h"
#include "OpcUAServicePublish.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "ServerOnFolder.h"
#include "ZVTimestamp.h"

namespace zvsvrtest {

constexpr long long kUaMillisecond = 10000;

// What a fake node reads.
struct FakeUaSource {
    OpcUAVariant value;
    long long sourceTime = 0;
    bool readable = true;

    void Set(int v)
    {
        value.SetInt32(v);
    }
};

class FakeUaNode : public OpcUANodeInterface {
public:
    explicit FakeUaNode(std::shared_ptr<FakeUaSource> source) : m_Source(std::move(source)) {}
    bool OpcUAReadAttribute(int, OpcUAVariant& value) override
    {
        if (!m_Source->readable)
            return false;
        value = m_Source->value;
        return true;
    }
    bool OpcUAGetSourceTimestamp(CZVTimestamp& time) override
    {
        time = CZVTimestamp(m_Source->sourceTime);
        return m_Source->sourceTime != 0;
    }

private:
    std::shared_ptr<FakeUaSource> m_Source;
};

inline OpcUATypeMonitoringParameters UaParameters(uint32_t handle, double samplingMs = 0, uint32_t queueSize = 1,
                                                  bool discardOldest = true)
{
    OpcUATypeMonitoringParameters parameters;
    parameters.m_ClientHandle = handle;
    parameters.m_SamplingInterval = samplingMs;
    parameters.m_QueueSize = queueSize;
    parameters.m_DiscardOldest = discardOldest;
    return parameters;
}

struct SubscriptionRig {
    struct Sent {
        unsigned linkId;
        uint32_t requestId;
        OpcUAServicePublish* publish;
        uint32_t result;
    };

    std::unique_ptr<ServerOnFolder> ownHost;
    OpcUALinkOnSocketPair pair;
    OpcUAServer& server = pair.server;
    long long now = 1000000 * 10000000LL + 1234;
    OpcUANamespace ns {"urn:test:subscriptions"};
    OpcUASession* session = nullptr;
    std::vector<Sent> sent;
    uint32_t nextRequestId = 500;

    SubscriptionRig() : ownHost(std::make_unique<ServerOnFolder>()), pair(ownHost->log, *ownHost->server)
    {
        Start();
    }
    // On a server object and log of the caller's.
    SubscriptionRig(COutputLog& log, CServer& owner) : pair(log, owner) { Start(); }
    void Start()
    {
        server.SetClock([this] { return now; });
        server.SetPublishResponseSink([this](unsigned link, uint32_t request, OpcUAService* publish, uint32_t result) {
            publish->AddRef();
            sent.push_back({link, request, static_cast<OpcUAServicePublish*>(publish), result});
        });
        session = server.CreateSession(OpcUAString("subscriber"), {}, OpcUAString(""), OpcUAString(""), 60000);
        session->ActivateSession(1001);
    }
    ~SubscriptionRig()
    {
        server.ClearSubscriptions();
        for (Sent const& entry : sent)
            entry.publish->Release();
        session->Release();
    }
    OpcUANodeId const& Token() const { return session->GetSessionAuthenticationToken(); }

    OpcUASubscription* Subscribe(double intervalMs, unsigned keepAlive = 0, unsigned lifetime = 0,
                                 bool enabled = true)
    {
        OpcUASubscription* subscription = server.CreateSubscription(Token(), intervalMs, lifetime, keepAlive, 0,
                                                                     enabled, 0);
        subscription->Release(); // the table keeps it
        return subscription;
    }
    // An item on a new fake source; the result's status and id.
    OpcUATypeMonitoredItemCreateResult Monitor(OpcUASubscription* subscription, std::shared_ptr<FakeUaSource> source,
                                               OpcUATypeMonitoringParameters const& parameters,
                                               unsigned mode = OpcUASubscriptionMonitoredItem::Reporting,
                                               unsigned timestamps = 0)
    {
        OpcUATypeMonitoredItemCreateResult result;
        subscription->AddMonitoredItem(&ns, new FakeUaNode(std::move(source)), OpcUANodeInterface::AttributeValue,
                                       OpcUANumericRange(), timestamps, mode, parameters, result);
        return result;
    }
    // A Publish queued on the session, as the service leaves it; without
    // notify, the socket thread has not seen its event yet.
    uint32_t QueuePublish(bool notify = true)
    {
        auto* publish = new OpcUAServicePublish(pair.link);
        publish->AddRef();
        uint32_t const id = ++nextRequestId;
        session->QueuePublishRequest(id, publish);
        publish->Release();
        if (notify)
            server.OnSocketThreadEvent(OpcUAServer::PublishRequestQueuedEvent);
        return id;
    }
    // The socket thread's next wake-up, at the time it asked for.
    void Step()
    {
        long long const next = server.GetNextSocketThreadTimeout(now);
        if (next > now)
            now = next;
        server.OnSocketThreadTimeout();
    }
    // Every wake-up up to and including the time.
    void RunUntil(long long time)
    {
        while (server.GetNextSocketThreadTimeout(now) <= time)
            Step();
        now = time;
    }
    OpcUAPublishResponse const& Response(size_t i) const { return sent.at(i).publish->GetResponse(); }
};

// The values of a data-change message, in order, and their statuses.
inline std::vector<int> UaValuesOf(OpcUATypeNotificationMessage const& message, std::vector<uint32_t>* statuses = nullptr,
                                   std::vector<uint32_t>* handles = nullptr)
{
    std::vector<int> values;
    for (OpcUAExtensionObject const& data : message.m_NotificationData) {
        auto const* change = data.GetBodyAs<OpcUATypeDataChangeNotification>();
        if (change == nullptr)
            continue;
        for (OpcUATypeMonitoredItemNotification const& entry : change->m_MonitoredItems) {
            values.push_back(static_cast<int>(entry.m_Value.GetValue().GetSigned()));
            if (statuses != nullptr)
                statuses->push_back(entry.m_Value.GetStatus());
            if (handles != nullptr)
                handles->push_back(entry.m_ClientHandle);
        }
    }
    return values;
}

} // namespace zvsvrtest

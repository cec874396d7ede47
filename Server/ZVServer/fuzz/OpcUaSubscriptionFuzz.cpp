// libFuzzer target for subscriptions: each input drives two sessions of an
// OPC UA server object whose socket thread the input plays itself. Every
// three bytes are one step: an operation, the session it acts for, and an
// argument. Operations create, modify and delete subscriptions and items,
// change modes, queue Publish requests with acknowledgements, change the
// sampled values and advance the clock through the socket thread's passes.
//
// Every Publish answer is Good or Bad_TooManyPublishRequests, and a
// subscription never keeps more than its bound of messages. Sanitizers
// watch the references between subscriptions, items, sessions and queued
// Publish requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "../tests/OpcUASubscriptionTestSupport.h"
#include "OpcUASubscriptionStatus.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

namespace Status = OpcUASubscriptionStatus;
using zvsvrtest::FakeUaSource;
using zvsvrtest::SubscriptionRig;

// The server is constructed with a pointer to the drivers, so drivers is declared first: it is
// built before the server and destroyed after it.
struct FuzzHost {
    zvsvrtest::LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
};

FuzzHost& Host()
{
    // One host serves every input and is never deleted, so no destructor runs at exit. Whatever
    // the server keeps carries over to the next input unless Run's destructor removes it.
    static auto* host = new FuzzHost;
    return *host;
}

struct Run {
    SubscriptionRig bench {Host().log, Host().server};
    OpcUASession* other = nullptr;
    std::vector<std::shared_ptr<FakeUaSource>> sources;

    Run()
    {
        other = bench.server.CreateSession(OpcUAString("other"), {}, OpcUAString(""), OpcUAString(""), 60000);
        other->ActivateSession(1002);
        for (int i = 0; i < 4; ++i) {
            sources.push_back(std::make_shared<FakeUaSource>());
            sources.back()->Set(i);
        }
    }
    ~Run()
    {
        // Subscriptions go while both sessions still exist; only then is the reference to the
        // second session dropped. The members, bench among them, are destroyed after this body.
        bench.server.ClearSubscriptions();
        other->Release();
    }
    OpcUANodeId const& Token(uint8_t who) const
    {
        return (who & 1) != 0 ? other->GetSessionAuthenticationToken() : bench.Token();
    }
    OpcUASubscription* Find(uint8_t who, uint8_t arg)
    {
        // Ids stay within 1 to 6, so that separate steps can name the same subscription: arg 13
        // gives 1 + 1 = 2. The result may be null; otherwise the caller has to release it.
        return bench.server.FindSessionSubscription(1 + arg % 6, Token(who));
    }
    void Publish(uint8_t who, uint8_t arg)
    {
        OpcUASession* session = (who & 1) != 0 ? other : bench.session;
        // A session without subscriptions neither acknowledges nor queues anything.
        if (bench.server.GetSessionSubscriptionCount(session->GetSessionAuthenticationToken()) == 0)
            return;
        OpcUATypeSubscriptionAcknowledgement ack;
        // One byte carries both numbers: arg 20 acknowledges message 20 / 6 = 3 of subscription 1
        // + 20 % 6 = 3. An arg below 6 gives sequence number 0.
        ack.m_SubscriptionId = 1 + arg % 6;
        ack.m_SequenceNumber = arg / 6;
        bench.server.AcknowledgeSubscriptionNotification(ack, session->GetSessionAuthenticationToken());
        auto* publish = new OpcUAServicePublish(bench.pair.link);
        // The local reference holds the request through the queue call; after the release the
        // pointer is not used again.
        publish->AddRef();
        session->QueuePublishRequest(arg, publish);
        publish->Release();
        // Without this bit no event follows, so the request stays queued while later steps run.
        if ((who & 2) != 0)
            bench.server.OnSocketThreadEvent(OpcUAServer::PublishRequestQueuedEvent);
    }
    void Step(uint8_t op, uint8_t who, uint8_t arg)
    {
        // Five of the eleven operations (2 to 6) act on an item or its subscription; default is
        // reached by 10 alone.
        switch (op % 11) {
        case 0: {
            // The first number runs from -100 to 2450, so negative and zero values are requested
            // too (arg 10 gives 0).
            OpcUASubscription* created = bench.server.CreateSubscription(Token(who), arg * 10.0 - 100, arg % 7,
                                                                         arg % 5, 0, (who & 2) == 0, 0);
            created->Release();
            break;
        }
        case 1:
            bench.server.DeleteSessionSubscription(1 + arg % 6, Token(who));
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // The lookup's reference keeps the subscription alive through Item and is dropped
            // right after it.
            if (OpcUASubscription* subscription = Find(who, arg)) {
                Item(op % 11, who, arg, subscription);
                subscription->Release();
            }
            break;
        case 7:
            Publish(who, arg);
            break;
        case 8:
            // Moves time on by at most 255 * 20 = 5100 ms; arg 0 runs up to the present moment.
            bench.RunUntil(bench.now + arg * 20 * zvsvrtest::kUaMillisecond);
            break;
        case 9: {
            // The four sources are shared by the items of both sessions, so one change can reach
            // several subscriptions.
            FakeUaSource& source = *sources[arg % sources.size()];
            source.Set(arg);
            source.readable = (who & 2) == 0;
            source.sourceTime = who;
            break;
        }
        default:
            bench.server.DeleteSubscriptionsAssociatedWithSession(Token(who));
            break;
        }
    }
    void Item(unsigned op, uint8_t who, uint8_t arg, OpcUASubscription* subscription)
    {
        OpcUATypeMonitoringParameters parameters = zvsvrtest::UaParameters(arg, (arg % 9) * 100.0 - 100, arg % 70,
                                                                           (who & 4) != 0);
        if ((who & 8) != 0) {
            OpcUATypeDataChangeFilter filter;
            // OPC UA defines triggers 0 to 2, so 3 also tries an undefined one.
            filter.m_Trigger = arg % 4;
            parameters.m_Filter = OpcUAExtensionObject(filter);
        }
        // Item ids run from 1 to 4, taken from bits 4 and 5 of who: 0x30 gives 4. The item need
        // not exist.
        unsigned const id = 1 + (who >> 4) % 4;
        switch (op) {
        case 2:
            bench.Monitor(subscription, sources[arg % sources.size()], parameters, who % 3, (who >> 2) % 4);
            break;
        case 3:
            subscription->RemoveMonitoredItem(id);
            break;
        case 4:
            subscription->SetMonitoringMode(id, arg % 3);
            break;
        case 5: {
            OpcUATypeMonitoredItemModifyResult result;
            subscription->ModifyMonitoringParameters(id, parameters, result);
            break;
        }
        default:
            subscription->ConfigureSubscription(arg * 7.5, arg % 13, arg % 3, 0, 0, true, bench.now);
            subscription->SetPublishingMode((arg & 1) != 0, true);
            break;
        }
        // Checked after each item operation, for the subscription just used.
        if (subscription->GetAvailableSequenceNumbers().size() > OpcUASubscription::MaxRetainedMessages)
            abort();
    }
};

ZV_FUZZ_INITIALIZE(OpcUaSubscriptionFuzz)(int* argc, char*** argv)
{
    // libFuzzer reports a single allocation above this size as a failure.
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaSubscriptionFuzz)(uint8_t const* data, size_t size)
{
    Host().log.Clear();
    Run run;
    // At most 400 steps are run; one or two bytes left at the end are ignored.
    for (size_t at = 0; at + 3 <= size && at < 3 * 400; at += 3)
        run.Step(data[at], data[at + 1], data[at + 2]);
    // Looks at the answers while run still exists, so nothing its destructor causes is covered.
    for (auto const& sent : run.bench.sent)
        if (sent.result != Status::Good && sent.result != Status::Bad_TooManyPublishRequests)
            abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID

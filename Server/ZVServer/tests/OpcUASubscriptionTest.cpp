/*
 * Runs subscriptions and their monitored items on a clock the tests move themselves, and compares
 * the Publish answers, diagnostics and status codes with fixed expectations. A typical test
 * subscribes through a SubscriptionRig, monitors a fake source, queues a Publish request and
 * advances the clock with Step or RunUntil; the answers then collect in the rig's sent list.
 * Whether a Publish is queued before or after an interval ends matters, because a subscription
 * that found none waiting becomes Late and answers the next one at once. The trigger test does
 * without the rig and samples an item directly. The last test adds a second thread that queues and
 * drops requests while the first one answers them.
 */
#include "OpcUASubscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"
#include "OpcUASubscriptionTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
namespace Status = OpcUASubscriptionStatus;
using Item = OpcUASubscriptionMonitoredItem;

// Status bits expected on the value next to the gap when a full queue has lost samples.
constexpr uint32_t kOverflow = Item::OverflowInfoBits;

// The source is shared, so a test can keep its pointer and change the value after the monitored
// item was made from it.
std::shared_ptr<FakeUaSource> Source(int value)
{
    auto source = std::make_shared<FakeUaSource>();
    source->Set(value);
    return source;
}

TEST(OpcUASubscription, RequestedSettingsAreRevised)
{
    // Zero in keepAlive or lifetime leaves the choice to the server, and the revised fields are
    // what it must settle on.
    struct Row {
        double interval;
        unsigned keepAlive, lifetime;
        double revisedInterval;
        unsigned revisedKeepAlive, revisedLifetime;
    };
    // The rows fit a keep-alive count of the whole intervals in 5 s plus one: 5000 / 250.5 gives
    // 19, so 20, and 6000 ms gives 0, so 1. A requested count of 9 is kept. The lifetime is at
    // least three keep-alive counts: 10 is raised to 18 at a count of 6, while 100 is above that
    // and stays. Intervals of zero or less become 100 ms.
    Row const rows[] = {
        {0, 0, 0, 100.0, 51, 153},       {-5, 0, 0, 100.0, 51, 153},     {250.5, 0, 0, 250.5, 20, 60},
        {1000, 0, 10, 1000.0, 6, 18},    {1000, 0, 100, 1000.0, 6, 100}, {5000, 0, 0, 5000.0, 2, 6},
        {6000, 0, 0, 6000.0, 1, 3},      {1000, 9, 0, 1000.0, 9, 27},
    };
    SubscriptionRig bench;
    for (Row const& row : rows) {
        OpcUASubscription* subscription = bench.Subscribe(row.interval, row.keepAlive, row.lifetime);
        EXPECT_EQ(subscription->GetRevisedPublishingInterval(), row.revisedInterval) << row.interval;
        EXPECT_EQ(subscription->GetRevisedMaxKeepAliveCount(), row.revisedKeepAlive) << row.interval;
        EXPECT_EQ(subscription->GetRevisedLifetimeCount(), row.revisedLifetime) << row.interval;
    }
}

// The first expiry is the whole milliseconds away; later ones step by the
// exact interval.
TEST(OpcUASubscription, FractionalIntervalStepsByItsExactPeriod)
{
    SubscriptionRig bench;
    long long const start = bench.now;
    OpcUASubscription* subscription = bench.Subscribe(250.5);
    // Times are in units of 100 ns, so 250.5 ms is 2505000. The first wait drops the half
    // millisecond and is 2500000; the second expiry lies the full 2505000 after the first, so the
    // fraction is lost once and does not add up.
    EXPECT_EQ(subscription->GetNextTimeout(bench.now), start + 2500000);
    bench.Step();
    EXPECT_EQ(subscription->GetNextTimeout(bench.now), start + 2500000 + 2505000);
}

TEST(OpcUASubscriptionMonitoredItem, RequestedSamplingAndQueueAreRevised)
{
    struct Row {
        double sampling;
        uint32_t queue;
        double revisedSampling;
        uint32_t revisedQueue;
    };
    // A sampling interval of -1 takes the publishing interval, here 1000 ms; 0 and 100 are raised
    // to 250 ms, and 333.3 passes unchanged. The queue size is held between 1 and 64, so 0 becomes
    // 1 and 65 becomes 64.
    Row const rows[] = {
        {-1, 0, 1000.0, 1}, {0, 64, 250.0, 64}, {100, 65, 250.0, 64}, {333.3, 1000, 333.3, 64},
    };
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    for (Row const& row : rows) {
        auto const result = bench.Monitor(subscription, Source(1), UaParameters(1, row.sampling, row.queue));
        EXPECT_EQ(result.m_StatusCode, Status::Good);
        EXPECT_DOUBLE_EQ(result.m_RevisedSamplingInterval, row.revisedSampling) << row.sampling;
        EXPECT_EQ(result.m_RevisedQueueSize, row.revisedQueue) << row.queue;
    }
}

// Five changes before one publish, through the queue rules.
TEST(OpcUASubscriptionMonitoredItem, QueueKeepsValuesByItsRules)
{
    struct Row {
        char const* name;
        uint32_t queue;
        bool discardOldest;
        std::vector<int> values;
        std::vector<uint32_t> statuses;
    };
    // With room for three, discarding the oldest drops 1 and 2 and marks 3, the first value after
    // the gap. Discarding the newest keeps 1 and 2 and overwrites the last place, so 3 and 4 are
    // lost and 5 carries the mark. A queue of one simply holds the latest value and reports no
    // overflow.
    Row const rows[] = {
        {"discard oldest", 3, true, {3, 4, 5}, {kOverflow, 0, 0}},
        {"discard newest", 3, false, {1, 2, 5}, {0, 0, kOverflow}},
        {"queue of one", 1, true, {5}, {0}},
    };
    for (Row const& row : rows) {
        SubscriptionRig bench;
        OpcUASubscription* subscription = bench.Subscribe(2000);
        auto source = Source(1);
        bench.Monitor(subscription, source, UaParameters(7, 250, row.queue, row.discardOldest));
        // Samples at 250 ms steps: 1 at the first grid point, then 2 .. 5.
        for (int value = 1; value <= 5; ++value) {
            source->Set(value);
            bench.Step();
            bench.Step();
        }
        // The Publish is queued only after the last value. An earlier one could be answered midway
        // and empty the queue, and the five values would no longer meet the size limit together.
        bench.QueuePublish();
        bench.RunUntil(bench.now + 2000 * kUaMillisecond);
        ASSERT_EQ(bench.sent.size(), 1u) << row.name;
        std::vector<uint32_t> statuses;
        EXPECT_EQ(UaValuesOf(bench.Response(0).m_NotificationMessage, &statuses), row.values) << row.name;
        EXPECT_EQ(statuses, row.statuses) << row.name;
    }
}

TEST(OpcUASubscriptionMonitoredItem, TriggerDecidesWhatIsAChange)
{
    // The three change flags say what differs between the first and the second sample; queued says
    // whether the second one must produce a notification.
    struct Row {
        char const* name;
        int trigger;
        bool changeValue, changeSourceTime, makeUnreadable;
        bool queued;
    };
    // Trigger 0 reacts to the status alone, 1 to the status or the value, and 2 also to the source
    // time. Each row alters at most one of these, so a failure points at one comparison.
    Row const rows[] = {
        {"unchanged sample", 1, false, false, false, false},
        {"status trigger ignores a value change", 0, true, false, false, false},
        {"status trigger sees a status change", 0, false, false, true, true},
        {"value trigger ignores a new source time", 1, false, true, false, false},
        {"value trigger sees a value change", 1, true, false, false, true},
        {"timestamp trigger sees a new source time", 2, false, true, false, true},
    };
    for (Row const& row : rows) {
        OpcUATypeMonitoringParameters parameters = UaParameters(1, 250, 10);
        OpcUATypeDataChangeFilter filter;
        filter.m_Trigger = row.trigger;
        parameters.m_Filter = OpcUAExtensionObject(filter);
        auto source = Source(1);
        source->sourceTime = 5;
        OpcUANamespace ns("urn:test");
        // The first sample always counts.
        auto* sampled = new Item(1, &ns, new FakeUaNode(source), 13, OpcUANumericRange(), 0, Item::Reporting);
        // The test holds its own reference because no subscription owns this item. The Release at
        // the end of the pass comes while the namespace the item points to still exists.
        sampled->AddRef();
        ASSERT_EQ(sampled->SetMonitoringParameters(parameters, 1000), Status::Good);
        sampled->SampleNewValue(1);
        EXPECT_TRUE(sampled->HasNotificationsToSend()) << row.name;
        OpcUATypeDataChangeNotification first;
        // Takes the first sample out of the queue. Left there, it would make
        // HasNotificationsToSend true after the second sample whatever the trigger decided.
        sampled->GetNotifications(first);
        if (row.changeValue)
            source->Set(2);
        if (row.changeSourceTime)
            source->sourceTime = 6;
        // An unreadable source changes the status of the sample, which is how the row for a status
        // change gets one.
        if (row.makeUnreadable)
            source->readable = false;
        sampled->SampleNewValue(2);
        EXPECT_EQ(sampled->HasNotificationsToSend(), row.queued) << row.name;
        sampled->Release();
    }
}

TEST(OpcUASubscriptionMonitoredItem, RefusedFilterMakesNoItemAndUsesAnId)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    OpcUATypeDataChangeFilter badTrigger;
    // One past the highest trigger, since 0 to 2 are the ones accepted.
    badTrigger.m_Trigger = 3;
    OpcUAExtensionObject eventFilter;
    eventFilter.SetOpaqueBody(OpcUANodeId(0, 727), OpcUAExtensionObject::BinaryBody, std::string(8, '\0'));
    OpcUAExtensionObject const filters[] = {OpcUAExtensionObject(badTrigger), eventFilter};
    // A refused request still consumes an id. The first refusal takes 1 and the accepted item gets
    // 2, the second refusal takes 3 and the next item gets 4, hence the step of two.
    unsigned expectedId = 2;
    for (OpcUAExtensionObject const& filter : filters) {
        OpcUATypeMonitoringParameters parameters = UaParameters(1);
        parameters.m_Filter = filter;
        auto const refused = bench.Monitor(subscription, Source(1), parameters);
        EXPECT_EQ(refused.m_StatusCode, Status::Bad_FilterNotAllowed);
        EXPECT_EQ(refused.m_MonitoredItemId, 0u);
        auto const accepted = bench.Monitor(subscription, Source(1), UaParameters(1));
        EXPECT_EQ(accepted.m_MonitoredItemId, expectedId);
        expectedId += 2;
    }
    // Four requests were made, but the two refused ones left no item behind to be counted.
    EXPECT_EQ(subscription->GetSubscriptionDiagnostics().m_MonitoredItemCount, 2u);
    EXPECT_TRUE(subscription->RemoveMonitoredItem(2));
    EXPECT_FALSE(subscription->RemoveMonitoredItem(2));
}

TEST(OpcUASubscription, MessageListsItemsInIdOrderEachOldestFirst)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(2000);
    auto a = Source(10);
    auto b = Source(20);
    bench.Monitor(subscription, a, UaParameters(1, 250, 5));
    bench.Monitor(subscription, b, UaParameters(2, 250, 5));
    bench.Step(); // both placed on the grid
    bench.Step(); // first samples
    // Both sources change after their first sample, so each item has two values queued when the
    // Publish is answered.
    a->Set(11);
    b->Set(21);
    bench.Step();
    bench.QueuePublish();
    bench.RunUntil(bench.now + 2000 * kUaMillisecond);
    ASSERT_EQ(bench.sent.size(), 1u);
    std::vector<uint32_t> handles;
    // The values are grouped by item and not merged by time: sampling order would give 10, 20, 11,
    // 21.
    EXPECT_EQ(UaValuesOf(bench.Response(0).m_NotificationMessage, nullptr, &handles),
              (std::vector<int> {10, 11, 20, 21}));
    EXPECT_EQ(handles, (std::vector<uint32_t> {1, 1, 2, 2}));
}

// Disabled neither samples nor keeps values; Sampling queues without
// reporting until the item reports again.
TEST(OpcUASubscriptionMonitoredItem, MonitoringModesGateSamplingAndReporting)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    auto source = Source(1);
    // The item starts in Sampling mode, so the value 1 is queued but must not be reported. The
    // Publish below is therefore answered at the first expiry with an empty message.
    unsigned const id = bench.Monitor(subscription, source, UaParameters(1, 250, 10), Item::Sampling).m_MonitoredItemId;
    bench.QueuePublish();
    bench.RunUntil(bench.now + 1000 * kUaMillisecond);
    ASSERT_EQ(bench.sent.size(), 1u);
    EXPECT_TRUE(bench.Response(0).m_NotificationMessage.m_NotificationData.empty()) << "keep-alive expected";

    EXPECT_EQ(subscription->SetMonitoringMode(id, Item::Disabled), Status::Good);
    EXPECT_EQ(subscription->GetSubscriptionDiagnostics().m_DisabledMonitoredItemCount, 1u);
    // The source changes while the item is disabled. If the queue outlived the disabling, the old
    // 1 would come out ahead of the 2 once the item reports again.
    source->Set(2);
    bench.RunUntil(bench.now + 1000 * kUaMillisecond);
    EXPECT_EQ(subscription->SetMonitoringMode(id, Item::Reporting), Status::Good);
    EXPECT_EQ(subscription->SetMonitoringMode(99, Item::Reporting), Status::Bad_MonitoredItemIdInvalid);
    bench.QueuePublish();
    // Three seconds is short of the next keep-alive, which at this interval is due 8 s after the
    // start. An answer in this time must come from data.
    bench.RunUntil(bench.now + 3000 * kUaMillisecond);
    ASSERT_EQ(bench.sent.size(), 2u);
    // Only what was sampled after enabling: the values from the sampling
    // phase went with the disabled queue.
    EXPECT_EQ(UaValuesOf(bench.Response(1).m_NotificationMessage), (std::vector<int> {2}));
}

TEST(OpcUASubscription, FirstExpiryAnswersAQueuedPublish)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    bench.Monitor(subscription, Source(42), UaParameters(9));
    // Queued before the interval ends, so the request waits in the session and the expiry itself
    // answers it.
    uint32_t const request = bench.QueuePublish();
    bench.RunUntil(bench.now + 1000 * kUaMillisecond);
    ASSERT_EQ(bench.sent.size(), 1u);
    EXPECT_EQ(bench.sent[0].linkId, 1001u);
    EXPECT_EQ(bench.sent[0].requestId, request);
    EXPECT_EQ(bench.sent[0].result, Status::Good);
    OpcUAPublishResponse const& response = bench.Response(0);
    EXPECT_EQ(response.m_SubscriptionId, subscription->GetSubscriptionId());
    EXPECT_EQ(response.m_NotificationMessage.m_SequenceNumber, 1u);
    ASSERT_EQ(response.m_NotificationMessage.m_NotificationData.size(), 1u);
    EXPECT_EQ(UaValuesOf(response.m_NotificationMessage), (std::vector<int> {42}));
    // The message just sent is listed as available at once and stays so until the client
    // acknowledges it. The next number moves on to 2 because this message carried data.
    EXPECT_EQ(std::vector<uint32_t>(response.m_AvailableSequenceNumbers.begin(),
                                    response.m_AvailableSequenceNumbers.end()),
              (std::vector<uint32_t> {1}));
    EXPECT_EQ(subscription->GetSubscriptionDiagnostics().m_NextSequenceNumber, 2u);
}

TEST(OpcUASubscription, LateSubscriptionAnswersTheNextPublishAtOnce)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    bench.Monitor(subscription, Source(1), UaParameters(1));
    // The interval ends with a value to report and no request to carry it, which makes the
    // subscription Late.
    bench.RunUntil(bench.now + 1000 * kUaMillisecond);
    EXPECT_EQ(subscription->GetState(), OpcUASubscription::Late);
    EXPECT_TRUE(bench.sent.empty());
    // The answer is expected without moving the clock, so it is the arriving request that releases
    // the waiting value and brings the state back to Normal.
    bench.QueuePublish();
    ASSERT_EQ(bench.sent.size(), 1u);
    EXPECT_EQ(UaValuesOf(bench.Response(0).m_NotificationMessage), (std::vector<int> {1}));
    EXPECT_EQ(subscription->GetState(), OpcUASubscription::Normal);
}

TEST(OpcUASubscription, KeepAliveEveryMaxKeepAliveCountIntervals)
{
    SubscriptionRig bench;
    // 1000 ms gives a MaxKeepAliveCount of 6.
    OpcUASubscription* subscription = bench.Subscribe(1000);
    long long const start = bench.now;
    // Four requests for three expected answers, so a missing request can't be what delays a
    // keep-alive.
    for (int i = 0; i < 4; ++i)
        bench.QueuePublish();
    std::vector<long long> times;
    for (int second = 1; second <= 15; ++second) {
        // Advances a second at a time and records the second in which the number of answers grew,
        // which turns the sent list into a list of times.
        bench.RunUntil(start + second * 1000 * kUaMillisecond);
        if (bench.sent.size() > times.size())
            times.push_back(second);
    }
    // The first expiry sends one (nothing was sent yet); the next one goes
    // into KeepAlive, which sends every sixth interval.
    EXPECT_EQ(times, (std::vector<long long> {1, 8, 14}));
    // A keep-alive shows the next sequence number without using it up. As no data was ever sent,
    // that number is still 1 in each answer.
    for (size_t i = 0; i < bench.sent.size(); ++i) {
        EXPECT_EQ(bench.Response(i).m_NotificationMessage.m_SequenceNumber, 1u);
        EXPECT_TRUE(bench.Response(i).m_NotificationMessage.m_NotificationData.empty());
    }
    EXPECT_EQ(subscription->GetState(), OpcUASubscription::KeepAlive);
}

TEST(OpcUASubscription, AcknowledgementsAndOwnership)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    bench.Monitor(subscription, Source(1), UaParameters(1));
    bench.QueuePublish();
    bench.RunUntil(bench.now + 1000 * kUaMillisecond);
    ASSERT_EQ(bench.sent.size(), 1u);
    OpcUATypeSubscriptionAcknowledgement ack;
    ack.m_SubscriptionId = subscription->GetSubscriptionId();
    ack.m_SequenceNumber = 1;
    // Another session's token must be refused with the same status as an unknown id. These calls
    // come before the valid acknowledgement, so its Good also shows that they neither removed the
    // message nor deleted the subscription.
    OpcUANodeId const stranger(0, 9999);
    EXPECT_EQ(bench.server.AcknowledgeSubscriptionNotification(ack, stranger), Status::Bad_SubscriptionIdInvalid);
    EXPECT_EQ(bench.server.FindSessionSubscription(ack.m_SubscriptionId, stranger), nullptr);
    EXPECT_FALSE(bench.server.DeleteSessionSubscription(ack.m_SubscriptionId, stranger));
    EXPECT_EQ(bench.server.AcknowledgeSubscriptionNotification(ack, bench.Token()), Status::Good);
    // The first acknowledgement released the message, so repeating it finds no such sequence
    // number.
    EXPECT_EQ(bench.server.AcknowledgeSubscriptionNotification(ack, bench.Token()), Status::Bad_SequenceNumberUnknown);
    ack.m_SubscriptionId = 77;
    EXPECT_EQ(bench.server.AcknowledgeSubscriptionNotification(ack, bench.Token()), Status::Bad_SubscriptionIdInvalid);
}

TEST(OpcUASubscription, PublishingModeCountsOnlyChanges)
{
    SubscriptionRig bench;
    OpcUASubscription* subscription = bench.Subscribe(1000);
    // A new subscription already publishes, so enabling it again is no change and is not counted.
    subscription->SetPublishingMode(true, true);
    EXPECT_EQ(subscription->GetSubscriptionDiagnostics().m_EnableCount, 0u);
    subscription->SetPublishingMode(false, true);
    // The repeated disable has no effect on the counter: three more calls give one disable and one
    // enable.
    subscription->SetPublishingMode(false, true);
    subscription->SetPublishingMode(true, true);
    auto const diagnostics = subscription->GetSubscriptionDiagnostics();
    EXPECT_EQ(diagnostics.m_DisableCount, 1u);
    EXPECT_EQ(diagnostics.m_EnableCount, 1u);
}

TEST(OpcUASubscription, ItemCountsFollowAddsModesAndRemoves)
{
    SubscriptionRig rig;
    OpcUASubscription* subscription = rig.Subscribe(100);
    unsigned const first = rig.Monitor(subscription, Source(1), UaParameters(1)).m_MonitoredItemId;
    unsigned const second = rig.Monitor(subscription, Source(2), UaParameters(2)).m_MonitoredItemId;
    rig.Monitor(subscription, Source(3), UaParameters(3), Item::Disabled);
    // The steps act on the same subscription, so each row's counts build on the rows above it and
    // the order can't be changed.
    struct Step {
        char const* what;
        std::function<void()> run;
        unsigned items, disabled;
    };
    // A disabled item is counted in both numbers, so removing one lowers both, from 3 and 2 to 2
    // and 1. Removing a reporting item lowers only the total. Disabling twice counts once,
    // Sampling does not count as disabled, and an unknown id changes nothing.
    Step const steps[] = {
        {"added", [] {}, 3, 1},
        {"disabled", [&] { subscription->SetMonitoringMode(second, Item::Disabled); }, 3, 2},
        {"disabled again", [&] { subscription->SetMonitoringMode(second, Item::Disabled); }, 3, 2},
        {"sampling", [&] { subscription->SetMonitoringMode(first, Item::Sampling); }, 3, 2},
        {"disabled one removed", [&] { subscription->RemoveMonitoredItem(second); }, 2, 1},
        {"unknown id removed", [&] { subscription->RemoveMonitoredItem(99); }, 2, 1},
        {"reporting one removed", [&] { subscription->RemoveMonitoredItem(first); }, 1, 1},
    };
    for (Step const& step : steps) {
        step.run();
        OpcUATypeSubscriptionDiagnostics const diagnostics = subscription->GetSubscriptionDiagnostics();
        EXPECT_EQ(diagnostics.m_MonitoredItemCount, step.items) << step.what;
        EXPECT_EQ(diagnostics.m_DisabledMonitoredItemCount, step.disabled) << step.what;
    }
}

// The socket thread asks with the system time; a server clock set apart
// from it still gives a wait of the time left by the server's clock.
TEST(OpcUASubscription, SocketThreadWaitsTheTimeLeftByTheServersClock)
{
    SubscriptionRig rig;
    rig.Subscribe(100);
    // One hour behind, equal and one hour ahead, in units of 100 ns.
    for (long long const apart : {-3600 * 10000000LL, 0LL, 3600 * 10000000LL}) {
        long long const system = rig.now + apart;
        // The result is on the caller's clock: the system time passed in plus the 100 ms left
        // until the first expiry. Returning the server's own expiry time would be an hour off in
        // two of the three cases.
        EXPECT_EQ(rig.server.GetNextSocketThreadTimeout(system), system + 100 * kUaMillisecond) << apart;
    }
}

TEST(OpcUASubscription, IdsAreServerWideAndClearingKeepsTheCount)
{
    SubscriptionRig bench;
    std::vector<unsigned> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(bench.Subscribe(1000)->GetSubscriptionId());
    EXPECT_EQ(ids, (std::vector<unsigned> {1, 2, 3}));
    EXPECT_TRUE(bench.server.DeleteSubscription(2));
    EXPECT_FALSE(bench.server.DeleteSubscription(2));
    // The id of a deleted subscription is not given out again, so the fourth one gets 4 although 2
    // is free.
    EXPECT_EQ(bench.Subscribe(1000)->GetSubscriptionId(), 4u);
    bench.server.ClearSubscriptions();
    auto const summary = bench.server.GetServerDiagnosticsSummary();
    // Four were made and one deleted, which leaves 3. Clearing makes id 1 invalid but does not
    // lower this number, and the cumulated count stays at 4.
    EXPECT_EQ(summary.m_CurrentSubscriptionCount, 3u);
    EXPECT_EQ(summary.m_CumulatedSubscriptionCount, 4u);
    EXPECT_FALSE(bench.server.IsValidSubscriptionId(1));
}

// The lifetime runs out without Publish requests: a Publish queued at the
// last expiry gets a StatusChangeNotification and the subscription goes.
TEST(OpcUASubscription, LifetimeRunsOutWithATimeoutStatusChange)
{
    SubscriptionRig bench;
    // 6 s gives a MaxKeepAliveCount of 1 and a lifetime of 3 intervals.
    constexpr long long kInterval = 6000 * kUaMillisecond;
    OpcUASubscription* subscription = bench.Subscribe(6000, 1, 3);
    ASSERT_EQ(subscription->GetRevisedLifetimeCount(), 3u);
    unsigned const id = subscription->GetSubscriptionId();
    long long const start = bench.now;
    // Two of the three intervals pass without a request, so the subscription is Late but still
    // alive.
    bench.RunUntil(start + 2 * kInterval);
    EXPECT_TRUE(bench.server.IsValidSubscriptionId(id));
    // Late: a new Publish is answered at once (a keep-alive), which renews
    // the lifetime.
    bench.QueuePublish();
    ASSERT_EQ(bench.sent.size(), 1u);
    // The answer at interval 2 restarts the count. Without it the subscription would have ended at
    // interval 3; now it is still valid at 4 and gone at 5.
    bench.RunUntil(start + 4 * kInterval);
    EXPECT_TRUE(bench.server.IsValidSubscriptionId(id));
    bench.RunUntil(start + 5 * kInterval);
    EXPECT_FALSE(bench.server.IsValidSubscriptionId(id));
    EXPECT_EQ(bench.server.GetServerDiagnosticsSummary().m_CurrentSubscriptionCount, 0u);

    // A Publish queued when the last interval ends, before the socket
    // thread saw its event, carries the status change.
    OpcUASubscription* second = bench.Subscribe(6000, 1, 3);
    unsigned const secondId = second->GetSubscriptionId();
    bench.RunUntil(bench.now + 2 * kInterval);
    // Passing false queues the request without the event that would have the Late subscription
    // answer it. Answered now, it would renew the lifetime as above; left waiting, it is there for
    // the third expiry to use.
    bench.QueuePublish(false);
    bench.RunUntil(bench.now + kInterval);
    EXPECT_FALSE(bench.server.IsValidSubscriptionId(secondId));
    ASSERT_EQ(bench.sent.size(), 2u);
    auto const& data = bench.Response(1).m_NotificationMessage.m_NotificationData;
    ASSERT_EQ(data.size(), 1u);
    // The body is checked for its type before the status is read, as GetBodyAs gives a null
    // pointer for another type.
    auto const* status = data[0].GetBodyAs<OpcUATypeStatusChangeNotification>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->m_Status, Status::Bad_Timeout);
}

TEST(OpcUASubscription, RetainedMessagesAndQueuedPublishesAreBounded)
{
    SubscriptionRig bench;
    // The long lifetime keeps the subscription from timing out here, so its end can't interfere
    // with the counts.
    OpcUASubscription* subscription = bench.Subscribe(100, 0, 100000);
    auto source = Source(0);
    bench.Monitor(subscription, source, UaParameters(1, 100));
    for (int i = 1; i <= 110; ++i) {
        source->Set(i);
        bench.QueuePublish();
        // Each pass lasts 250 ms, the shortest sampling interval the server grants even though 100
        // was asked for, so every pass can bring one new value to its own Publish.
        bench.RunUntil(bench.now + 250 * kUaMillisecond);
    }
    ASSERT_EQ(bench.sent.size(), 110u);
    std::vector<uint32_t> const available = subscription->GetAvailableSequenceNumbers();
    ASSERT_EQ(available.size(), OpcUASubscription::MaxRetainedMessages);
    // The diagnostics hold the number the next message will get, so the last one sent is one less.
    uint32_t const newest = subscription->GetSubscriptionDiagnostics().m_NextSequenceNumber - 1;
    EXPECT_EQ(available.back(), newest);
    // The newest hundred are kept and older ones dropped without an acknowledgement: with a newest
    // number of 110, the list runs from 11 to 110.
    EXPECT_EQ(available.front(), newest - 99);
    // Makes sure more than a hundred messages were numbered, as otherwise the limit would not have
    // been reached.
    EXPECT_GT(newest, 100u);

    // The 101st queued request pushes out the first.
    for (auto const& entry : bench.sent)
        entry.publish->Release();
    // Starts the list afresh, so the single entry expected below is the refusal. The 110 requests
    // above have been answered, which makes the next one the oldest in the session's queue.
    bench.sent.clear();
    uint32_t const first = bench.QueuePublish(false);
    // Adds a full queue's worth after the first request, one more than fits. They are queued
    // without the event, so none is answered and taken out in the meantime.
    for (size_t i = 0; i < OpcUASession::MaxQueuedPublishRequests; ++i)
        bench.QueuePublish(false);
    ASSERT_EQ(bench.sent.size(), 1u);
    EXPECT_EQ(bench.sent[0].requestId, first);
    EXPECT_EQ(bench.sent[0].result, Status::Bad_TooManyPublishRequests);
}

// A link that closes drops the session's queued Publish requests of that
// link, from another thread, at any moment, also while the socket thread
// is answering one. A message the subscription numbers goes out on a
// request it holds: the data messages sent carry every sequence number the
// subscription gave out, with no gap (before, a request dropped between
// the check and the answer took a numbered message with it, neither sent
// nor kept for Republish, and its values were lost).
TEST(OpcUASubscription, RequestsDroppedByAClosingLinkLoseNoNumberedMessage)
{
    SubscriptionRig bench;
    // The lifetime is far longer than the 20000 steps below. Many intervals may find no request
    // because the other thread dropped it, and the subscription must survive them, as its
    // diagnostics are read at the end.
    OpcUASubscription* subscription = bench.Subscribe(100, 0, 1000000);
    auto source = Source(0);
    bench.Monitor(subscription, source, UaParameters(1, 100));
    // Shared by both threads, hence atomic: the link thread reads it on each pass and the main
    // thread clears it to end the loop.
    std::atomic<bool> cutting {true};
    std::thread link([&] {
        while (cutting) {
            bench.QueuePublish(false);
            // 1001 is the link the rig's requests come from, so this drops whatever is still
            // queued, possibly while the main thread is choosing a request to answer.
            bench.session->DiscardQueuedPublishRequestsOf(1001);
        }
    });
    // The socket thread: a new value each interval, and the Publish
    // requests' events it would have been woken for.
    for (int i = 1; i <= 20000; ++i) {
        source->Set(i);
        // The link thread queues without raising the event, so the main thread raises it here.
        // Answers thus start both from an arriving request and from an expiring interval.
        bench.server.OnSocketThreadEvent(OpcUAServer::PublishRequestQueuedEvent);
        bench.Step();
    }
    cutting = false;
    // The sent list is read only after the join, when no other thread can still be working on the
    // rig.
    link.join();
    // Collected from what was sent and not from what is retained, since the subscription keeps
    // only the last hundred messages.
    std::set<uint32_t> sent;
    for (auto const& entry : bench.sent) {
        OpcUATypeNotificationMessage const& message = entry.publish->GetResponse().m_NotificationMessage;
        // Keep-alives are left out because they show the next number without using it. Counted,
        // they would look like duplicates of the data message that later takes that number.
        if (!message.m_NotificationData.empty())
            EXPECT_TRUE(sent.insert(message.m_SequenceNumber).second) << message.m_SequenceNumber << " sent twice";
    }
    uint32_t const next = subscription->GetSubscriptionDiagnostics().m_NextSequenceNumber;
    // Had no request ever survived long enough to be answered with data, the search for gaps would
    // pass with nothing to check.
    ASSERT_GT(next, 1u) << "no message went out";
    std::vector<uint32_t> lost;
    // Every number below the next one has been given to a message, so any that is absent from the
    // set was numbered but not sent.
    for (uint32_t number = 1; number < next; ++number)
        if (sent.count(number) == 0)
            lost.push_back(number);
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << next - 1 << " numbered messages never sent, the first "
                              << (lost.empty() ? 0 : lost.front());
}

} // namespace ZV_TEST_FILE_ID

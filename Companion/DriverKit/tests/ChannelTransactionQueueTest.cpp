/*
 * Tests the order, life cycle and timing of transactions in a ChannelTransactionQueue without a
 * real connection. QueueRig runs the queue on a driver task and stands in for the other side: the
 * test feeds replies and send results by hand and moves the clock itself, so time-outs can be
 * checked to the millisecond. Scripted transactions record the calls they get, the link records
 * requests with their send time, and the host records completions in order. Test code reads those
 * records after a job on the task has returned, when the work the job waited for is done.
 */
#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "TestTaskClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Clock ticks in one hour; the LL suffix keeps the product in 64-bit arithmetic.
constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

// A queue on a running task with a clock the test moves, over a link that
// records what it is handed.
struct QueueRig {
    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CConfigurationLock lock;
    CDriverTask task{lock, "Channel", &clock};
    CFakeQueueHost link{task};
    CFakeTransactionHost host;
    // Held by pointer so that the destructor can delete the queue on the task, before the link and
    // the task it refers to go away.
    std::unique_ptr<ChannelTransactionQueue> queue = std::make_unique<ChannelTransactionQueue>(link, task);

    QueueRig() { task.Start(); }
    // The queue is deleted on its own task, where its other work runs. This has to come before
    // StopAndWait, as a stopped task would no longer run the job.
    ~QueueRig()
    {
        task.RunAndWait([this] { queue.reset(); });
        task.StopAndWait();
    }

    // Blocks until fn has run on the task, which is why callers may capture their locals by
    // reference.
    template <typename Fn>
    void OnTask(Fn fn)
    {
        task.RunAndWait(fn);
    }
    // An empty job: when it returns, the task has been through the work that was waiting before
    // it. Tests call it after Add, so that a request that can leave has left.
    void Settle() { task.RunAndWait([] {}); }
    // Hands bytes to the queue as one received frame. The frame and hints live only for this job,
    // and the result is dropped; a test that needs to know whether the reply was taken calls
    // ProcessSolicitedReply itself.
    void Reply(std::vector<unsigned char> const& bytes)
    {
        OnTask([&] {
            IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
            MessageHintsReceive hints(0);
            queue->ProcessSolicitedReply(hints, frame);
        });
    }
    void TxComplete()
    {
        OnTask([&] { queue->ProcessTxComplete(); });
    }
    // The job after the clock change gives the task its chance to act on time-outs that are now
    // due, before the caller checks anything.
    void AdvanceMs(long long ms)
    {
        clock.AdvanceMs(ms);
        Settle();
    }
    // May be called from the test thread. The rig never deletes the transaction, so results are
    // read from the host's records and not through the returned pointer after completion.
    CFakeChannelTrans* Add(std::string name, int priority, FakeTransScript script = {})
    {
        auto* transaction = new CFakeChannelTrans(host, std::move(name), std::move(script));
        queue->AddTransaction(transaction, priority);
        return transaction;
    }
    size_t SentCount() const { return link.GetSent().size(); }
};

// Script with a single step that sends request and is finished by its first reply.
FakeTransScript Sends(std::vector<unsigned char> request)
{
    FakeTransScript script;
    script.m_Steps = {FakeStep{std::move(request)}};
    return script;
}

struct OrderCase {
    char const* m_pName;
    std::vector<std::pair<std::string, int>> m_Queued; // in arrival order
    std::vector<std::string> m_RunOrder;
};

class QueueOrder : public testing::TestWithParam<OrderCase> {};

// Everything is queued while the link is down; once it is up the queue runs
// them one by one, each answered in turn.
TEST_P(QueueOrder, HigherPriorityFirstFifoWithinOne)
{
    QueueRig r;
    r.link.m_bConnected = false;
    for (auto const& [name, priority] : GetParam().m_Queued)
        r.Add(name, priority, Sends({0x01}));
    r.Settle();
    EXPECT_EQ(r.SentCount(), 0u);
    r.link.m_bConnected = true;
    // The flag alone does not wake the queue, so each round asks it to schedule. The count must be
    // i + 1 whether the request left just now or already on the previous reply.
    for (size_t i = 0; i < GetParam().m_Queued.size(); ++i) {
        r.OnTask([&] { r.queue->ScheduleNextTransaction(); });
        ASSERT_EQ(r.SentCount(), i + 1) << "one request at a time";
        r.Reply({0xAA});
    }
    EXPECT_EQ(r.host.GetCompletedNames(), GetParam().m_RunOrder);
    // Numbers are compared in completion order, so they follow the order of running, not of
    // arrival: in the first row "scan" is added first but runs last and gets 4.
    std::vector<unsigned int> numbers;
    for (auto const& completed : r.host.GetCompleted())
        numbers.push_back(completed.m_RequestNumber);
    std::vector<unsigned int> expected(numbers.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<unsigned int>(i + 1);
    EXPECT_EQ(numbers, expected) << "request numbers of the channel go up by one";
}

// In "Mixed", e (9) runs first, then b and d (both 5) as they arrived, then a and c (0). The -3 of
// f shows that a priority may be negative and comes after 0.
INSTANTIATE_TEST_SUITE_P(
    Table, QueueOrder,
    testing::Values(OrderCase{"Priorities", {{"scan", 0}, {"poll", 1}, {"quit", 7}, {"write", 4}},
                              {"quit", "write", "poll", "scan"}},
                    OrderCase{"FifoWithinOne", {{"a", 4}, {"b", 4}, {"c", 4}}, {"a", "b", "c"}},
                    OrderCase{"Mixed", {{"a", 0}, {"b", 5}, {"c", 0}, {"d", 5}, {"e", 9}, {"f", -3}},
                              {"e", "b", "d", "a", "c", "f"}}),
    [](auto const& info) { return std::string(info.param.m_pName); });

// A session set-up (5) queued while a send (4) waits behind a running
// transaction runs before the send.
TEST(ChannelTransactionQueue, LaterHigherPriorityOvertakesAWaitingOne)
{
    QueueRig r;
    r.Add("running", 4, Sends({0x01}));
    // Makes sure the first request is out before the others are queued; otherwise "session" could
    // run first.
    r.Settle();
    r.Add("send", 4, Sends({0x02}));
    r.Add("session", 5, Sends({0x03}));
    r.Settle();
    EXPECT_EQ(r.SentCount(), 1u);
    // With the link up, each reply ends one transaction and lets the next one go, with no call to
    // ScheduleNextTransaction.
    for (int i = 0; i < 3; ++i)
        r.Reply({0xAA});
    EXPECT_EQ(r.host.GetCompletedNames(), (std::vector<std::string>{"running", "session", "send"}));
}

TEST(ChannelTransactionQueue, AfterAStopOnlyShutdownTransactionsRun)
{
    QueueRig r;
    // While the link is down nothing is sent, so the stop finds both transactions still waiting.
    // The two of priority 4 must complete with no link at all, "late" at the moment it is added;
    // the two of priority 7 stay queued until the link is up.
    r.link.m_bConnected = false;
    r.Add("write", 4, Sends({0x01}));
    r.Add("quit", 7, Sends({0x02}));
    r.OnTask([&] { r.queue->RequestStop(); });
    r.Add("late", 4, Sends({0x03}));
    r.Add("late quit", 7, Sends({0x04}));
    r.link.m_bConnected = true;
    r.OnTask([&] { r.queue->ScheduleNextTransaction(); });
    r.Reply({0xAA});
    r.Reply({0xAA});
    auto const completed = r.host.GetCompleted();
    ASSERT_EQ(completed.size(), 4u);
    EXPECT_EQ(completed[0].m_Name, "write");
    EXPECT_EQ(completed[0].m_Code, TagCompletionNotRunning);
    EXPECT_EQ(completed[1].m_Name, "late");
    EXPECT_EQ(completed[1].m_Code, TagCompletionNotRunning);
    EXPECT_EQ(completed[2].m_Name, "quit");
    EXPECT_EQ(completed[2].m_Code, TagCompletionSuccess);
    EXPECT_EQ(completed[3].m_Name, "late quit");
    EXPECT_EQ(completed[3].m_Code, TagCompletionSuccess);
}

// What the test does to a running transaction.
struct Event {
    enum Kind { Reply, TxComplete, Timeout, TxFailed } m_Kind;
    // Used by Reply only; the other kinds leave it empty.
    std::vector<unsigned char> m_Bytes;
};

// One scripted transaction, what happens to it and what must come out. The first number after
// "build", "sent", "reply" and "failure" is the step. A reply then shows its bytes in hex, and a
// failure its cause: 2 after a reply time-out, 1 for the link failure the test reports.
struct LifeCase {
    char const* m_pName;
    FakeTransScript m_Script;
    // Total number of sends allowed, the first one included.
    unsigned int m_Tries;
    std::vector<Event> m_Events;
    std::vector<std::string> m_Calls;
    uint8_t m_Code;
    // Requests handed to the link, retries included.
    size_t m_Sends;
};

// With finish false, the reply to this step leads to the next step instead of ending the
// transaction.
FakeStep Step(std::vector<unsigned char> request, bool finish = true)
{
    FakeStep step;
    step.m_Request = std::move(request);
    step.m_bFinish = finish;
    return step;
}

FakeTransScript Script(std::vector<FakeStep> steps)
{
    FakeTransScript script;
    script.m_Steps = std::move(steps);
    return script;
}

// No event is needed: the refused begin completes the transaction at once, without a build and
// without a send.
LifeCase NotBegun()
{
    FakeTransScript script = Sends({0x01});
    script.m_bBegin = false;
    return {"BeginFalseIsNeverSent", script, 1, {}, {"begin 1", "complete"}, TagCompletionFailed, 0};
}

// The completed send ends the step. The reply call still comes, with a frame of no bytes, hence
// the blank at the end of "reply 0 ".
LifeCase NoReplyHint()
{
    FakeStep step = Step({0x01});
    step.m_bNoReply = true;
    return {"NoReplyHintGetsAnEmptyFrame", Script({step}), 1, {{Event::TxComplete, {}}},
            {"begin 1", "build 0", "sent 0", "reply 0 ", "complete"}, TagCompletionSuccess, 1};
}

// Differs from the plain empty request in the table below, which sends nothing: here the link gets
// one request, and after its send completes the step still waits for a reply.
LifeCase EmptyRequestSent()
{
    FakeStep step = Step({});
    step.m_bSendWhenEmpty = true;
    return {"EmptyRequestMarkedToSendIsSent", Script({step}), 1, {{Event::TxComplete, {}}, {Event::Reply, {0x0A}}},
            {"begin 1", "build 0", "sent 0", "reply 0 0A", "complete"}, TagCompletionSuccess, 1};
}

// The first step uses 1 of the 3 bytes A1 B2 C3. B2 C3 are kept, do not answer the second step by
// themselves, and are put in front of the next reply D4, so that step sees B2C3D4.
LifeCase HeldBack()
{
    FakeStep first = Step({0x01}, false);
    first.m_Consume = 1;
    return {"ConsumedHoldsBackBytes",
            Script({first, Step({0x02})}),
            1,
            {{Event::Reply, {0xA1, 0xB2, 0xC3}}, {Event::Reply, {0xD4}}},
            {"begin 1", "build 0", "reply 0 A1B2C3", "build 1", "reply 1 B2C3D4", "complete"},
            TagCompletionSuccess,
            2};
}

// The transaction ends without having set a code, and the result must be a failure, not a success
// by default.
LifeCase NeverSetsCode()
{
    FakeStep step = Step({0x01});
    step.m_bSucceed = false;
    return {"FinishedWithoutACodeFails", Script({step}), 1, {{Event::Reply, {0xAA}}},
            {"begin 1", "build 0", "reply 0 AA", "complete"}, TagCompletionFailed, 1};
}

// Three tries are allowed, but the transaction ends itself on the first time-out, so one request
// goes out and the code is not the one for a missing response.
LifeCase FailureFinishes()
{
    FakeTransScript script = Sends({0x01});
    script.m_bFailureFinishes = true;
    return {"FailureThatFinishesIsNotRetried", script, 3, {{Event::Timeout, {}}},
            {"begin 1", "build 0", "failure 0 2", "complete"}, TagCompletionFailed, 1};
}

class TransactionLife : public testing::TestWithParam<LifeCase> {};

TEST_P(TransactionLife, SlotsInOrder)
{
    LifeCase const& c = GetParam();
    QueueRig r;
    r.queue->SetTries(c.m_Tries);
    r.queue->SetReplyTimeoutMS(1000);
    std::vector<std::string> calls;
    // The calls are copied while the transaction is being completed, as it may be gone afterwards.
    // The cast holds because Add creates only CFakeChannelTrans objects.
    r.host.SetOnComplete([&](CChannelTrans& t) { calls = static_cast<CFakeChannelTrans&>(t).GetCalls(); });
    r.Add("t", 4, c.m_Script);
    r.Settle();
    for (Event const& event : c.m_Events) {
        switch (event.m_Kind) {
        case Event::Reply: r.Reply(event.m_Bytes); break;
        case Event::TxComplete: r.TxComplete(); break;
        // The same 1000 ms as the reply time-out set above, so one event uses up exactly one try.
        case Event::Timeout: r.AdvanceMs(1000); break;
        case Event::TxFailed: r.OnTask([&] { r.queue->ProcessTxFailed(1); }); break;
        }
    }
    // An ASSERT, because the checks below read element 0.
    ASSERT_EQ(r.host.GetCompleted().size(), 1u) << "completed exactly once";
    EXPECT_EQ(calls, c.m_Calls);
    EXPECT_EQ(r.host.GetCompleted()[0].m_Code, c.m_Code);
    std::thread::id taskThread;
    r.OnTask([&] { taskThread = std::this_thread::get_id(); });
    EXPECT_EQ(r.host.GetCompleted()[0].m_Thread, taskThread) << "completed on the channel's task";
    EXPECT_EQ(r.SentCount(), c.m_Sends);
}

// A retry builds the step's request again but does not begin the transaction again: three
// time-outs with three tries give one "begin", three "build" and three sends.
INSTANTIATE_TEST_SUITE_P(
    Table, TransactionLife,
    testing::Values(
        NotBegun(),
        LifeCase{"EmptyRequestWaitsForTheNextReply", Script({Step({})}), 1, {{Event::Reply, {0x0A, 0x0B}}},
                 {"begin 1", "build 0", "reply 0 0A0B", "complete"}, TagCompletionSuccess, 0},
        NoReplyHint(),
        EmptyRequestSent(),
        LifeCase{"ReplyTimeoutIsRetriedUpToTheTries", Sends({0x01}), 3,
                 {{Event::Timeout, {}}, {Event::Timeout, {}}, {Event::Timeout, {}}},
                 {"begin 1", "build 0", "failure 0 2", "build 0", "failure 0 2", "build 0", "failure 0 2",
                  "complete"},
                 TagCompletionNoResponse, 3},
        LifeCase{"RetryThatIsAnswered", Sends({0x01}), 3, {{Event::Timeout, {}}, {Event::Reply, {0xAA}}},
                 {"begin 1", "build 0", "failure 0 2", "build 0", "reply 0 AA", "complete"}, TagCompletionSuccess,
                 2},
        LifeCase{"LinkFailureGoesToTheTransaction", Sends({0x01}), 1, {{Event::TxFailed, {}}},
                 {"begin 1", "build 0", "failure 0 1", "complete"}, TagCompletionCommunicationFailure, 1},
        HeldBack(), NeverSetsCode(), FailureFinishes()),
    [](auto const& info) { return std::string(info.param.m_pName); });

TEST(ChannelTransactionQueue, FailOustandingFailsEachWaitingOneWithTheCodeAndText)
{
    QueueRig r;
    r.Add("running", 4, Sends({0x01}));
    r.Settle();
    r.Add("a", 4, Sends({0x02}));
    r.Add("b", 0, Sends({0x03}));
    // Only waiting transactions are failed. The running one keeps its place and still completes
    // with the reply below.
    r.OnTask([&] { r.queue->FailOustandingTransactions(TagCompletionDeviceError, "535 refused"); });
    auto const completed = r.host.GetCompleted();
    ASSERT_EQ(completed.size(), 2u);
    for (auto const& c : completed) {
        EXPECT_EQ(c.m_Code, TagCompletionDeviceError) << c.m_Name;
        EXPECT_EQ(c.m_Text, "535 refused") << c.m_Name;
    }
    r.Reply({0xAA});
    EXPECT_EQ(r.host.GetCompletedNames(), (std::vector<std::string>{"a", "b", "running"}));
}

// The parameter is the delay in milliseconds.
class InterTransactionDelay : public testing::TestWithParam<int> {};

// The next request leaves no sooner than the delay after the previous
// transaction ended, on the task's clock.
TEST_P(InterTransactionDelay, GapBeforeTheNextRequest)
{
    int const delay = GetParam();
    QueueRig r;
    r.queue->SetInterTransactionDelay(delay);
    r.Add("a", 4, Sends({0x01}));
    r.Add("b", 4, Sends({0x02}));
    r.Settle();
    ASSERT_EQ(r.SentCount(), 1u);
    // Separates the end of the transaction from its send. With a delay of 5, the reply at 3 ms
    // puts the next request at 8 ms; a gap counted from the send would let it go at 5 ms and fail
    // the check at 7 ms.
    r.AdvanceMs(3);
    r.Reply({0xAA});
    int64_t const ended = r.clock.Now().GetValue();
    // With no delay the second request must leave on the reply itself, without any move of the
    // clock.
    if (delay > 0) {
        r.AdvanceMs(delay - 1);
        EXPECT_EQ(r.SentCount(), 1u);
        r.AdvanceMs(1);
    }
    ASSERT_EQ(r.SentCount(), 2u);
    EXPECT_EQ((r.link.GetSent()[1].m_Time - ended) / CZVTimeInterval::Millisecond, delay);
}

INSTANTIATE_TEST_SUITE_P(Table, InterTransactionDelay, testing::Values(0, 5, 250));

// A step's reply time runs from its own request, with the time-out set when
// it is sent: an earlier step's time-out that was answered neither cuts it
// short nor holds back a shorter one.
TEST(ChannelTransactionQueue, ReplyTimeRunsFromEachStep)
{
    struct Case {
        char const* m_pName;
        long long m_SecondStepTimeoutMs;
    };
    for (Case const& c : {Case{"same time-out, first step's still pending", 1000}, Case{"shorter time-out", 100}}) {
        SCOPED_TRACE(c.m_pName);
        QueueRig r;
        r.OnTask([&] { r.queue->SetReplyTimeoutMS(1000); });
        r.Add("t", 4, Script({Step({0x01}, false), Step({0x02})}));
        r.Settle();
        // The first step is sent at 0 ms with a deadline of 1000 and answered at 600. The second
        // step's deadline is then 1600 with the same time-out, past the old 1000, or 700 with the
        // shorter one, before it.
        r.AdvanceMs(600);
        // Has to come before the reply, because the reply sends the second step, which takes the
        // time-out in force then.
        r.OnTask([&] { r.queue->SetReplyTimeoutMS(c.m_SecondStepTimeoutMs); });
        r.Reply({0xAA});
        r.AdvanceMs(c.m_SecondStepTimeoutMs - 1);
        EXPECT_TRUE(r.host.GetCompleted().empty());
        r.AdvanceMs(1);
        ASSERT_EQ(r.host.GetCompleted().size(), 1u);
        EXPECT_EQ(r.host.GetCompleted()[0].m_Code, TagCompletionNoResponse);
    }
}

// A transaction with a reply time-out of its own that takes only replies
// starting with AA: a BB reply goes back to the channel and the step waits
// on, past the channel's time-out, until its own deadline.
TEST(ChannelTransactionQueue, ATransactionsOwnTimeOutAndTheRepliesItRefuses)
{
    class Picky : public CFakeChannelTrans {
    public:
        using CFakeChannelTrans::CFakeChannelTrans;
        // The length is checked first, so an empty frame is refused without reading a byte from
        // it.
        bool IsReplyToRequest(unsigned int, MessageHintsReceive const&, IORxFrame const& frame) override
        {
            return frame.GetLength() > 0 && frame.GetUint8(0) == 0xAA;
        }
    };
    for (bool const answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "not answered");
        QueueRig r;
        r.OnTask([&] { r.queue->SetReplyTimeoutMS(100); });
        auto* transaction = new Picky(r.host, "t", Sends({0x01}));
        // Set before the transaction is added, since it may be sent as soon as the queue has it.
        transaction->SetReplyTimeoutMS(1000);
        r.queue->AddTransaction(transaction, 4);
        r.Settle();
        // Starts as true so that the false expected below can only come from the queue.
        bool taken = true;
        r.OnTask([&] {
            std::vector<unsigned char> const stray{0xBB};
            IORxFrameByteArray frame(stray.data(), 1);
            taken = r.queue->ProcessSolicitedReply(MessageHintsReceive(0), frame);
        });
        EXPECT_FALSE(taken);
        // Well past the queue's 100 ms and 1 ms short of the transaction's own 1000.
        r.AdvanceMs(999);
        EXPECT_TRUE(r.host.GetCompleted().empty());
        if (answered)
            r.Reply({0xAA});
        else
            r.AdvanceMs(1);
        ASSERT_EQ(r.host.GetCompleted().size(), 1u);
        EXPECT_EQ(r.host.GetCompleted()[0].m_Code, answered ? TagCompletionSuccess : TagCompletionNoResponse);
        // The refused reply must not have caused a second send.
        EXPECT_EQ(r.SentCount(), 1u);
    }
}

// After a stop a reply is waited for at most the queue's reply time-out,
// from the stop on for the transaction that waits then, and for a shutdown
// transaction that asks for longer: a stop is never held by a long wait.
// The transaction that waited is not sent again (its tag may be gone); a
// shutdown transaction keeps its tries.
TEST(ChannelTransactionQueue, AfterAStopARepliesWaitIsTheReplyTimeOutAtMost)
{
    // Times in this test: "waiting" is sent at 0 and the stop comes at 50, so its wait ends at 150
    // and not at 5000. "quit" is sent at 150, again at 250, and fails at 350.
    QueueRig r;
    r.OnTask([&] {
        r.queue->SetReplyTimeoutMS(100);
        r.queue->SetTries(2);
    });
    auto* waiting = new CFakeChannelTrans(r.host, "waiting", Sends({0x01}));
    waiting->SetReplyTimeoutMS(5000);
    r.queue->AddTransaction(waiting, 4);
    r.Settle();
    auto* quit = new CFakeChannelTrans(r.host, "quit", Sends({0x02}));
    quit->SetReplyTimeoutMS(5000);
    r.queue->AddTransaction(quit, 7);
    r.AdvanceMs(50);
    r.OnTask([&] { r.queue->RequestStop(); });
    r.AdvanceMs(99);
    EXPECT_TRUE(r.host.GetCompleted().empty());
    r.AdvanceMs(1);
    ASSERT_EQ(r.host.GetCompleted().size(), 1u);
    EXPECT_EQ(r.host.GetCompleted()[0].m_Name, "waiting");
    EXPECT_EQ(r.host.GetCompleted()[0].m_Code, TagCompletionNotRunning);
    // The second request is "quit", which left as soon as "waiting" ended; a repeat of "waiting"
    // would have added one more.
    EXPECT_EQ(r.SentCount(), 2u);
    // The shutdown transaction: two tries of 100 ms each.
    r.AdvanceMs(100);
    EXPECT_EQ(r.SentCount(), 3u);
    r.AdvanceMs(99);
    EXPECT_EQ(r.host.GetCompleted().size(), 1u);
    r.AdvanceMs(1);
    ASSERT_EQ(r.host.GetCompleted().size(), 2u);
    EXPECT_EQ(r.host.GetCompleted()[1].m_Name, "quit");
    EXPECT_EQ(r.host.GetCompleted()[1].m_Code, TagCompletionNoResponse);
}

} // namespace ZV_TEST_FILE_ID

#pragma once

// Doubles of the channel side of the kit, for its tests and for the tests
// of the plug-ins:
//   - CFakeTransactionHost: takes finished transactions, records how each
//     ended and on which thread, and deletes them;
//   - CFakeQueueHost: a link for a bare ChannelTransactionQueue that records
//     each request it is handed;
//   - CFakeChannelTrans: a transaction that plays a script (what it sends at
//     each step, how it takes a reply or a failure) and records every call;
//   - CFakeReadTrans: a read of words: request 52 <count>, reply 52 <count>
//     <count big-endian words>; anything else fails as a format error;
//   - the creatable channel type "FakeChannel" (FakeChannelTagType(); call it,
//     or the registration is not linked in): a TCP channel to "Host":"Port"
//     that frames with CFramedTestProtocol; "OnDemand" connects only for
//     transactions and closes after "InactivityTimeout".
#include "BaseTagChannel.h"
#include "ChannelTransactionQueue.h"
#include "ChannelTrans.h"
#include "MessageHintsSend.h"
#include "TransactionHost.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MetadataTagType;

class CFakeTransactionHost : public TransactionHost {
public:
    struct Completed {
        std::string m_Name;
        uint8_t m_Code;
        std::string m_Text;
        unsigned int m_RequestNumber;
        std::thread::id m_Thread;
    };

    void DeliverCompletedTransaction(CChannelTrans* transaction) override;
    bool IsDriverLogLevelVerbose(int level) const override { return level <= 11; }
    void TransactionPrintLogVA(TagIdentification const&, int, char const* format, va_list args) override
        __attribute__((format(printf, 4, 0)));
    CZVTimeZone const* GetDriverTimeZone() const override { return nullptr; }

    std::vector<Completed> GetCompleted() const;
    std::vector<std::string> GetCompletedNames() const;
    std::vector<std::string> GetLog() const;
    // Waits until count transactions completed (false after 30 s).
    bool WaitForCompleted(size_t count) const;
    // Runs on every completion, before the transaction is deleted.
    void SetOnComplete(std::function<void(CChannelTrans&)> hook) { m_OnComplete = std::move(hook); }

private:
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<Completed> m_Completed;
    std::vector<std::string> m_Log;
    std::function<void(CChannelTrans&)> m_OnComplete;
};

class CFakeQueueHost : public ChannelTransactionQueueHost {
public:
    struct Sent {
        std::vector<unsigned char> m_Bytes;
        bool m_bNoReply;
        int64_t m_Time; // the task clock's ticks when sent
        MessageHintsSend m_Hints; // what the transaction told the link protocol
    };

    explicit CFakeQueueHost(CDriverTask& task) : m_Task(task) {}

    bool IsIOHandlerConnected() override { return m_bConnected; }
    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    int GetActionOnTransactionTimeout() override { return m_Action; }
    void ResetProtocolHandler() override { ++m_Resets; }
    void FailOverConnection(char const*) override { ++m_FailOvers; }
    void OnTransactionWaitingForConnection() override { ++m_WaitingForConnection; }

    std::vector<Sent> GetSent() const;

    bool m_bConnected = true;
    int m_Action = 1;
    int m_Resets = 0;
    int m_FailOvers = 0;
    int m_WaitingForConnection = 0;

private:
    CDriverTask& m_Task;
    mutable std::mutex m_Mutex;
    std::vector<Sent> m_Sent;
};

// One step of a scripted transaction.
struct FakeStep {
    std::vector<unsigned char> m_Request; // empty: send nothing, wait for a reply
    bool m_bNoReply = false;
    // An empty request goes out all the same (a header-only message).
    bool m_bSendWhenEmpty = false;
    // Bytes of a reply the step takes (the rest goes to the next call);
    // larger than the reply: all of it.
    unsigned int m_Consume = 0xFFFFFFFFu;
    // The reply finishes the transaction (else the next step follows).
    bool m_bFinish = true;
    // A finishing reply sets success (else the code stays as it is).
    bool m_bSucceed = true;
};

struct FakeTransScript {
    bool m_bBegin = true;
    bool m_bRunWhenNotConnected = false;
    std::vector<FakeStep> m_Steps{FakeStep{}};
    // ProcessReplyFailure's answer: true finishes (failed), false asks for
    // another try.
    bool m_bFailureFinishes = false;
};

class CFakeChannelTrans : public CChannelTrans {
public:
    CFakeChannelTrans(TransactionHost& host, std::string name, FakeTransScript script = {},
                      TagIdentification tag = {});

    bool CanExecuteWhenNotConnected() override { return m_Script.m_bRunWhenNotConnected; }
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void OnSendRequestFrameComplete(unsigned int step) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;
    void CompleteTransaction() override;

    // What happened, one line per call: "begin 3", "build 0", "sent 0",
    // "reply 0 0A0B", "failure 0 2", "complete".
    std::vector<std::string> const& GetCalls() const { return m_Calls; }

private:
    FakeTransScript m_Script;
    std::vector<std::string> m_Calls;
};

// Requests 52 <count>; the reply 52 <count> then count big-endian words.
class CFakeReadTrans : public CChannelTransArrayOfWord {
public:
    static constexpr unsigned char Function = 0x52;

    CFakeReadTrans(TransactionHost& host, TagIdentification tag, unsigned int count, TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    // The reply a device answers with.
    static std::vector<unsigned char> Reply(std::vector<uint16_t> const& words);
};

MetadataTagType& FakeChannelTagType();

// The run-time "FakeChannel": counts connections and the transactions that
// reach it, and records the channel states it went through.
class CFakeChannel : public CBaseTagChannelActive {
public:
    explicit CFakeChannel(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;
    void OnChannelStateChange(int state, uint16_t quality, std::string const& text) override;
    void ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame) override;

    // Waits until pred holds on the recorded states (false after 30 s).
    bool WaitFor(std::function<bool(CFakeChannel const&)> pred) const;

    // Guarded by the wait mutex (read them through WaitFor or Snapshot).
    std::vector<int> m_States;
    std::vector<std::string> m_StateTexts;
    int m_Connects = 0;
    int m_Disconnects = 0;
    int m_Completions = 0;
    int m_Unsolicited = 0;
    int m_IOBuilds = 0;
    std::thread::id m_CompletionThread;

    template <typename Fn>
    auto Snapshot(Fn fn) const
    {
        std::lock_guard<std::mutex> lock(m_WaitMutex);
        return fn(*this);
    }

private:
    mutable std::mutex m_WaitMutex;
    mutable std::condition_variable m_WaitChanged;
};

#pragma once

// Applications of the asynchronous server link for tests. The test's thread
// is the application: the link thread only signals that events wait, and
// the test drains them with ProcessAllApplicationHostEvents (Pump), so every
// application callback runs on the test's thread; one that does not is
// recorded in m_bCallbackOffThread. The deadlines run on ZVTestLinkClock,
// which the test moves.
//
//     ZVTestAsyncLink link;
//     link.Initialise(&tls);
//     ASSERT_TRUE(link.StartAsyncServerLinkThread());
//     ASSERT_TRUE(link.StartConnection(parameters));
//     ASSERT_TRUE(link.WaitForState(AsyncServerLink::ConnectionConnected));
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AsyncServerLinkThread.h"
#include "ClientAsyncServerLinkWithMetadata.h"
#include "DataFormatSettings.h"
#include "OutputLog.h"
#include "ServerReq.h"
#include "ZVTestSharedLog.h"

// A clock that moves only when the test says so (from the current time on).
class ZVTestLinkClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return m_Now.load(); }
    // Moves the clock and wakes the link thread.
    void Advance(AsyncServerLinkThread& link, int seconds)
    {
        m_Now += static_cast<long long>(seconds) * CZVTimeInterval::Second;
        link.OnClockMoved();
    }

private:
    std::atomic<long long> m_Now {CZVTimestamp::UTCNow().GetValue()};
};

// What reached the application, and the signal of the link thread.
class ZVTestAsyncRecorder : public AsyncServerLinkCallback {
public:
    struct Completion {
        uint16_t m_Type;
        unsigned m_ErrorKind;
        std::string m_Error;
        uint32_t m_CallerValue;
    };

    void OnAsyncServerLinkHostEvents() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Signals;
        m_Signalled.notify_all();
    }

    // Drains events on this thread until done() holds; false when it did not
    // within ms.
    bool Pump(std::function<bool()> const& done, int ms = 30000)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            m_pLink->ProcessAllApplicationHostEvents();
            if (done())
                return true;
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Signalled.wait_until(lock, end, [this] { return m_Signals != m_Seen; }))
                return false;
            m_Seen = m_Signals;
        }
    }

    bool WaitForState(AsyncServerLink::ConnectionState state, int ms = 30000)
    {
        return Pump([&] { return HasState(state); }, ms);
    }
    bool WaitForCompletions(size_t count, int ms = 30000)
    {
        return Pump([&] { return m_Completions.size() >= count; }, ms);
    }

    // Records a state change with the status text at that moment.
    void RecordState(AsyncServerLink::ConnectionState state, std::string const& text)
    {
        CheckThread();
        m_States.push_back(state);
        m_StatusTexts.push_back(text);
    }
    void RecordCompletion(CServerReq const* req)
    {
        CheckThread();
        m_Completions.push_back({req->GetType(), req->GetError().m_Kind, req->GetError().m_Message,
                                 req->GetCallerValue()});
        m_CompletionStates.push_back(m_States.size());
    }
    bool HasState(AsyncServerLink::ConnectionState state) const
    {
        for (auto s : m_States)
            if (s == state)
                return true;
        return false;
    }
    // The status text of the last state change.
    std::string LastStatusText() const { return m_StatusTexts.empty() ? std::string() : m_StatusTexts.back(); }

    std::thread::id const m_ApplicationThread = std::this_thread::get_id();
    bool m_bCallbackOffThread = false;
    std::vector<AsyncServerLink::ConnectionState> m_States;
    std::vector<std::string> m_StatusTexts;
    std::vector<Completion> m_Completions;
    // For each completion, how many state changes had arrived before it.
    std::vector<size_t> m_CompletionStates;
    ZVTestLinkClock m_Clock;
    ZVTestSharedLog m_Log;
    CDataFormatSettings m_Settings;

protected:
    // The link that this records, set by the derived class.
    AsyncServerLinkThread* m_pLink = nullptr;

private:
    void CheckThread()
    {
        if (std::this_thread::get_id() != m_ApplicationThread)
            m_bCallbackOffThread = true;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Signalled;
    unsigned m_Signals = 0;
    unsigned m_Seen = 0;
};

// The plain asynchronous link as the application sees it.
class ZVTestAsyncLink : public ZVTestAsyncRecorder, public AsyncServerLinkThread {
public:
    ZVTestAsyncLink() : AsyncServerLinkThread(this)
    {
        m_pLink = this;
        SetClock(&m_Clock);
    }
    // The thread calls back into this object: it stops before the members go.
    ~ZVTestAsyncLink() override { StopAsyncServerLinkThread(); }

    void Initialise(OpenSSLContext* tls, PasswordMasterKey const* key = nullptr,
                    uint16_t minimumVersion = DefaultMinimumLinkVersion, bool allowStandby = false)
    {
        InitialiseAsyncServerLink(0, "Link Tests", minimumVersion, allowStandby, &m_Settings, key, tls, &m_Log);
    }

    void OnAppConnectionStateChange(ConnectionState state) override { RecordState(state, GetStatusText()); }
    void OnAppRequestComplete(CServerReq* req) override { RecordCompletion(req); }
};

// The link with tag metadata: states as the application is told them, and
// how often the metadata arrived.
class ZVTestMetadataLink : public ZVTestAsyncRecorder, public ClientAsyncServerLinkWithMetadata {
public:
    ZVTestMetadataLink() : ClientAsyncServerLinkWithMetadata(this)
    {
        m_pLink = this;
        SetClock(&m_Clock);
    }
    ~ZVTestMetadataLink() override { StopAsyncServerLinkThread(); }

    void Initialise(OpenSSLContext* tls, uint16_t minimumVersion = DefaultMinimumLinkVersion,
                    bool allowStandby = false)
    {
        InitialiseAsyncServerLink(0, "Metadata Tests", minimumVersion, allowStandby, &m_Settings, nullptr, tls,
                                  &m_Log);
    }
    bool WaitForMetadata(int count, int ms = 30000)
    {
        return Pump([&] { return m_MetadataCount >= count; }, ms);
    }

    void OnConnectionStateChange(ConnectionState state, std::string const& text) override
    {
        RecordState(state, text);
        if (state == ConnectionConnected)
            m_DriverTypesWhenConnected.push_back(GetTagMetadata().GetDriverTypes().size());
    }
    void OnMetadataAvailable() override { ++m_MetadataCount; }
    void OnRequestComplete(CServerReq* req) override { RecordCompletion(req); }

    int m_MetadataCount = 0;
    // The driver types loaded at each Connected: the metadata comes first.
    std::vector<size_t> m_DriverTypesWhenConnected;
};

#pragma once

// The task of a channel tag: a thread of its own, started and stopped with the
// driver task of the channel's driver instance, that runs the channel's tags
// (the channel, its devices, their blocks): their requests, timers and
// transactions. Every callback runs under the configuration read lock, then
// the task mutex, as on any driver task.
//
// The channel tag is reached only from the task and under the configuration
// lock: a channel that goes detaches itself under the write lock
// (DetachChannel) and hands the task to the collection's reaper, so nobody
// waits for the thread while holding the lock.
//
// Channel states (with the quality the channel shows): 0 stopped, 1 invalid
// configuration (quality 4), 3 failed / link lost (24), 4 connecting or
// setting up, 6 refused by the peer, 14 error, 15 online (192).
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "DriverTask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CBaseTagChannel;
class CDriverInstanceCollection;

enum ChannelStateValue : int {
    ChannelStateStopped = 0,
    ChannelStateInvalidConfig = 1,
    ChannelStateFailed = 3,
    ChannelStateConnecting = 4,
    ChannelStateRefused = 6,
    ChannelStateError = 14,
    ChannelStateOnline = 15,
};

constexpr uint16_t ChannelQualityGood = 192;
constexpr uint16_t ChannelQualityWaiting = 32;
constexpr uint16_t ChannelQualityCommFailure = 24;
constexpr uint16_t ChannelQualityConfigError = 4;

class DRIVERKIT_API CChannelTask : public CParentTagTask {
public:
    // The task runs on driverTask's configuration lock and clock and is
    // added to it (AddNewParentTagTask) with the id (GetNextParentTaskId).
    CChannelTask(CDriverInstanceCollection& collection, CDriverTask& driverTask, CBaseTagChannel* channel,
                 uint32_t taskId, std::string const& name);
    // Stops and waits: never under the configuration lock (see above).
    virtual ~CChannelTask();
    CChannelTask(CChannelTask const&) = delete;
    CChannelTask& operator=(CChannelTask const&) = delete;

    CDriverTask& GetTask() { return m_Thread; }
    // The driver task it runs with (null once that was deleted).
    CDriverTask* GetDriverTask() const { return m_pDriverTask.load(); }
    CDriverInstanceCollection& GetCollection() const { return m_Collection; }
    uint32_t GetTaskId() const { return m_TaskId; }
    std::string const& GetName() const { return m_Name; }
    // The channel tag; null once detached. On the task or under the
    // configuration lock.
    CBaseTagChannel* GetChannel() const { return m_pChannel; }
    // Under the configuration write lock: the tag goes. The task leaves its
    // driver task at once and no longer reaches the tag.
    void DetachChannel();

    // Starts the task when the driver task runs (a channel made while the
    // server runs); true when it runs afterwards.
    bool StartIfTasksRunning();
    bool IsTaskRunning() const;

    // The channel's state, its quality and text (any thread). The channel
    // tag hears of each change (OnChannelStateChange) on the task.
    void SetChannelState(int state, uint16_t quality, std::string const& text);
    void SetStateAndQuality(int state, uint16_t quality, std::string const& text)
    {
        SetChannelState(state, quality, text);
    }
    void SetChannelStateOnline();
    // State 1, quality 4, text "<reason>: <operation> failed (<code>) <text>".
    void SetChannelStateInvalidConfig(char const* reason, char const* operation, unsigned int code,
                                      std::string const& text);
    int GetChannelState() const;
    uint16_t GetChannelQuality() const;
    std::string GetChannelStateText() const;

    // A line of the channel's log (through the channel tag, else the
    // collection's log).
    void PrintLog(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));

    // CParentTagTask: what the driver task does with it.
    void StartParentTagTask() override;
    void RequestStopParentTagTask() override;
    void WaitForParentTagTaskExit() override;
    // After RequestStopParentTagTask: the thread ends by itself once its
    // shutdown work is done; waits for that (never under the configuration
    // lock). Nothing when no stop was asked for.
    void WaitForRequestedStop();
    void OnDriverTaskDeleted() override { m_pDriverTask = nullptr; }

protected:
    // On the task, at its start and before it ends (under both locks).
    virtual void OnChannelTaskStart() {}
    virtual void OnChannelTaskExit() {}
    // The driver task asked this one to stop; the default ends the thread.
    // A task that still has shutdown work ends it later with EndThread.
    virtual void OnStopRequested();
    void EndThread() { m_Thread.RequestStop(); }

private:
    CDriverInstanceCollection& m_Collection;
    std::atomic<CDriverTask*> m_pDriverTask;
    CBaseTagChannel* m_pChannel;
    uint32_t m_TaskId;
    std::string m_Name;
    CDriverTask m_Thread;
    std::atomic<bool> m_bStopRequested{false};

    mutable std::mutex m_StateMutex;
    int m_State = ChannelStateStopped;
    uint16_t m_Quality = ChannelQualityWaiting;
    std::string m_StateText;
};

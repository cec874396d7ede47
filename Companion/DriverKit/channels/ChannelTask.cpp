/*
 * Runs a channel's thread and keeps the channel's state, quality and text. The task registers with
 * the driver task on construction and leaves it once, either in DetachChannel or in the
 * destructor. Starting is refused after a stop was requested; the stop itself is posted to the
 * thread, so it runs there in turn with other work. State changes are stored under m_StateMutex
 * and then reported to the channel on the task.
 */
#include "ChannelTask.h"

#include "BaseTagChannel.h"
#include "ChannelTrans.h"
#include "ConfigurationLock.h"
#include "DeviceError.h"
#include "DriverInstanceCollection.h"

#include <cstdio>

CChannelTask::CChannelTask(CDriverInstanceCollection& collection, CDriverTask& driverTask, CBaseTagChannel* channel,
                           uint32_t taskId, std::string const& name)
    : m_Collection(collection), m_pDriverTask(&driverTask), m_pChannel(channel), m_TaskId(taskId), m_Name(name),
      m_Thread(driverTask.GetConfigurationLock(), name, &driverTask.GetClock())
{
    m_Thread.SetLog(driverTask.GetLog());
    m_Thread.SetHooks([this] { OnChannelTaskStart(); }, [this] { OnChannelTaskExit(); });
    driverTask.AddNewParentTagTask(this);
}

CChannelTask::~CChannelTask()
{
    // The exchange lets only one caller see the pointer, so a task already detached is not removed
    // twice.
    if (CDriverTask* driverTask = m_pDriverTask.exchange(nullptr))
        driverTask->RemoveParentTagTask(this);
    // The thread's hooks and posted calls use this object, so the thread must have ended before
    // the members are destroyed.
    m_Thread.StopAndWait();
}

void CChannelTask::DetachChannel()
{
    // Notifications still queued test this pointer when they run and then skip the channel.
    m_pChannel = nullptr;
    if (CDriverTask* driverTask = m_pDriverTask.exchange(nullptr))
        driverTask->RemoveParentTagTask(this);
}

bool CChannelTask::StartIfTasksRunning()
{
    CDriverTask* const driverTask = m_pDriverTask.load();
    if (driverTask != nullptr && driverTask->IsRunning() && !m_bStopRequested)
        m_Thread.Start();
    // Also true when the thread was running before this call.
    return m_Thread.IsRunning();
}

bool CChannelTask::IsTaskRunning() const
{
    return m_Thread.IsRunning();
}

void CChannelTask::StartParentTagTask()
{
    if (!m_bStopRequested)
        m_Thread.Start();
}

void CChannelTask::RequestStopParentTagTask()
{
    // Only the first request posts the stop; repeated ones return here.
    if (m_bStopRequested.exchange(true))
        return;
    // The stop runs on the task, which may still have shutdown work to do;
    // a task that never started has nothing to do.
    if (!m_Thread.Post([this] { OnStopRequested(); }))
        m_Thread.RequestStop();
}

void CChannelTask::WaitForParentTagTaskExit()
{
    m_Thread.WaitForExit();
}

void CChannelTask::WaitForRequestedStop()
{
    // Without a request nothing would end the thread, so the call returns at once.
    if (m_bStopRequested)
        m_Thread.WaitForExit();
}

void CChannelTask::OnStopRequested()
{
    EndThread();
}

void CChannelTask::SetChannelState(int state, uint16_t quality, std::string const& text)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        changed = state != m_State || quality != m_Quality || text != m_StateText;
        m_State = state;
        m_Quality = quality;
        m_StateText = text;
    }
    // Repeating the same state, quality and text neither logs nor notifies the channel.
    if (!changed)
        return;
    PrintLog(DriverLogChannelEvents, "Channel state %d, quality %u: %s", state, quality, text.c_str());
    // Called after the mutex is released, so the channel may use the state getters from its
    // handler. The values are copied, so each notification carries its own change even if the
    // state has moved on.
    m_Thread.RunOnTaskOrInline([this, state, quality, text] {
        if (CBaseTagChannel* channel = m_pChannel)
            channel->OnChannelStateChange(state, quality, text);
    });
}

void CChannelTask::SetChannelStateOnline()
{
    SetChannelState(ChannelStateOnline, ChannelQualityGood, "Online");
}

void CChannelTask::SetChannelStateInvalidConfig(char const* reason, char const* operation, unsigned int code,
                                                std::string const& text)
{
    // For example "Port", "open", 2 and "missing" give "Port: open failed (2) missing"; null
    // pointers become empty text.
    SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError,
                    FormatBoundedText(256, "%s: %s failed (%u) %s", reason != nullptr ? reason : "",
                                      operation != nullptr ? operation : "", code, text.c_str()));
}

int CChannelTask::GetChannelState() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_State;
}

uint16_t CChannelTask::GetChannelQuality() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_Quality;
}

std::string CChannelTask::GetChannelStateText() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_StateText;
}

void CChannelTask::PrintLog(int level, char const* format, ...)
{
    // Tested before formatting, so suppressed messages cost little.
    if (level > m_Collection.GetDriverLogLevel())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_Collection.PrintTagLog(level, m_Name + ": " + text);
}

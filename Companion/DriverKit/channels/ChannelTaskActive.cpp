#include "ChannelTaskActive.h"

#include "BaseTagChannel.h"
#include "ChannelIO.h"
#include "ChannelTrans.h"
#include "CommProtocol.h"
#include "ConfigurationLock.h"
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "MessageHintsReceive.h"

CChannelTaskActive::CChannelTaskActive(CDriverInstanceCollection& collection, CDriverTask& driverTask,
                                       CBaseTagChannel* channel, uint32_t taskId, std::string const& name)
    : CChannelTask(collection, driverTask, channel, taskId, name), m_Queue(*this, GetTask()),
      m_pAlive(std::make_shared<CChannelTaskActive*>(this))
{
}

CChannelTaskActive::~CChannelTaskActive()
{
    // The thread ends first: nothing runs on the queue or the I/O after.
    if (CDriverTask* driverTask = GetDriverTask())
        driverTask->RemoveParentTagTask(this);
    // A stop already asked for (the channel was deleted) ends the thread
    // once the shutdown transactions have run, each waiting at most the
    // reply time-out, as a server stop does: the session closes in order.
    WaitForRequestedStop();
    m_pAlive.reset();
    GetTask().StopAndWait();
    // Transactions of a task that never ran fail with code 1; their tags are
    // looked up under the configuration lock.
    CConfigurationReadLock configuration(GetTask().GetConfigurationLock());
    m_Queue.RequestStop();
    m_Queue.FailOustandingTransactions(TagCompletionNotRunning, "Channel stopped");
    m_Queue.ProcessConnectionLost("Channel stopped");
    m_pIO.reset();
}

void CChannelTaskActive::SetIOHandler(ChannelIO* io, std::string const& name)
{
    if (IsTaskRunning()) {
        // A running channel keeps its path.
        delete io;
        return;
    }
    m_pIO.reset(io);
    m_IOName = name;
}

void CChannelTaskActive::SetSettings(ChannelTaskSettings const& settings)
{
    {
        std::lock_guard<std::mutex> lock(m_SettingsMutex);
        m_Settings = settings;
    }
    GetTask().RunOnTaskOrInline([this, settings] {
        m_Queue.SetReplyTimeoutMS(settings.m_ReplyTimeoutMS);
        m_Queue.SetTries(settings.m_Tries);
    });
    if (!IsTaskRunning()) {
        m_Queue.SetReplyTimeoutMS(settings.m_ReplyTimeoutMS);
        m_Queue.SetTries(settings.m_Tries);
    }
}

ChannelTaskSettings CChannelTaskActive::GetSettings() const
{
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_Settings;
}

void CChannelTaskActive::OnChannelTaskStart()
{
    if (m_pIO)
        m_pIO->ChannelIOStart(false);
    else
        SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError, "No I/O configured");
    m_Queue.ScheduleNextTransaction();
}

void CChannelTaskActive::OnStopRequested()
{
    // The shutdown transactions are queued before the queue stops taking
    // others, so that they run; a link that is down is simply closed.
    if (m_pIO && m_pIO->IsIOHandlerConnected()) {
        AddChannelShutdownTransactions(true, "Channel stopped");
    } else if (m_pIO) {
        m_pIO->StopIOHandler();
    }
    m_bStopping = true;
    m_Queue.RequestStop();
    EndWhenShutdownDone();
}

void CChannelTaskActive::OnQueueIdle()
{
    if (m_bStopping)
        EndWhenShutdownDone();
}

void CChannelTaskActive::EndWhenShutdownDone()
{
    if (m_Queue.GetCurrentTransaction() == nullptr && m_Queue.GetWaitingCount() == 0)
        EndThread();
}

void CChannelTaskActive::OnChannelTaskExit()
{
    // The tags on this task hear that it ends, the channel's children first.
    if (CBaseTagChannel* channel = GetChannel()) {
        channel->ForEachChild([&](CBaseTag* child) {
            if (child->GetTask() == &GetTask())
                child->OnTagTaskExit();
        });
        channel->OnTagTaskExit();
    }
    // Whatever is left fails with code 1; the link closes on this thread.
    m_Queue.RequestStop();
    m_Queue.FailOustandingTransactions(TagCompletionNotRunning, "Channel stopped");
    if (m_pIO)
        m_pIO->StopIOHandler();
    m_Queue.ProcessConnectionLost("Channel stopped");
    SetChannelState(ChannelStateStopped, ChannelQualityWaiting, "Stopped");
}

bool CChannelTaskActive::IsIOHandlerConnected()
{
    return m_pIO && m_pIO->IsIOHandlerConnected();
}

bool CChannelTaskActive::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    ArmInactivityTimer();
    return m_pIO && m_pIO->SendTransactionRequest(frame, hints);
}

void CChannelTaskActive::CancelSendRequest()
{
    if (m_pIO)
        m_pIO->CancelSendRequest();
}

void CChannelTaskActive::ResetProtocolHandler()
{
    if (m_pIO)
        m_pIO->ResetProtocolHandler();
}

void CChannelTaskActive::FailOverConnection(char const* reason)
{
    FailOverIOHandlerConnection(ChannelStateFailed, reason != nullptr ? reason : "");
}

int CChannelTaskActive::GetActionOnTransactionTimeout()
{
    return m_pIO ? m_pIO->GetActionOnTransactionTimeout() : 0;
}

void CChannelTaskActive::OnTransactionWaitingForConnection()
{
    if (!m_pIO || m_bStopping)
        return;
    m_pIO->OnTransactionWaitingForConnection();
    // A kept link that is down and not connecting comes back only after the
    // reconnect delay: what waits for it fails now.
    if (m_pIO->ReconnectsAutomatically() && !m_pIO->IsConnecting() && !m_pIO->IsLinkOpen() &&
        GetChannelState() != ChannelStateOnline)
        m_Queue.FailOustandingTransactions(TagCompletionCommunicationFailure,
                                           "Channel not connected: " + GetChannelStateText());
}

void CChannelTaskActive::OnTransactionFinished(CChannelTrans const& transaction)
{
    if (transaction.IsSuccess() && IsIOHandlerConnected()) {
        TagIdentification const& tag = transaction.GetTagIdentification();
        m_OpenSessions.insert({tag.m_TagId, tag.m_Instance});
    }
}

bool CChannelTaskActive::IsLogicalConnectionOpen(TagIdentification const& tag) const
{
    return m_pIO && m_pIO->IsIOHandlerConnected() && m_OpenSessions.count({tag.m_TagId, tag.m_Instance}) != 0;
}

void CChannelTaskActive::FailOverIOHandlerConnection(int newState, std::string const& text)
{
    PrintLog(DriverLogChannelEvents, "Fail-over channel. Reason: %s", text.c_str());
    if (m_pIO && (m_pIO->IsLinkOpen() || m_pIO->IsConnecting()))
        m_pIO->FailOverConnection(text.c_str());
    // FailOverConnection reports the link down (OnIODisconnected) with
    // state 3; a refusal shows its own state.
    SetChannelState(newState, ChannelQualityCommFailure, text);
}

void CChannelTaskActive::RestartConnection()
{
    if (!m_pIO)
        return;
    if (m_pIO->IsLinkOpen() || m_pIO->IsConnecting())
        m_pIO->StopIOHandler();
    m_pIO->ProcessIOConnectNow();
}

bool CChannelTaskActive::StartTLSMode(OpenSSLContext* context)
{
    return m_pIO && m_pIO->StartTLS(context);
}

void CChannelTaskActive::AddChannelShutdownTransactions(bool flag, std::string const& reason)
{
    if (!m_pIO)
        return;
    TagIdentification const tag =
        GetChannel() != nullptr ? GetChannel()->GetIdentification() : TagIdentification{};
    m_pIO->AddChannelShutdownTransactions(tag, flag, reason);
}

void CChannelTaskActive::ConnectNow()
{
    GetTask().RunOnTaskOrInline([this] {
        if (m_pIO)
            m_pIO->ProcessIOConnectNow();
    });
}

void CChannelTaskActive::SetInactivityTimeoutMS(int64_t milliseconds)
{
    m_InactivityTimeout = milliseconds < 0 ? 0 : milliseconds;
}

void CChannelTaskActive::RestartLogicalConnectionTimeout()
{
    ArmInactivityTimer();
}

void CChannelTaskActive::ArmInactivityTimer()
{
    CDriverTask& task = GetTask();
    if (m_InactivityTimer != 0) {
        task.CancelScheduled(m_InactivityTimer);
        m_InactivityTimer = 0;
    }
    if (m_InactivityTimeout <= 0 || !m_pIO || m_pIO->ReconnectsAutomatically())
        return;
    std::weak_ptr<CChannelTaskActive*> alive = m_pAlive;
    CZVTimestamp const due(task.GetClock().MonotonicNow().GetValue() +
                           m_InactivityTimeout * CZVTimeInterval::Millisecond);
    m_InactivityTimer = task.ScheduleAt(due, [alive] {
        auto self = alive.lock();
        if (!self)
            return;
        CChannelTaskActive& task = **self;
        task.m_InactivityTimer = 0;
        // Busy: the link stays while transactions run or wait.
        if (task.m_Queue.GetCurrentTransaction() != nullptr || task.m_Queue.GetWaitingCount() != 0) {
            task.ArmInactivityTimer();
            return;
        }
        if (task.m_pIO && task.m_pIO->IsIOHandlerConnected()) {
            task.PrintLog(DriverLogChannelEvents, "Inactivity time-out: closing the connection");
            task.m_pIO->StopIOHandler();
            task.SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Idle");
        }
    });
}

void CChannelTaskActive::OnIOConnected()
{
    m_OpenSessions.clear();
    CBaseTagChannel* connected = GetChannel();
    if (connected == nullptr || connected->IsOnlineWhenLinkIsUp())
        SetChannelStateOnline();
    else
        SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Connected");
    ArmInactivityTimer();
    if (CBaseTagChannel* channel = GetChannel())
        channel->OnChannelConnected();
    m_Queue.ScheduleNextTransaction();
}

void CChannelTaskActive::OnIODisconnected(std::string const& text)
{
    bool const wasOnline = GetChannelState() == ChannelStateOnline;
    m_OpenSessions.clear();
    if (!m_bStopping)
        SetChannelState(ChannelStateFailed, ChannelQualityCommFailure, text);
    m_Queue.ProcessConnectionLost(text);
    if (wasOnline) {
        if (CBaseTagChannel* channel = GetChannel())
            channel->OnChannelDisconnected();
    } else if (CBaseTagChannel* channel = GetChannel()) {
        channel->OnChannelTimeoutWhenFailed();
    }
    // Transactions that wait for a link that does not come back by itself
    // stay (the next one connects); those of a lost permanent link fail.
    // (A link that failed to open fails what waits for it either way.)
    if (!wasOnline || (m_pIO && m_pIO->ReconnectsAutomatically()))
        m_Queue.FailOustandingTransactions(TagCompletionCommunicationFailure, text);
    else
        m_Queue.ScheduleNextTransaction();
}

void CChannelTaskActive::OnIOReceived(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    if (!hints.IsUnsolicited() && m_Queue.ProcessSolicitedReply(hints, frame))
        return;
    if (CBaseTagChannel* channel = GetChannel())
        channel->ProcessUnsolicitedReply(hints, frame);
}

void CChannelTaskActive::ProcessRoutedData(uint8_t const* data, unsigned int size)
{
    std::vector<unsigned char> bytes(data, data + size);
    std::weak_ptr<CChannelTaskActive*> alive = m_pAlive;
    GetTask().RunOnTaskOrInline([alive, bytes] {
        if (auto self = alive.lock())
            if ((*self)->m_pIO != nullptr)
                if (CommProtocol* protocol = (*self)->m_pIO->GetCommProtocol())
                    protocol->IOReceiveData(0, nullptr, static_cast<unsigned int>(bytes.size()), bytes.data());
    });
}

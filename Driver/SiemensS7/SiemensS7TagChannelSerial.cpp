/*
 * Runs the serial S7 channels: PPI goes straight from an open port to its PLCs, while MPI first
 * takes its adapter through a chain of commands. In the MPI chain OnChannelConnected queues the
 * first command, and OnTransactionComplete recognizes each finished command by its type and either
 * queues the next one or ends in ConnectS7PLCs. A failed command goes to MPIFailOver, which resets
 * the link and sets a timer that leads back to StartAdapterHandshake. The timer number, its task
 * and the adapter version are the state these steps share. The virtual helpers between the chain
 * and the channel task tolerate a channel without a task.
 */
#include "SiemensS7TagChannelSerial.h"

#include "ChannelTaskActive.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "SiemensS7IOSerial.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransMPI.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

// --- serial base --------------------------------------------------------------------------

SiemensS7TagChannelSerial::SiemensS7TagChannelSerial(TagCreationContext& context, uint8_t protocol)
    : SiemensS7TagChannel(context, protocol)
{}

bool SiemensS7TagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_Port, request);
    return SiemensS7TagChannel::GetPropertyEnum(request);
}

// --- PPI ----------------------------------------------------------------------------------

SiemensS7TagChannelSerialPPI::SiemensS7TagChannelSerialPPI(TagCreationContext& context)
    : SiemensS7TagChannelSerial(context, PDUProtocolParameters::ProtocolPPI)
{}

CBaseTag* SiemensS7TagChannelSerialPPI::Create(TagCreationContext& context)
{
    return new SiemensS7TagChannelSerialPPI(context);
}

MetadataTagType const& SiemensS7TagChannelSerialPPI::GetMetadataTagType() const
{
    return MetadataSiemensS7ChannelSerialPPI();
}

void SiemensS7TagChannelSerialPPI::ChangeConfiguration(TagConfigChangeReason reason,
                                                       TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    // A running channel keeps its port until it starts again.
    CChannelTaskActive* task = GetActiveChannelTask();
    // Leaving before the fields are read keeps m_HostAddress and m_Port in step with the IO
    // handler in use; a running channel goes on with the old address as well as the old port.
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataSiemensS7ChannelSerialPPI());
    m_HostAddress = fields.Uint8("HostAddress");
    m_Port = fields.Text("Port");
    SetIOHandler(new SiemensS7IOSerialPPI(task, m_Port, fields.Text("Mode")), m_Port);
}

void SiemensS7TagChannelSerialPPI::OnChannelConnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    SiemensS7TagChannelSerial::OnChannelConnected();
    // PPI has no adapter to bring up, so the PLCs are asked as soon as the port is open. The lock
    // keeps the child list unchanged during the walk.
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    for (CBaseTag* child : GetChildren())
        if (auto* plc = dynamic_cast<SiemensS7TagPLCSerial*>(child))
            plc->CheckCommunicationNow();
}

// --- MPI ----------------------------------------------------------------------------------

SiemensS7TagChannelSerialMPI::SiemensS7TagChannelSerialMPI(TagCreationContext& context)
    : SiemensS7TagChannelSerial(context, PDUProtocolParameters::ProtocolMPIAppLayer)
{}

SiemensS7TagChannelSerialMPI::~SiemensS7TagChannelSerialMPI()
{
    // The scheduled restart holds a pointer to this channel, so it must not be left to fire after
    // the channel is destroyed.
    CancelFailOverTimer();
}

CBaseTag* SiemensS7TagChannelSerialMPI::Create(TagCreationContext& context)
{
    return new SiemensS7TagChannelSerialMPI(context);
}

MetadataTagType const& SiemensS7TagChannelSerialMPI::GetMetadataTagType() const
{
    return MetadataSiemensS7ChannelSerialMPI();
}

void SiemensS7TagChannelSerialMPI::ChangeConfiguration(TagConfigChangeReason reason,
                                                       TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    // Unlike the PPI channel, a channel without a task still stores its settings here and only
    // skips the IO handler below. With a running task none of the settings change, so a handshake
    // repeated after a fail-over uses the values the channel started with.
    if (task != nullptr && IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataSiemensS7ChannelSerialMPI());
    m_AdapterType = fields.Uint8("AdapterType");
    m_HostAddress = fields.Uint8("HostAddress");
    m_BusSpeed = fields.Uint8("BusSpeed");
    m_HighestAddress = fields.Uint8("HighestAddress");
    m_bSingleMaster = fields.Bool("SingleMaster");
    m_Port = fields.Text("Port");
    if (task == nullptr)
        return;
    auto* io = new SiemensS7IOSerialStep7(task, m_Port, fields.Text("Mode"));
    io->SetOnConnectNow([this] {
        // The link is up: a channel waiting out its fail-over starts now.
        if (m_FailOverTimer != 0) {
            CancelFailOverTimer();
            OnChannelTimeoutWhenFailed();
        }
    });
    SetIOHandler(io, m_Port);
}

void SiemensS7TagChannelSerialMPI::AddMPIChannelTransaction(CChannelTrans* transaction, int priority)
{
    AddTransactionToChannelTaskTransactionQueue(transaction, priority);
}

void SiemensS7TagChannelSerialMPI::SetMPIChannelState(int state, uint16_t quality, std::string const& text)
{
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->SetStateAndQuality(state, quality, text);
}

void SiemensS7TagChannelSerialMPI::AbortMPIChannelTransactions(std::string const& text)
{
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->GetTransactionQueue().FailOustandingTransactions(TagCompletionCommunicationFailure, text);
}

CDriverTask* SiemensS7TagChannelSerialMPI::GetMPITimerTask()
{
    CChannelTaskActive* task = GetActiveChannelTask();
    return task != nullptr ? &task->GetTask() : nullptr;
}

// Null when there is no task, no IO handler or a handler of another type, so callers test the
// result before using it.
SiemensS7IOSerialStep7* SiemensS7TagChannelSerialMPI::GetStep7IO()
{
    CChannelTaskActive* task = GetActiveChannelTask();
    return task != nullptr ? dynamic_cast<SiemensS7IOSerialStep7*>(task->GetIOHandler()) : nullptr;
}

TransactionHost& SiemensS7TagChannelSerialMPI::GetMPITransactionHost()
{
    return GetCollection();
}

void SiemensS7TagChannelSerialMPI::SetMPIStep7Transport(bool on)
{
    if (SiemensS7IOSerialStep7* io = GetStep7IO())
        io->SetStep7Transport(on);
}

// The timer is cancelled on the task it was scheduled on, which is why that task is remembered
// with the number. A timer number of 0 means nothing is pending, so a repeated call is harmless.
void SiemensS7TagChannelSerialMPI::CancelFailOverTimer()
{
    if (m_FailOverTimer != 0 && m_pFailOverTimerTask != nullptr)
        m_pFailOverTimerTask->CancelScheduled(m_FailOverTimer);
    m_FailOverTimer = 0;
    m_pFailOverTimerTask = nullptr;
}

void SiemensS7TagChannelSerialMPI::OnChannelConnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    SiemensS7TagChannelSerial::OnChannelConnected();
    StartAdapterHandshake();
}

void SiemensS7TagChannelSerialMPI::OnChannelTimeoutWhenFailed()
{
    StartAdapterHandshake();
}

// The pending restart is dropped first, so that a handshake started early is not followed by a
// second one from the timer. A PC adapter goes straight to the configure command; the other types
// begin with a reset, and OnTransactionComplete chooses what follows it.
void SiemensS7TagChannelSerialMPI::StartAdapterHandshake()
{
    CancelFailOverTimer();
    TagIdentification const& tag = GetIdentification();
    TransactionHost& host = GetMPITransactionHost();
    if (m_AdapterType == AdapterPC) {
        SetMPIChannelState(StateHandshake, QualityHandshake, "Configure Adapter");
        AddMPIChannelTransaction(new SiemensS7TransMPIConfigureAdapter(host, tag, m_HighestAddress, m_BusSpeed,
                                                                       m_HostAddress, m_bSingleMaster),
                                 HandshakePriority);
        return;
    }
    SetMPIChannelState(StateHandshake, QualityHandshake, "Reset Adapter");
    AddMPIChannelTransaction(new SiemensS7TransMPIResetAdapter(host, tag, m_AdapterType == AdapterTS),
                             HandshakePriority);
}

// Only ever switches the Step 7 transport on; MPIFailOver is what switches it off again. An HMI
// adapter is left out whatever version it reports.
void SiemensS7TagChannelSerialMPI::SwitchTransportForVersion()
{
    if (m_Version.SupportsStep7Transport() && m_AdapterType != AdapterHMI)
        SetMPIStep7Transport(true);
}

// A rejected command already has a complete text, so it is used alone; other failures get the name
// of the command in front. The error text is passed as an argument and not as the format, because
// a percent sign in it would otherwise be read as a conversion.
void SiemensS7TagChannelSerialMPI::OnAdapterCommandFailed(char const* command, CChannelTrans const& transaction)
{
    if (transaction.GetCompletionCode() == SiemensS7TransMPIAdapterCommand::CompletionRejected)
        MPIFailOver("%s", transaction.GetErrorText().c_str());
    else
        MPIFailOver("MPI Adapter %s command failed. %s", command, transaction.GetErrorText().c_str());
}

// Advances the handshake by one step for each finished adapter command. HMI goes from reset to
// configure, TS from reset to setup, and PC has configure as its only step. A failed step returns
// at once, so nothing more is queued until the fail-over restarts the chain. Transactions of other
// types go to the base class.
void SiemensS7TagChannelSerialMPI::OnTransactionComplete(CChannelTrans* transaction)
{
    TransactionHost& host = transaction->GetTransactionHost();
    TagIdentification const& tag = GetIdentification();
    if (auto* reset = dynamic_cast<SiemensS7TransMPIResetAdapter*>(transaction)) {
        if (!reset->IsSuccess()) {
            OnAdapterCommandFailed("Reset", *reset);
            return;
        }
        // The version is stored first because SwitchTransportForVersion reads it. The switch in
        // turn comes before the next command is queued, so that command already uses the chosen
        // transport.
        m_Version = reset->GetVersion();
        SwitchTransportForVersion();
        if (m_AdapterType == AdapterTS)
            AddMPIChannelTransaction(new SiemensS7TransMPISetupTSAdapter(host, tag), HandshakePriority);
        else
            AddMPIChannelTransaction(new SiemensS7TransMPIConfigureAdapter(host, tag, m_HighestAddress, m_BusSpeed,
                                                                           m_HostAddress, m_bSingleMaster),
                                     HandshakePriority);
        return;
    }
    if (auto* configure = dynamic_cast<SiemensS7TransMPIConfigureAdapter*>(transaction)) {
        if (!configure->IsSuccess()) {
            OnAdapterCommandFailed("Configure", *configure);
            return;
        }
        // For a PC adapter, which is not reset, this is the first version known in the handshake,
        // so the transport can be chosen only now, before the PLCs connect.
        m_Version = configure->GetVersion();
        SwitchTransportForVersion();
        ConnectS7PLCs();
        return;
    }
    // The setup command supplies no version here; a TS adapter keeps the version and transport
    // settled after its reset.
    if (auto* setup = dynamic_cast<SiemensS7TransMPISetupTSAdapter*>(transaction)) {
        if (!setup->IsSuccess()) {
            OnAdapterCommandFailed("Setup", *setup);
            return;
        }
        ConnectS7PLCs();
        return;
    }
    SiemensS7TagChannelSerial::OnTransactionComplete(transaction);
}

// The IO handler is marked as connected and the channel set on line before the PLCs queue their
// connect transactions, so these start on a channel that is already up.
void SiemensS7TagChannelSerialMPI::ConnectS7PLCs()
{
    PrintLog(DriverLogChannelEvents, "Connect PLCs...");
    if (SiemensS7IOSerialStep7* io = GetStep7IO())
        io->SetConnectedToMPIAdapter(true);
    else
        PrintLog(DriverLogChannelEvents, "Now connected to the MPI Adapter");
    SetMPIChannelState(StateOnline, QualityOnline, "Online");
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    for (CBaseTag* child : GetChildren())
        if (auto* plc = dynamic_cast<SiemensS7TagPLCSerial*>(child))
            plc->StartMPIConnectPLCTransaction(nullptr);
}

// Undoes what the handshake built up, then schedules a new one. PLCs go off line first, then
// waiting transactions fail with the same reason, then the link returns to its starting condition.
// Without a timer task no restart is scheduled, and the channel stays failed until something else
// starts the handshake.
void SiemensS7TagChannelSerialMPI::MPIFailOver(char const* format, ...)
{
    // Holds 256 characters and the terminator; vsnprintf cuts a longer reason short and still
    // terminates it.
    char reason[257];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    PrintLog(DriverLogChannelEvents, "Fail-over channel.  Reason: %s", reason);
    {
        // The inner block releases this lock before the transactions are aborted and the link is
        // reset.
        std::lock_guard<std::recursive_mutex> lock(GetChildLock());
        for (CBaseTag* child : GetChildren())
            if (auto* plc = dynamic_cast<SiemensS7TagPLCSerial*>(child)) {
                plc->SetDeviceStateOffline();
                plc->DeviceNowOffline();
            }
    }
    AbortMPIChannelTransactions(reason);
    // The next handshake has to begin in 3964R again, since the transport is chosen anew from the
    // version the adapter then reports.
    SetMPIStep7Transport(false);
    if (SiemensS7IOSerialStep7* io = GetStep7IO()) {
        io->Reset3964RState();
        io->SetConnectedToMPIAdapter(false);
    }
    SetMPIChannelState(StateFailOver, QualityFailOver, reason);
    // A second failure during the wait replaces the pending restart, so there is one timer at most
    // and the full wait begins again.
    CancelFailOverTimer();
    if (CDriverTask* task = GetMPITimerTask()) {
        // Based on the monotonic clock, so setting the system time does not shorten or stretch the
        // wait: a failure at 100 s restarts at 115 s.
        CZVTimestamp const when(task->GetClock().MonotonicNow().GetValue() + FailOverWaitSeconds * CZVTimeInterval::Second);
        m_pFailOverTimerTask = task;
        m_FailOverTimer = task->ScheduleAt(when, [this] {
            // This timer has already fired, so its number is cleared before the restart; otherwise
            // CancelFailOverTimer, called from StartAdapterHandshake, would try to cancel a number
            // that is no longer pending.
            m_FailOverTimer = 0;
            m_pFailOverTimerTask = nullptr;
            OnChannelTimeoutWhenFailed();
        });
    }
}

void SiemensS7TagChannelSerialMPI::ProcessUnsolicitedReply(MessageHintsReceive const&, IORxFrame const& frame)
{
    SiemensS7MPIUnsolicitedFrame fields;
    // Read must succeed before the other fields are used, so a frame it cannot take apart is
    // dropped here too.
    if (!fields.Read(frame) || !fields.IsDisconnect())
        return;
    PrintLog(DriverLogChannelDetail, "PLC SourceConnection %02Xh, DestinationConnection %02Xh now disconnected",
             fields.m_SourceConnection, fields.m_DestinationConnection);
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    for (CBaseTag* child : GetChildren()) {
        auto* plc = dynamic_cast<SiemensS7TagPLCSerial*>(child);
        // Both connection numbers have to match, as one alone could belong to another PLC. With
        // PLCs at destination 14h, source 03h and destination 14h, source 04h, a notice for 14h
        // and 04h reaches only the second. The walk ends at the first match, and a notice that
        // fits no PLC has no effect beyond the log line.
        if (plc != nullptr && plc->GetMPIDestinationConnection() == fields.m_DestinationConnection &&
            plc->GetMPISourceConnection() == fields.m_SourceConnection) {
            plc->OnMPIDisconnect();
            return;
        }
    }
}

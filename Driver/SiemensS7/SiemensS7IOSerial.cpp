/*
 * Runs the serial port for S7 channels, either through an MPI adapter or by PPI. For the adapter,
 * one protocol object stands in front of two links and passes sends, received bytes and time-outs
 * to the active one, chosen by a single flag. A channel starts on 3964R, can be switched to the S7
 * ABM link while running, and falls back to 3964R when the port closes. A second flag remembers
 * whether the adapter is connected, so that shutdown can first queue a disconnect. The PPI variant
 * installs one link and sets a pause between transactions.
 */
#include "SiemensS7IOSerial.h"

#include "ChannelTaskActive.h"
#include "ChannelTrans.h"
#include "CommProtocol3964R.h"
#include "CommProtocolProfibusMaster.h"
#include "DriverInstanceCollection.h"
#include "CommProtocolS7ABM.h"
#include "MessageDecoder3964R.h"
#include "SiemensS7MPI.h"
#include "SiemensS7TransMPI.h"

namespace {

// The links' ids differ from each other and from the 0 that the enclosing protocol object uses.
constexpr int S7Link3964RId = 1;
constexpr int S7LinkS7ABMId = 2;
constexpr unsigned int S7Link3964RTimeoutMs = 1500;
constexpr unsigned char S7Link3964RBuildUpAttempts = 4;

} // namespace

// --- the two adapter links ----------------------------------------------------------------

SiemensS7Step7Links::SiemensS7Step7Links(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& port)
    : CommProtocol(io, handler, 0, port, false),
      m_p3964R(new CommProtocol3964R(io, handler, S7Link3964RId, port, new CMessageDecoder3964R(), Priority3964RLow,
                                     S7Link3964RTimeoutMs, S7Link3964RBuildUpAttempts, false)),
      m_pS7ABM(new CommProtocolS7ABM(io, handler, S7LinkS7ABMId, port, false))
{
    // Each link gets its own filter, because a disconnect notice can arrive whichever transport is
    // active and must not be taken for the reply to a pending request.
    m_p3964R->SetRxMessageFilter(new SiemensS7MPIUnsolicitedMessageFilter());
    m_pS7ABM->SetRxMessageFilter(new SiemensS7MPIUnsolicitedMessageFilter());
}

SiemensS7Step7Links::~SiemensS7Step7Links()
{
    delete m_p3964R;
    delete m_pS7ABM;
}

// Evaluated on every call, so a switch takes effect with the next byte, message or time-out. The
// casts give both branches the common base type that the conditional needs.
CommProtocol& SiemensS7Step7Links::Active()
{
    return m_bStep7 ? static_cast<CommProtocol&>(*m_pS7ABM) : static_cast<CommProtocol&>(*m_p3964R);
}

void SiemensS7Step7Links::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    Active().SendDataMessage(frame, hints);
}

bool SiemensS7Step7Links::IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                                        unsigned char const* bytes)
{
    return Active().IOReceiveData(addressLength, address, count, bytes);
}

void SiemensS7Step7Links::IOSendDataComplete()
{
    Active().IOSendDataComplete();
}

void SiemensS7Step7Links::IOLinkFailed()
{
    // Goes to both links rather than to the active one: a failed port invalidates the state of
    // either, and the idle link may be switched to later.
    m_p3964R->IOLinkFailed();
    m_pS7ABM->IOLinkFailed();
}

void SiemensS7Step7Links::ProcessCommProtocolTimeout()
{
    Active().ProcessCommProtocolTimeout();
}

// --- MPI adapter I/O ----------------------------------------------------------------------

SiemensS7IOSerialStep7::SiemensS7IOSerialStep7(CChannelTaskActive* task, std::string const& port,
                                               std::string const& mode)
    : ChannelIOSerial(task, port, mode), m_pLinks(new SiemensS7Step7Links(this, this, port))
{
    SetCommProtocol(m_pLinks);
}

void SiemensS7IOSerialStep7::Log(char const* text)
{
    if (CChannelTaskActive* task = GetChannelTask())
        task->PrintLog(DriverLogChannelEvents, "%s", text);
}

void SiemensS7IOSerialStep7::SetStep7Transport(bool on)
{
    // Without this check a repeated request would reset an S7 ABM link that is already running.
    if (on == m_pLinks->IsStep7Active())
        return;
    // Clears the S7 ABM state in both directions: before a start, so that it begins afresh, and on
    // leaving, so that nothing stays half done.
    m_pLinks->GetS7ABM().IOLinkFailed();
    if (on) {
        Log("Switch to Step 7 transport");
        // Must come before the start, since Active() routes by this flag; otherwise the answer to
        // the first start frame could go to the 3964R link.
        m_pLinks->SetStep7Active(true);
        m_pLinks->GetS7ABM().StartS7ABM();
    } else {
        Log("Switch to 3964R transport");
        m_pLinks->SetStep7Active(false);
    }
}

void SiemensS7IOSerialStep7::SetConnectedToMPIAdapter(bool connected)
{
    // Logs only the change from not connected to connected, so repeated confirmations stay quiet.
    if (connected && !m_bConnectedToAdapter)
        Log("Now connected to the MPI Adapter");
    m_bConnectedToAdapter = connected;
}

void SiemensS7IOSerialStep7::Reset3964RState()
{
    m_pLinks->Get3964R().IOLinkFailed();
}

int SiemensS7IOSerialStep7::GetActionOnTransactionTimeout()
{
    // A reply time-out asks for a fail-over only on the Step 7 transport; on 3964R it asks for no
    // action.
    return m_pLinks->IsStep7Active() ? TimeoutActionFailOver : TimeoutActionNone;
}

void SiemensS7IOSerialStep7::ProcessIOConnectNow()
{
    Log("Process request to connect immediately...");
    // An open link needs no connect, so only the callback runs, if one was set. A connect in
    // progress is left alone, and the base class is asked only when neither applies.
    if (IsLinkOpen()) {
        if (m_OnConnectNow)
            m_OnConnectNow();
        return;
    }
    if (IsConnecting()) {
        Log("...connection already in progress");
        return;
    }
    ChannelIOSerial::ProcessIOConnectNow();
}

void SiemensS7IOSerialStep7::StopIOHandler()
{
    // A connected S7 ABM link is ended by its own stop procedure, and the base stop is not run in
    // this call. In other states the base class stops at once.
    if (m_pLinks->IsStep7Active() && m_pLinks->GetS7ABM().IsConnected()) {
        Log("Stop S7 ABM handler");
        m_pLinks->GetS7ABM().StopS7ABM();
        return;
    }
    ChannelIOSerial::StopIOHandler();
}

void SiemensS7IOSerialStep7::AddChannelShutdownTransactions(TagIdentification const& tag, bool flag,
                                                            std::string const& reason)
{
    CChannelTaskActive* task = GetChannelTask();
    // The disconnect is queued before the base class adds its own shutdown transactions. Without a
    // known adapter connection there is nothing to disconnect, and only the base part runs.
    if (m_bConnectedToAdapter && task != nullptr) {
        Log("Connected to the adapter.");
        Log("Schedule a disconnect adapter transaction...");
        task->AddTransaction(new SiemensS7TransMPIDisconnectAdapter(task->GetCollection(), tag),
                             ChannelTransactionQueue::ShutdownPriority);
    }
    ChannelIOSerial::AddChannelShutdownTransactions(tag, flag, reason);
}

void SiemensS7IOSerialStep7::OnPortOpen()
{
    ChannelIOSerial::OnPortOpen();
    m_pLinks->GetS7ABM().IOLinkFailed();
}

void SiemensS7IOSerialStep7::OnPortClosed()
{
    ChannelIOSerial::OnPortClosed();
    Log("Step7: Port closed, reset back to starting state");
    // The next opening therefore starts on 3964R again. The adapter flag is cleared too, or a
    // later shutdown would queue a disconnect for a connection that went with the port.
    m_pLinks->SetStep7Active(false);
    m_pLinks->GetS7ABM().IOLinkFailed();
    m_bConnectedToAdapter = false;
}

// --- PPI I/O ------------------------------------------------------------------------------

SiemensS7IOSerialPPI::SiemensS7IOSerialPPI(CChannelTaskActive* task, std::string const& port,
                                           std::string const& mode)
    : ChannelIOSerial(task, port, mode)
{
    SetCommProtocol(new CommProtocolProfibusMaster(this, this, port, false));
}

void SiemensS7IOSerialPPI::OnPortOpen()
{
    ChannelIOSerial::OnPortOpen();
    // The delay belongs to the task's transaction queue, so it is set only when a task exists, and
    // again at each opening.
    if (CChannelTaskActive* task = GetChannelTask())
        task->GetTransactionQueue().SetInterTransactionDelay(InterTransactionDelayMS);
}

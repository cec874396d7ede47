/*
 * Carries a channel's bytes between its protocol and a port, and keeps the link alive. Connect
 * opens the link at once or polls it through the task; AttachPort then wires the port, its relay
 * and a read watch together. Received bytes pass the relay, a filter and, if in use, TLS before
 * they reach the protocol; outgoing frames take the way back. LinkFailed tears all this down and
 * schedules the next attempt. Deferred callbacks hold a weak reference to m_pAlive, and several
 * also compare m_LinkNumber, so that work queued for a closed link or a destroyed object does
 * nothing.
 */
#include "ChannelIO.h"

#include "BaseTagChannel.h"
#include "ChannelTaskActive.h"
#include "ChannelTrans.h"
#include "CommProtocol.h"
#include "CommProtocolClock.h"
#include "DeviceError.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "FdPort.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "OpenSSLContext.h"
#include "PortTaskRelay.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

// TLS over the link, through memory buffers: what the port brings is
// decrypted before the protocol sees it, and what the protocol sends is
// encrypted on its way to the port.
class ChannelIO::TLSSession {
public:
    // Takes over ssl, which the destructor frees. The session acts as the client, so the first
    // Advance produces the opening handshake message without waiting for input.
    TLSSession(ChannelIO& io, SSL* ssl) : m_IO(io), m_pSSL(ssl)
    {
        m_pIn = BIO_new(BIO_s_mem());
        m_pOut = BIO_new(BIO_s_mem());
        // From here the SSL owns both buffers and SSL_free releases them with it; freeing m_pIn or
        // m_pOut separately would free them twice.
        SSL_set_bio(m_pSSL, m_pIn, m_pOut);
        SSL_set_connect_state(m_pSSL);
    }
    ~TLSSession() { SSL_free(m_pSSL); }

    // Runs the handshake as far as it goes; false with the reason on failure.
    bool Advance(std::string& error)
    {
        // Called again for each chunk received. Once the handshake is done this block is skipped,
        // and the rest does nothing while m_Pending is empty.
        if (!m_bEstablished) {
            int const result = SSL_do_handshake(m_pSSL);
            // Flushed whatever the result, because a failed handshake may also have left an alert
            // for the peer, and the caller closes the link on failure.
            FlushOut();
            if (result == 1) {
                m_bEstablished = true;
            } else {
                int const code = SSL_get_error(m_pSSL, result);
                // An empty memory buffer makes OpenSSL ask for more input. That is the normal
                // state between two flights of the handshake, so it counts as progress and Advance
                // returns true; callers ask IsEstablished whether the handshake is over.
                if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
                    error = DescribeFailure();
                    return false;
                }
                return true;
            }
        }
        // Requests sent while the handshake ran.
        for (auto const& pending : m_Pending)
            WritePlain(pending.data(), pending.size());
        m_Pending.clear();
        return true;
    }

    // Ciphertext from the port; the plain bytes it holds go to plain.
    bool Receive(std::vector<unsigned char> const& bytes, std::vector<unsigned char>& plain, std::string& error)
    {
        // The chunk may end in the middle of a TLS record. The memory buffer keeps the partial
        // record until a later call brings the rest.
        BIO_write(m_pIn, bytes.data(), static_cast<int>(bytes.size()));
        if (!Advance(error))
            return false;
        if (!m_bEstablished)
            return true;
        unsigned char buffer[4096];
        // Reads until OpenSSL wants more input, since one chunk can hold several records and no
        // further event announces what stays decrypted inside the SSL. A record with 10,000 plain
        // bytes comes out as 4096, 4096 and 1808.
        for (;;) {
            int const n = SSL_read(m_pSSL, buffer, sizeof buffer);
            if (n > 0) {
                plain.insert(plain.end(), buffer, buffer + n);
                continue;
            }
            int const code = SSL_get_error(m_pSSL, n);
            FlushOut();
            if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
                return true;
            // plain may already hold bytes from earlier rounds of the loop when this returns
            // false; OnRelayReceive delivers them before it closes the link.
            error = code == SSL_ERROR_ZERO_RETURN ? "TLS closed by the peer" : DescribeFailure();
            return false;
        }
    }

    // Before the handshake ends the bytes are copied and held, one entry per call, and Advance
    // writes them in the same order once it succeeds. The caller's buffer need not outlive the
    // call.
    void Send(unsigned char const* bytes, size_t count)
    {
        if (!m_bEstablished) {
            m_Pending.emplace_back(bytes, bytes + count);
            return;
        }
        WritePlain(bytes, count);
    }

    bool IsEstablished() const { return m_bEstablished; }
    SSL* GetSSL() const { return m_pSSL; }

private:
    void WritePlain(unsigned char const* bytes, size_t count)
    {
        if (count > 0)
            SSL_write(m_pSSL, bytes, static_cast<int>(count));
        FlushOut();
    }
    // Moves all ciphertext OpenSSL has produced to the port. Nothing leaves by itself with memory
    // buffers, so each step that can produce output must be followed by this.
    void FlushOut()
    {
        unsigned char buffer[4096];
        int n;
        while ((n = BIO_read(m_pOut, buffer, sizeof buffer)) > 0)
            m_IO.SendToPort(0, nullptr, 0, buffer, static_cast<size_t>(n));
    }
    std::string DescribeFailure()
    {
        // A verification error is reported ahead of the error queue, because it names the actual
        // cause where the queue would give a general handshake error.
        long const verify = SSL_get_verify_result(m_pSSL);
        char text[256];
        if (verify != X509_V_OK) {
            std::snprintf(text, sizeof text, "TLS certificate verification failed: %s",
                          X509_verify_cert_error_string(verify));
        } else {
            unsigned long const code = ERR_get_error();
            char reason[200] = "handshake failed";
            if (code != 0)
                ERR_error_string_n(code, reason, sizeof reason);
            std::snprintf(text, sizeof text, "TLS failed: %s", reason);
        }
        // The error queue belongs to the thread, not to this SSL. Entries left behind could make a
        // later SSL_get_error on another session report a failure that is not its own.
        ERR_clear_error();
        return text;
    }

    // The ChannelIO owns this session through m_pTLS, so the reference outlives it.
    ChannelIO& m_IO;
    SSL* m_pSSL;
    BIO* m_pIn;
    BIO* m_pOut;
    bool m_bEstablished = false;
    std::vector<std::vector<unsigned char>> m_Pending;
};

// m_pAlive is a token: callbacks keep a weak_ptr to it and find it expired after destruction.
// Locking it keeps the token alive, not the ChannelIO itself.
ChannelIO::ChannelIO(CChannelTaskActive* task) : m_pTask(task), m_pAlive(std::make_shared<ChannelIO*>(this)) {}

ChannelIO::~ChannelIO()
{
    // Dropped first so that callbacks already posted turn into no-ops. The port is closed before
    // the TLS session and the protocol go, as its thread hands data on towards them.
    m_pAlive.reset();
    CDriverTask& task = m_pTask->GetTask();
    if (m_ProtocolTimer != 0)
        task.CancelScheduled(m_ProtocolTimer);
    if (m_ReconnectTimer != 0)
        task.CancelScheduled(m_ReconnectTimer);
    ClosePort();
    m_pTLS.reset();
    m_pProtocol.reset();
}

// Takes ownership; the protocol held before is deleted.
void ChannelIO::SetCommProtocol(CommProtocol* protocol)
{
    m_pProtocol.reset(protocol);
}

// Returns true even if the attempt fails at once; the outcome reaches the task through
// OnIOConnected or OnIODisconnected. A reconnect timer still running is harmless, as its callback
// checks the connection flags before it connects.
bool ChannelIO::ChannelIOStart(bool)
{
    m_bStopped = false;
    if (!m_bConnected && !m_bConnecting)
        Connect();
    return true;
}

void ChannelIO::StopIOHandler()
{
    // Set before LinkFailed runs, which would otherwise schedule a reconnect for the link being
    // stopped.
    m_bStopped = true;
    if (m_ReconnectTimer != 0) {
        m_pTask->GetTask().CancelScheduled(m_ReconnectTimer);
        m_ReconnectTimer = 0;
    }
    if (m_bConnecting) {
        // Cleared so that a poll already posted by PollPendingLink returns without touching the
        // abandoned link.
        m_bConnecting = false;
        AbandonPendingLink();
    }
    if (m_bConnected)
        LinkFailed("Stopped");
}

// Skips the rest of the reconnect delay and also lifts an earlier stop. With a link open or being
// opened it starts no second one.
void ChannelIO::ProcessIOConnectNow()
{
    m_bStopped = false;
    if (m_ReconnectTimer != 0) {
        m_pTask->GetTask().CancelScheduled(m_ReconnectTimer);
        m_ReconnectTimer = 0;
    }
    if (!m_bConnected && !m_bConnecting)
        Connect();
}

bool ChannelIO::IsIOHandlerConnected()
{
    // With TLS the link counts as connected only after the handshake, although m_bConnected is set
    // as soon as the port is open.
    return m_bConnected && (m_pTLS == nullptr || m_pTLS->IsEstablished());
}

// True means the protocol took the frame, not that it was sent. Only m_bConnected is tested, so a
// frame can be accepted during a TLS handshake; the session then holds it back.
bool ChannelIO::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    if (m_pProtocol == nullptr || !m_bConnected)
        return false;
    m_pProtocol->SendDataMessage(frame, hints);
    return true;
}

void ChannelIO::CancelSendRequest() {}

void ChannelIO::ResetProtocolHandler()
{
    if (m_pProtocol != nullptr)
        m_pProtocol->ResetInputBuffer();
}

// Unlike StopIOHandler this leaves m_bStopped alone, so LinkFailed may schedule a reconnect. A
// null reason becomes empty text because a std::string must not be built from null.
void ChannelIO::FailOverConnection(char const* reason)
{
    if (m_bConnected || m_bConnecting)
        LinkFailed(reason != nullptr ? reason : "");
}

int ChannelIO::GetActionOnTransactionTimeout()
{
    return 1;
}

void ChannelIO::OnTransactionWaitingForConnection() {}

bool ChannelIO::ReconnectsAutomatically() const
{
    return true;
}

void ChannelIO::AddChannelShutdownTransactions(TagIdentification const&, bool flag, std::string const& reason)
{
    AddStopIOHandlerTransaction(flag, reason);
}

namespace {

// Closes the link when it runs; it sends nothing.
class StopIOHandlerTransaction final : public CChannelTrans {
public:
    StopIOHandlerTransaction(TransactionHost& host, TagIdentification const& tag, CChannelTaskActive& task,
                             bool stop, std::string reason)
        : CChannelTrans(host, tag, 0), m_Task(task), m_bStop(stop), m_Reason(std::move(reason))
    {
        SetTransactionName("Stop I/O handler");
    }
    // Lets a stop take effect while the link is down or still being opened, when there may be a
    // reconnect timer or a pending attempt to end.
    bool CanExecuteWhenNotConnected() override { return true; }
    bool BeginTransaction(unsigned int) override
    {
        // The handler is looked up when the transaction runs, not when it is queued. With none
        // left there is nothing to close, and the transaction still succeeds.
        if (ChannelIO* io = m_Task.GetIOHandler()) {
            // A stop keeps the link down until it is started again and does not use m_Reason; the
            // other branch fails the connection over with that reason and leaves reconnecting
            // possible.
            if (m_bStop)
                io->StopIOHandler();
            else
                m_Task.FailOverIOHandlerConnection(ChannelStateFailed, m_Reason);
        }
        SetCompletionCodeSuccess();
        return false;
    }
    void BuildRequestFrame(unsigned int, IOTxFrameBuffer&, MessageHintsSend&) override {}
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const&, unsigned int&) override
    {
        return true;
    }

private:
    CChannelTaskActive& m_Task;
    bool m_bStop;
    std::string m_Reason;
};

} // namespace

void ChannelIO::AddStopIOHandlerTransaction(bool flag, std::string const& reason)
{
    m_pTask->AddTransaction(
        new StopIOHandlerTransaction(m_pTask->GetCollection(), TagIdentification{}, *m_pTask, flag, reason),
        ChannelTransactionQueue::ShutdownPriority);
}

// Works both right after connecting and later on an open plain link. True means the handshake has
// begun; it completes in OnRelayReceive as the peer's answers arrive. If the first step fails,
// LinkFailed has already run and m_pTLS is gone when this returns.
bool ChannelIO::StartTLS(OpenSSLContext* context)
{
    if (!m_bConnected || m_pTLS != nullptr || context == nullptr)
        return false;
    SSL* ssl = context->NewSSL();
    if (ssl == nullptr)
        return false;
    // The chain is checked against the context's trust store and the peer
    // must carry the host name connected to; either failure ends the link.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    std::string const host = GetTLSHostName();
    unsigned char address[16];
    // The form of the host decides the check: a literal address is compared with the certificate's
    // IP entries, a name with its host names. Server name indication is sent for names alone,
    // since the extension does not carry literal addresses. The 16 bytes hold an IPv6 address, the
    // larger of the two.
    bool const numeric = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
    if (numeric) {
        // A numeric address must be among the certificate's IP addresses.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        SSL_set1_host(ssl, host.c_str());
        if (!host.empty())
            SSL_set_tlsext_host_name(ssl, host.c_str());
    }
    m_pTLS = std::make_unique<TLSSession>(*this, ssl);
    std::string error;
    if (!m_pTLS->Advance(error)) {
        LinkFailed(error);
        return false;
    }
    return true;
}

// Asked by PollPendingLink after OpenLink returned Pending; this version ends the attempt at the
// first poll.
ChannelIO::LinkOpen ChannelIO::CheckPendingLink(std::string& error)
{
    error = "Connection not possible";
    return LinkOpen::Failed;
}

void ChannelIO::Connect()
{
    // Stays set while the link is pending and is what keeps the polling going; it is cleared
    // before the result is reported.
    m_bConnecting = true;
    m_pTask->SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Connecting");
    std::string error;
    switch (OpenLink(error)) {
    case LinkOpen::Opened:
        m_bConnecting = false;
        OnChannelIOConnected();
        break;
    case LinkOpen::Pending:
        m_ConnectDeadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(m_pTask->GetSettings().m_ConnectTimeoutMS);
        PollPendingLink();
        break;
    case LinkOpen::Failed:
        m_bConnecting = false;
        LinkFailed(error);
        break;
    }
}

// Makes one check per posted callback and posts itself again while the link is pending, so the
// task can do other work between checks.
void ChannelIO::PollPendingLink()
{
    std::weak_ptr<ChannelIO*> alive = m_pAlive;
    m_pTask->GetTask().Post([alive] {
        auto io = alive.lock();
        if (!io || !(*io)->m_bConnecting)
            return;
        ChannelIO& self = **io;
        std::string error;
        switch (self.CheckPendingLink(error)) {
        case LinkOpen::Opened:
            self.m_bConnecting = false;
            self.OnChannelIOConnected();
            break;
        case LinkOpen::Pending:
            // The deadline matters only for a link still pending. With a timeout of 5000 ms, a
            // check at 5003 ms that finds the link open still connects; one that finds it pending
            // gives up.
            if (std::chrono::steady_clock::now() < self.m_ConnectDeadline) {
                self.PollPendingLink();
                break;
            }
            self.AbandonPendingLink();
            self.m_bConnecting = false;
            self.LinkFailed("Connection timed out");
            break;
        case LinkOpen::Failed:
            self.m_bConnecting = false;
            self.LinkFailed(error);
            break;
        }
    });
}

// Takes the port over. The former port is closed first, even if the new one then fails to start,
// and that also raises m_LinkNumber, so the watch below captures the new link's number.
bool ChannelIO::AttachPort(std::unique_ptr<CFdPort> port)
{
    ClosePort();
    CDriverTask& task = m_pTask->GetTask();
    PortTaskRelay::Target& target = *this;
    auto relay = std::make_unique<PortTaskRelay>(*port, *this, task, target);
    port->SetCommProtocol(relay.get());
    // A socket's input is read by the task while the port sends nothing; the
    // port's thread re-arms the task's watch once a send that paused it ends.
    uint64_t watch = 0;
    if (port->GetKind() != CFdPort::Kind::Serial) {
        std::weak_ptr<ChannelIO*> alive = m_pAlive;
        uint64_t const link = m_LinkNumber;
        watch = task.WatchReadable(port->GetDescriptor(), [alive, link] {
            if (auto io = alive.lock())
                (*io)->OnPortReadable(link);
        });
    }
    // Without a watch the port's thread reads, as on a serial line.
    if (watch != 0)
        port->SetOwnerReads([&task, watch] { task.RearmWatch(watch); });
    if (!port->Start()) {
        if (watch != 0)
            task.RemoveWatch(watch);
        return false;
    }
    m_pRelay = std::move(relay);
    m_pPort = std::move(port);
    m_ReadWatch = watch;
    // A readable socket seen before the port was set was left disarmed.
    if (watch != 0)
        task.RearmWatch(watch);
    return true;
}

void ChannelIO::OnPortReadable(uint64_t link)
{
    // The event may have been queued for a link closed since; reading then would take bytes from
    // the wrong port.
    if (link != m_LinkNumber || !m_pPort)
        return;
    // What was read reaches the protocol through the relay, behind what the
    // port's thread handed on before.
    if (m_pPort->ReadNow() == CFdPort::OwnerRead::Again)
        m_pTask->GetTask().RearmWatch(m_ReadWatch);
}

void ChannelIO::ClosePort()
{
    // Raised even when no port is open. Callbacks and loops that remembered the old number see the
    // change and stop.
    ++m_LinkNumber;
    if (m_ReadWatch != 0) {
        m_pTask->GetTask().RemoveWatch(m_ReadWatch);
        m_ReadWatch = 0;
    }
    if (m_pPort) {
        // Joins the port's thread, which takes none of the task's locks.
        m_pPort->Stop();
        m_pPort.reset();
    }
    // Released after the port, which was given a plain pointer to the relay in AttachPort.
    m_pRelay.reset();
}

void ChannelIO::OnChannelIOConnected()
{
    // Must be set before StartTLS, which refuses to run on a link that is not connected.
    m_bConnected = true;
    OnPortOpen();
    // Drops a partial frame left from the previous link, which would otherwise be joined to the
    // first bytes of this one.
    if (m_pProtocol != nullptr)
        m_pProtocol->ResetInputBuffer();
    if (OpenSSLContext* context = GetConnectTLSContext()) {
        // The task hears of the connection from OnTLSEstablished instead, so that it starts no
        // transactions before the handshake is done.
        m_bAnnounceAfterTLS = true;
        StartTLS(context);
        return;
    }
    m_pTask->OnIOConnected();
}

void ChannelIO::OnTLSEstablished()
{
    char cipher[128];
    OpenSSLContext::GetCipherName(m_pTLS->GetSSL(), cipher, sizeof cipher);
    if (CBaseTagChannel* channel = m_pTask->GetChannel())
        channel->SetEncryption(cipher);
    m_pTask->PrintLog(DriverLogChannelEvents, "TLS established: %s", cipher);
    if (m_bAnnounceAfterTLS) {
        m_bAnnounceAfterTLS = false;
        m_pTask->OnIOConnected();
        return;
    }
    // TLS was started on a link the task already knew as connected, so it is not announced again;
    // the queue is only set going.
    m_pTask->GetTransactionQueue().ScheduleNextTransaction();
}

// The common end of a link, whether it was open or never came up. The protocol and OnPortClosed
// hear of it only if it was connected; the task is told in both cases.
void ChannelIO::LinkFailed(std::string const& text)
{
    bool const wasConnected = m_bConnected;
    ClosePort();
    if (m_pTLS != nullptr)
        if (CBaseTagChannel* channel = m_pTask->GetChannel())
            channel->SetEncryption("");
    m_pTLS.reset();
    m_bConnected = false;
    m_bAnnounceAfterTLS = false;
    if (wasConnected) {
        OnPortClosed();
        if (m_pProtocol != nullptr)
            m_pProtocol->IOLinkFailed();
    }
    m_pTask->OnIODisconnected(text);
    // A timer already running is kept, so repeated failures neither add a second attempt nor push
    // the first one back.
    if (m_bStopped || m_pTask->IsStopping() || !ReconnectsAutomatically() || m_ReconnectTimer != 0)
        return;
    CDriverTask& task = m_pTask->GetTask();
    std::weak_ptr<ChannelIO*> alive = m_pAlive;
    int64_t const delay = m_pTask->GetSettings().m_ReconnectDelayMS;
    m_ReconnectTimer = task.ScheduleAt(
        CZVTimestamp(task.GetClock().MonotonicNow().GetValue() + delay * CZVTimeInterval::Millisecond), [alive] {
            // The number is cleared before Connect because a failure inside Connect comes back to
            // LinkFailed, which schedules no further attempt while m_ReconnectTimer is set.
            if (auto io = alive.lock()) {
                (*io)->m_ReconnectTimer = 0;
                if (!(*io)->m_bStopped && !(*io)->m_bConnected && !(*io)->m_bConnecting)
                    (*io)->Connect();
            }
        });
}

void ChannelIO::OnRelayReceive(std::vector<unsigned char> const& address, std::vector<unsigned char> const& received)
{
    if (m_pProtocol == nullptr)
        return;
    // A copy, because the filter may change or remove bytes and the relay's buffer is const.
    std::vector<unsigned char> bytes(received);
    FilterReceivedBytes(bytes);
    if (bytes.empty())
        return;
    if (m_pTLS == nullptr) {
        DeliverToProtocol(address, bytes);
        return;
    }
    // Compared with the state after Receive to catch the one chunk that completes the handshake.
    // That chunk can also carry application data, which is delivered after OnTLSEstablished.
    bool const wasEstablished = m_pTLS->IsEstablished();
    std::vector<unsigned char> plain;
    std::string error;
    bool const open = m_pTLS->Receive(bytes, plain, error);
    std::weak_ptr<ChannelIO*> const alive = m_pAlive;
    uint64_t const link = m_LinkNumber;
    if (!wasEstablished && m_pTLS->IsEstablished()) {
        OnTLSEstablished();
        // The announcement can lead to this object being destroyed or the link replaced. The token
        // is tested first, since m_LinkNumber may be read only while the object exists.
        if (alive.expired() || m_LinkNumber != link)
            return;
    }
    // A peer that answers and closes at once sends both in one chunk: the
    // protocol takes the answer before it hears of the closed link.
    if (!plain.empty() && !DeliverToProtocol(address, plain))
        return;
    if (!open)
        LinkFailed(error);
}

// False tells the caller to stop: the protocol is gone, the link has changed or this object was
// destroyed, and no member may be touched.
bool ChannelIO::DeliverToProtocol(std::vector<unsigned char> const& address, std::vector<unsigned char> const& bytes)
{
    std::weak_ptr<ChannelIO*> const alive = m_pAlive;
    uint64_t const link = m_LinkNumber;
    // A size of 0 means no limit. With a size of 1024, 2500 bytes arrive as 1024, 1024 and 452.
    // Empty input gives a slice of 0, but the loop then does not run.
    size_t const slice = GetReceiveBufferSize() > 0 ? GetReceiveBufferSize() : bytes.size();
    for (size_t offset = 0; offset < bytes.size(); offset += slice) {
        if (m_pProtocol == nullptr)
            return false;
        size_t const count = std::min(slice, bytes.size() - offset);
        m_pProtocol->IOReceiveData(static_cast<unsigned int>(address.size()),
                                   address.empty() ? nullptr : address.data(), static_cast<unsigned int>(count),
                                   bytes.data() + offset);
        // The protocol may have closed the link or its owner this I/O.
        if (alive.expired() || m_LinkNumber != link)
            return false;
    }
    return true;
}

void ChannelIO::OnRelaySendComplete()
{
    // Under TLS the handshake and the protocol's frames share the port; the
    // protocol's send is complete once its bytes were handed on.
    if (m_pTLS == nullptr && m_pProtocol != nullptr)
        m_pProtocol->IOSendDataComplete();
}

void ChannelIO::OnRelayLinkFailed()
{
    m_pTask->FailOverIOHandlerConnection(ChannelStateFailed, "Connection closed");
}

// Sends bytes as they are, without encryption or OnBytesSent; the TLS session uses it for its
// ciphertext. Without a port they are dropped.
void ChannelIO::SendToPort(unsigned int addressLength, void const* address, unsigned char flag,
                           unsigned char const* bytes, size_t count)
{
    if (!m_pPort)
        return;
    IOTxFrameBuffer frame;
    for (size_t i = 0; i < count; ++i)
        frame.PutUint8(bytes[i]);
    // Under TLS the port's completions are not used: the ciphertext may
    // leave from the task at once.
    if (m_pTask->GetTask().IsOnTaskThread())
        m_pPort->SendNowOrQueue(addressLength, address, flag, &frame);
    else
        m_pPort->IOSendData(addressLength, address, flag, &frame);
}

// There is one protocol timer: each call replaces the previous one, and a time of never just
// cancels it.
void ChannelIO::SetCommProtocolTimeout(CZVTimestamp const& when)
{
    CDriverTask& task = m_pTask->GetTask();
    if (m_ProtocolTimer != 0) {
        task.CancelScheduled(m_ProtocolTimer);
        m_ProtocolTimer = 0;
    }
    if (when.IsNever())
        return;
    std::weak_ptr<ChannelIO*> alive = m_pAlive;
    // The protocol's time is its clock's; the task waits the same time on
    // its own monotonic reading.
    CZVTimestamp const due = CommProtocolClock::DueOn(when, task.GetClock().MonotonicNow());
    m_ProtocolTimer = task.ScheduleAt(due, [alive] {
        // Cleared before the protocol is called, because its handler may set the next timeout;
        // clearing afterwards would lose that timer's number and leave it impossible to cancel.
        if (auto io = alive.lock()) {
            (*io)->m_ProtocolTimer = 0;
            if ((*io)->m_pProtocol != nullptr)
                (*io)->m_pProtocol->ProcessCommProtocolTimeout();
        }
    });
}

void ChannelIO::IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                           IOTxFrameBuffer const* frame)
{
    if (!m_pPort || frame == nullptr)
        return;
    if (m_pTLS != nullptr) {
        std::vector<unsigned char> bytes(frame->GetLength());
        for (unsigned int i = 0; i < bytes.size(); ++i)
            bytes[i] = frame->GetByte(i);
        m_pTLS->Send(bytes.data(), bytes.size());
        // The port's completions belong to the ciphertext; the protocol's
        // frame is done once encrypted.
        std::weak_ptr<ChannelIO*> alive = m_pAlive;
        // Posted rather than called here, so the protocol is not re-entered from inside its own
        // send.
        m_pTask->GetTask().Post([alive] {
            if (auto io = alive.lock())
                if ((*io)->m_pProtocol != nullptr)
                    (*io)->m_pProtocol->IOSendDataComplete();
        });
        return;
    }
    // OnBytesSent sees the plain frame just before it goes to the port; empty frames and those
    // sent under TLS are not shown to it.
    if (unsigned int const length = frame->GetLength()) {
        std::vector<unsigned char> bytes(length);
        for (unsigned int i = 0; i < length; ++i)
            bytes[i] = frame->GetByte(i);
        OnBytesSent(bytes.data(), bytes.size());
    }
    CDriverTask& task = m_pTask->GetTask();
    if (task.IsOnTaskThread()) {
        // An idle socket takes the frame from the task at once, without a
        // hop to the port's thread and back for the completion. The
        // completion is queued before the bytes leave, so the protocol hears
        // of it before any reply to them; it does nothing when the port took
        // the frame instead (the port reports that completion itself).
        auto sentHere = std::make_shared<bool>(false);
        std::weak_ptr<ChannelIO*> alive = m_pAlive;
        uint64_t const link = m_LinkNumber;
        // The callback cannot run before this method returns, as both use the task's thread, so
        // the flag is filled in below in time and needs no lock. The link number keeps a
        // completion from reaching the protocol on a later link.
        bool const queued = task.Post([alive, sentHere, link] {
            auto io = alive.lock();
            if (io && *sentHere && (*io)->m_LinkNumber == link && (*io)->m_pTLS == nullptr &&
                (*io)->m_pProtocol != nullptr)
                (*io)->m_pProtocol->IOSendDataComplete();
        });
        if (queued) {
            *sentHere = m_pPort->SendNowOrQueue(addressLength, address, flag, frame);
            return;
        }
    }
    // Reached from other threads, or when the task did not accept the callback. The port then
    // reports the completion through the relay to OnRelaySendComplete.
    m_pPort->IOSendData(addressLength, address, flag, frame);
}

void ChannelIO::IOSendBreak(int duration)
{
    if (m_pPort)
        m_pPort->IOSendBreak(duration);
}

void ChannelIO::ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    m_pTask->OnIOReceived(hints, frame);
}

void ChannelIO::ProcessRxKeepalive()
{
    m_pTask->GetTransactionQueue().ProcessRxKeepalive();
}

void ChannelIO::TxMessageComplete(int, unsigned int)
{
    m_pTask->GetTransactionQueue().ProcessTxComplete();
}

void ChannelIO::TxMessageFailed(int reason)
{
    m_pTask->GetTransactionQueue().ProcessTxFailed(reason);
}

// Treated like a closed port: the connection is failed over even though the port itself may still
// be open.
void ChannelIO::OnLogicalLinkDown(bool)
{
    m_pTask->FailOverIOHandlerConnection(ChannelStateFailed, "Logical link down");
}

void ChannelIO::ReportCommunicationError(CommunicationErrorType)
{
    ++m_CommunicationErrors;
}

void ChannelIO::ReportDiscardedBytes(int count)
{
    // Negative counts must be kept out: cast to uint64_t, -1 becomes the largest value and the sum
    // would wrap round to one less.
    if (count > 0)
        m_DiscardedBytes += static_cast<uint64_t>(count);
}

void ChannelIO::LogCommProtocolVA(std::string const& name, char const* format, va_list args)
{
    // Longer messages are cut to 1023 characters plus the terminator. The finished text is passed
    // on as an argument, not as a format, so percent signs in it are printed as they are.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    m_pTask->PrintLog(DriverLogProtocol, "%s: %s", name.c_str(), text);
}

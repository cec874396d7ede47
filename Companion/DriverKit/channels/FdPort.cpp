// The poll-driven port: serial lines, stream sockets and datagram sockets.
#include "FdPort.h"

#include "CommProtocol.h"
#include "CommProtocolClock.h"
#include "IOTxFrameBuffer.h"
#include "OutputLog.h"
#include "ZVDataSink.h"
#include "ZVEventPipe.h"
#include "ZVSerialPortAsync.h"
#include "ZVSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Moves bytes between one descriptor (a serial line, a stream socket or a datagram socket) and a
// protocol object, on a thread that sleeps in ppoll. Other threads leave frames, functions and a
// timer value under m_Lock and wake that thread through an event pipe. The thread sends one frame
// at a time and reports its completion before it starts the next. SendNowOrQueue and ReadNow use a
// socket directly on the caller's thread, but only while no frame is queued or under way. The
// descriptor and the protocol must be set before Start, and a link failure reaches the protocol
// once per start.
enum : unsigned char { EventStop = 0, EventWake = 1 };

// Bytes read per call: enough for a burst of many small messages, which the
// protocols take in slices.
constexpr size_t ReadSize = 65536;

} // namespace

// The serial line's callbacks, turned into the port's reads, completions
// and failures.
class CFdPort::SerialDevice final : public ZVSerialPortAsync {
public:
    explicit SerialDevice(CFdPort& port) : m_Port(port) {}
    // Closed here, while the overrides below still exist: from the base's destructor a virtual
    // call would no longer reach them.
    ~SerialDevice() { ClosePort(); }

    void LogSerialPort(char const* format, ...) override
    {
        // Text longer than the buffer is cut by vsnprintf. The finished line is passed on through
        // "%s", so a percent sign in it is not taken as a format again.
        char line[COutputLog::MessageBufferSize];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        m_Port.Log("%s", line);
    }
    void OnSerialPortRxData(unsigned int count, unsigned char const* data) override
    {
        // A read of zero bytes counts as the end of the line. Error 0 makes LogLinkFailed write
        // that the peer closed it.
        if (count == 0) {
            m_Port.LinkFailed("read", 0);
            return;
        }
        m_Port.m_pProtocol->IOReceiveData(0, nullptr, count, data);
    }
    // A receive error neither takes the link down nor reaches the protocol.
    void OnSerialPortRxError(unsigned int) override {}
    // Only sets the flag. Run sees it after the write call has returned, clears m_bSending and
    // then tells the protocol, so the protocol is not called from inside the write.
    void OnSerialPortTxComplete(unsigned int) override { m_Port.m_bSendDone = true; }
    // The formatted text, cut to 127 characters, takes the place of the failed call's name in the
    // log line.
    void ReportFatalSerialPortError(int errorNumber, char const* format, ...) override
    {
        char call[128];
        va_list args;
        va_start(args, format);
        std::vsnprintf(call, sizeof(call), format, args);
        va_end(args);
        m_Port.LinkFailed(call, errorNumber);
    }

private:
    CFdPort& m_Port;
};

CFdPort::CFdPort(COutputLog* log, std::string const& name, bool verbose)
    : m_pLog(log), m_Name(name), m_bVerbose(verbose), m_Timer(CZVTimestamp::Never)
{
}

// The thread uses the members, so it is joined before they are destroyed.
CFdPort::~CFdPort()
{
    Stop();
}

void CFdPort::Log(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA(m_Name.c_str(), static_cast<unsigned>(m_Name.size()), format, args);
    va_end(args);
}

bool CFdPort::OpenSerial(std::string const& device, std::string const& mode)
{
    // A port takes one descriptor: once m_Kind is set, the open and attach calls return false.
    if (m_Kind != Kind::None || m_bRunning)
        return false;
    auto serial = std::make_unique<SerialDevice>(*this);
    if (serial->OpenAsyncPort(device) != ZVSerialPortSuccess || serial->SetPortMode(mode) != ZVSerialPortSuccess) {
        Log("*** Cannot open serial port '%s': %s", device.c_str(), serial->GetErrorSummary());
        return false;
    }
    // Kept only after both the open and the mode have succeeded. After a failure m_Kind is still
    // None, so opening can be tried again.
    m_pSerial = std::move(serial);
    m_Kind = Kind::Serial;
    return true;
}

bool CFdPort::AttachStreamSocket(int fd)
{
    if (m_Kind != Kind::None || m_bRunning || fd < 0)
        return false;
    m_pSocket = std::make_unique<ZVSocket>(fd);
    // The send loops rely on EAGAIN to stop. On a blocking socket a full buffer would hold up the
    // port's thread, or a SendNowOrQueue caller that holds m_Lock.
    if (!m_pSocket->SetNonBlocking()) {
        Log("*** Cannot make socket %d non-blocking: error %d", fd, m_pSocket->GetLastError());
        m_pSocket.reset();
        return false;
    }
    m_Kind = Kind::Stream;
    return true;
}

bool CFdPort::AttachDatagramSocket(int fd)
{
    if (!AttachStreamSocket(fd))
        return false;
    // The set-up is the same as for a stream. The kind then selects sendto and recvfrom, and makes
    // an empty read an empty datagram instead of the end of the link.
    m_Kind = Kind::Datagram;
    return true;
}

bool CFdPort::Start()
{
    if (m_bRunning || m_Kind == Kind::None || m_pProtocol == nullptr)
        return false;
    int const error = ZVOpenEventPipe(m_Pipe);
    if (error != 0) {
        Log("*** Cannot create the port's pipe: error %d", error);
        return false;
    }
    // The flags start afresh, but m_Queue and m_Timer are not cleared: what was queued or set
    // before Start is still there when the thread runs.
    m_bLinkUp = true;
    m_bLinkDown = false;
    m_bSendBusy = false;
    m_bOwnerPaused = false;
    m_bFailureReported = false;
    m_RxBuffer.resize(ReadSize);
    // Set before the thread exists, because Post, Wake and IsPortThread test it and the thread may
    // call them at once. It is taken back when the thread cannot be created.
    m_bRunning = true;
    // Run waits for the lock, so m_Thread is set before the thread makes any call.
    std::unique_lock<std::mutex> guard(m_Lock);
    int const rc = pthread_create(&m_Thread, nullptr, &CFdPort::ThreadProc, this);
    guard.unlock();
    if (rc != 0) {
        m_bRunning = false;
        ZVCloseEventPipe(m_Pipe, [](int) {});
        Log("*** Cannot start the port's thread: error %d", rc);
        return false;
    }
    return true;
}

// Ends the loop with a stop byte and waits for the thread. Frames still queued are not flushed
// first. It must not run on the port's thread, which cannot join itself; a second call does
// nothing.
void CFdPort::Stop()
{
    if (!m_bRunning)
        return;
    int const error = ZVWriteEventByte(m_Pipe[1], EventStop);
    if (error != 0)
        Log("*** Cannot stop the port's thread: error %d", error);
    pthread_join(m_Thread, nullptr);
    m_bRunning = false;
    // Closed after the join, since the thread polls the pipe until it ends.
    ZVCloseEventPipe(m_Pipe, [this](int e) { Log("*** Cannot close the port's pipe: error %d", e); });
}

// The function runs on the port's thread, in the order of posting. False means the port is not
// running and the function was not taken.
bool CFdPort::Post(std::function<void()> fn)
{
    if (!m_bRunning)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Posted.push_back(std::move(fn));
    }
    Wake();
    return true;
}

bool CFdPort::IsPortThread() const
{
    // m_Thread means something only between Start and Stop, hence the test of m_bRunning first.
    return m_bRunning && pthread_equal(m_Thread, pthread_self()) != 0;
}

void CFdPort::Wake()
{
    // The loop takes new work on every pass, so its own thread needs no wake-up.
    if (!m_bRunning || IsPortThread())
        return;
    int const error = ZVWriteEventByte(m_Pipe[1], EventWake);
    if (error != 0)
        Log("*** Cannot wake the port's thread: error %d", error);
}

// There is one deadline: a new value replaces the old one, and CZVTimestamp::Never cancels it. The
// wake-up is needed because the thread may be asleep until the old time.
void CFdPort::SetCommProtocolTimeout(CZVTimestamp const& when)
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Timer = when.GetValue();
    }
    Wake();
}

// Copies the address and the bytes, so the caller may reuse both as soon as the send call returns.
// A null or empty frame gives an entry without bytes, which is still queued and handled like the
// others.
CFdPort::Pending CFdPort::MakePending(unsigned int addressLength, void const* address, unsigned char flag,
                                      IOTxFrameBuffer const* frame)
{
    Pending pending;
    pending.flag = flag;
    if (address != nullptr && addressLength > 0) {
        auto const* a = static_cast<unsigned char const*>(address);
        pending.address.assign(a, a + addressLength);
    }
    if (frame != nullptr && frame->GetLength() > 0) {
        pending.bytes.reserve(frame->GetLength());
        ZVDataSinkToVector sink(pending.bytes);
        frame->CopyDataToDataSink(0, frame->GetLength(), &sink);
    }
    return pending;
}

// Queues without looking at the state of the link. A frame that the thread takes while the link is
// down is logged as not sent and gets no IOSendDataComplete.
void CFdPort::IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                         IOTxFrameBuffer const* frame)
{
    Pending pending = MakePending(addressLength, address, flag, frame);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Queue.push_back(std::move(pending));
    }
    Wake();
}

// True means the whole frame left on this thread; IOSendDataComplete is then not called for it.
// False means the frame or its rest was queued, and the completion comes from the port's thread.
// Example: of 100 bytes the socket takes 60, so the first 60 are erased and 40 are queued. A call
// on the port's own thread queues the frame whole.
bool CFdPort::SendNowOrQueue(unsigned int addressLength, void const* address, unsigned char flag,
                             IOTxFrameBuffer const* frame)
{
    Pending pending = MakePending(addressLength, address, flag, frame);
    // Taken now for the log line, since the bytes may be erased or moved away below.
    size_t const length = pending.bytes.size();
    bool sentAll = false;
    bool direct = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The port's thread sends only while m_bSendBusy is set or something
        // is queued, so under the lock the descriptor's sending side is ours.
        if (m_bRunning && m_Kind != Kind::Serial && !m_bLinkDown && !m_bSendBusy && m_Queue.empty() &&
            !IsPortThread()) {
            direct = true;
            size_t const written = WriteNow(pending);
            if (written >= length)
                sentAll = true;
            else
                pending.bytes.erase(pending.bytes.begin(), pending.bytes.begin() + static_cast<std::ptrdiff_t>(written));
        }
        if (!sentAll)
            m_Queue.push_back(std::move(pending));
    }
    if (direct && m_bVerbose)
        Log("Send %u bytes, flag %u%s", static_cast<unsigned>(length), flag, sentAll ? "" : " (part queued)");
    if (!sentAll)
        Wake();
    return sentAll;
}

// Without an address the datagram goes to the peer the socket is connected to. MSG_NOSIGNAL turns
// a broken connection into an error instead of a SIGPIPE, which would by default end the process.
// On failure errno is left for the caller to examine.
ssize_t CFdPort::SendDatagram(Pending const& datagram) const
{
    int const fd = m_pSocket->GetSocketHandle();
    ssize_t sent;
    do {
        if (datagram.address.empty())
            sent = send(fd, datagram.bytes.data(), datagram.bytes.size(), MSG_NOSIGNAL);
        else
            sent = sendto(fd, datagram.bytes.data(), datagram.bytes.size(), MSG_NOSIGNAL,
                          reinterpret_cast<sockaddr const*>(datagram.address.data()),
                          static_cast<socklen_t>(datagram.address.size()));
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Returns how many bytes left; the caller holds m_Lock. A datagram goes whole or not at all, so
// the result is its size or 0. An error is not reported here: the port's thread repeats the send
// and meets it there.
size_t CFdPort::WriteNow(Pending const& pending)
{
    int const fd = m_pSocket->GetSocketHandle();
    if (m_Kind == Kind::Datagram) {
        ssize_t const sent = SendDatagram(pending);
        // A datagram that did not leave goes to the port's thread, which
        // waits for room or reports the failure.
        return sent >= 0 ? pending.bytes.size() : 0;
    }
    size_t written = 0;
    while (written < pending.bytes.size()) {
        ssize_t const sent = send(fd, pending.bytes.data() + written, pending.bytes.size() - written, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // A full socket or a failure: the rest goes to the port's thread.
            break;
        }
        written += static_cast<size_t>(sent);
    }
    return written;
}

// Has an effect only before Start and not on a serial port. The resume function is called on the
// port's thread, without m_Lock, once the sends that paused the owner are done.
void CFdPort::SetOwnerReads(std::function<void()> resume)
{
    if (m_bRunning || m_Kind == Kind::Serial)
        return;
    m_bOwnerReads = true;
    m_ResumeOwner = std::move(resume);
}

int CFdPort::GetDescriptor() const
{
    if (m_pSerial)
        return m_pSerial->GetPortHandle();
    return m_pSocket ? m_pSocket->GetSocketHandle() : -1;
}

// Does at most one read. Again means the link is still up, also when there was nothing to read;
// Paused means wait for the resume function; Down means stop reading.
CFdPort::OwnerRead CFdPort::ReadNow()
{
    char const* failed = nullptr;
    int error = 0;
    {
        // Held through the read and the hand-off to the protocol: the port's
        // thread cannot start a send meanwhile, so every completion of a
        // frame sent before has reached the protocol before these bytes, and
        // the port's thread (which reads only while sending) is not reading.
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_bOwnerReads || !m_bRunning || m_bLinkDown)
            return OwnerRead::Down;
        if (m_bSendBusy || !m_Queue.empty()) {
            // Set under the same lock under which StartNextSend finds the queue empty and tests
            // it, so a resume cannot be lost between the two.
            m_bOwnerPaused = true;
            return OwnerRead::Paused;
        }
        failed = ReadInput(error);
        if (failed != nullptr) {
            // m_bLinkUp and m_bSending belong to the port's thread, so only the shared flag is set
            // here; Run brings its own flags into line on its next pass.
            m_bLinkDown = true;
            m_Queue.clear();
        }
    }
    if (failed == nullptr)
        return OwnerRead::Again;
    // Called after the lock is released, so a protocol that sends or sets its timer from
    // IOLinkFailed does not block on m_Lock.
    ReportLinkFailed(failed, error);
    // The port's thread sees the link down and stops using the descriptor.
    Wake();
    return OwnerRead::Down;
}

unsigned int CFdPort::GetSerialTransmissionTimeMS(unsigned int characters) const
{
    return m_pSerial ? m_pSerial->GetSerialTransmissionTimeMS(characters) : 0;
}

// Goes straight to the device and not through m_Queue, so it keeps no order with queued frames.
// The log line also appears for a serial port whose link is down.
void CFdPort::IOSendBreak(int duration)
{
    if (m_Kind == Kind::Serial && m_bLinkUp)
        m_pSerial->WriteBreak(duration);
    else
        Log("*** This port cannot send a break");
}

void* CFdPort::ThreadProc(void* self)
{
    static_cast<CFdPort*>(self)->Run();
    return nullptr;
}


void CFdPort::Run()
{
    {
        std::lock_guard<std::mutex> started(m_Lock);
    }
    int const fd = m_Kind == Kind::Serial ? m_pSerial->GetPortHandle() : m_pSocket->GetSocketHandle();
    // One pass takes the posted functions, starts sends, fires a due timer and then sleeps until
    // the pipe, the descriptor or the deadline calls for the next.
    for (;;) {
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // Swapped out under the lock and run without it, so a posted function may call methods
            // that take m_Lock.
            posted.swap(m_Posted);
            // The owner's read found the link down (and reported it).
            if (m_bLinkDown && m_bLinkUp) {
                m_bLinkUp = false;
                m_bSending = false;
            }
        }
        for (auto& fn : posted)
            fn();

        // Start sends until one has to wait for the descriptor; each that
        // completes at once is reported before the next starts.
        while (!m_bSending && StartNextSend()) {
            // Not set when the descriptor has to take the rest later, or when the frame was
            // dropped because the link is down. A dropped frame leaves m_bSending false, so the
            // loop goes on and empties the queue.
            if (m_bSendDone) {
                m_bSending = false;
                m_pProtocol->IOSendDataComplete();
            }
        }

        long long deadline;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            deadline = m_Timer;
        }
        CZVTimestamp now = CommProtocolClock::UTCNow();
        // The deadline is cleared before the protocol is called, so a new one set from inside the
        // call is kept. The pass then starts again, so that frames queued by the call are sent and
        // its new deadline is read before the thread sleeps.
        if (deadline != CZVTimestamp::Never && now.GetValue() >= deadline) {
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                // Still the same time: a new one set meanwhile replaces it.
                if (m_Timer == deadline)
                    m_Timer = CZVTimestamp::Never;
                else
                    continue;
            }
            m_pProtocol->ProcessCommProtocolTimeout();
            continue;
        }

        pollfd fds[2] = {{m_Pipe[0], POLLIN, 0}, {fd, 0, 0}};
        // With a count of 1 the descriptor is left out altogether. Events of 0 would not do: poll
        // reports POLLHUP and POLLERR regardless, and a dead link would keep waking the loop.
        nfds_t count = 1;
        // An owner that reads leaves the descriptor to the port's thread
        // only while a frame is being sent.
        if (m_bLinkUp && (!m_bOwnerReads || m_bSending)) {
            // POLLOUT is asked for only during a send, because an idle socket is nearly always
            // writable and the loop would spin.
            fds[1].events = static_cast<short>(POLLIN | (m_bSending ? POLLOUT : 0));
            count = 2;
        }
        timespec ts {};
        int const ready = ppoll(fds, count, ZVPollTimeout(now, deadline, ts), nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            Log("*** poll() failed: error %d", errno);
            break;
        }
        // A wake-up byte carries no work itself; that lies in m_Queue, m_Posted and m_Timer. A
        // failed read of the pipe ends the thread just as the stop byte does.
        if (fds[0].revents != 0) {
            unsigned char event = 0;
            int error = 0;
            if (!ZVReadEventByte(m_Pipe[0], event, error) || event == EventStop)
                break;
        }
        // Sending comes before reading, so a frame finished in this pass is reported complete
        // before the protocol gets bytes that may answer it.
        if (count == 2 && m_bLinkUp && (fds[1].revents & POLLOUT) != 0 && m_bSending) {
            ContinueSend();
            if (m_bSending && m_bSendDone) {
                m_bSending = false;
                m_pProtocol->IOSendDataComplete();
            }
        }
        // m_bLinkUp is tested again because ContinueSend may have failed the link. A hang-up or
        // error also goes to the read, which delivers what is left or yields the cause.
        if (count == 2 && m_bLinkUp && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            int error = 0;
            if (char const* failed = ReadInput(error))
                LinkFailed(failed, error);
        }
    }
}

// False only when the queue is empty; true says that a frame was taken, whether it was finished,
// is still under way or was dropped.
bool CFdPort::StartNextSend()
{
    bool resume = false;
    bool idle;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        idle = m_Queue.empty();
        if (idle) {
            // Cleared only when the queue is found empty, not between two frames. Until then
            // SendNowOrQueue queues and ReadNow pauses, which keeps frames in order and leaves the
            // descriptor to this thread.
            m_bSendBusy = false;
            resume = m_bOwnerPaused && !m_bLinkDown;
            m_bOwnerPaused = false;
        } else {
            m_bSendBusy = true;
            m_Current = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
    }
    if (idle) {
        // The owner reads again.
        if (resume)
            m_ResumeOwner();
        return false;
    }
    m_bSendDone = false;
    if (!m_bLinkUp) {
        Log("*** Link down: %u bytes not sent", static_cast<unsigned>(m_Current.bytes.size()));
        return true;
    }
    if (m_bVerbose)
        Log("Send %u bytes, flag %u", static_cast<unsigned>(m_Current.bytes.size()), m_Current.flag);
    m_bSending = true;
    m_SentBytes = 0;
    if (m_Kind == Kind::Serial) {
        // Nothing is written for an empty frame, so no device callback would report it; it is
        // marked as done here.
        if (m_Current.bytes.empty())
            m_bSendDone = true;
        else
            m_pSerial->WriteSerialData(static_cast<unsigned>(m_Current.bytes.size()), m_Current.bytes.data());
    } else {
        ContinueSend();
    }
    if (!m_bLinkUp)
        m_bSending = false;
    return true;
}

// Serves both the first try on a socket and each later POLLOUT. It sets m_bSendDone once the last
// byte is taken and leaves it false when the descriptor is full. Example: if a stream takes 4096
// of 10000 bytes, m_SentBytes is 4096 and the next call offers the other 5904.
void CFdPort::ContinueSend()
{
    if (m_Kind == Kind::Serial) {
        m_pSerial->WriteNextDataBlock();
        return;
    }
    if (m_Kind == Kind::Datagram) {
        ssize_t const sent = SendDatagram(m_Current);
        // When there is no room, the whole datagram is tried again at the next POLLOUT. Another
        // error fails the link, although a datagram socket may have no connection.
        if (sent >= 0)
            m_bSendDone = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            LinkFailed("sendto", errno);
        return;
    }
    while (m_SentBytes < m_Current.bytes.size()) {
        int const sent = m_pSocket->SendData(m_Current.bytes.data() + m_SentBytes,
                                             static_cast<unsigned>(m_Current.bytes.size() - m_SentBytes));
        if (sent < 0) {
            // Saved at once, as later calls may change errno.
            int const error = errno;
            if (error == EINTR)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK)
                LinkFailed("send", error);
            return;
        }
        m_SentBytes += static_cast<size_t>(sent);
    }
    m_bSendDone = true;
}

// Returns null when the link is still good, else the name of the failed call, with error 0 for a
// close by the peer. It leaves the handling to the caller because ReadNow calls it with m_Lock
// held and LinkFailed takes that lock. Serial failures come through the SerialDevice callbacks
// instead.
char const* CFdPort::ReadInput(int& error)
{
    if (m_Kind == Kind::Serial) {
        m_pSerial->DoUnixRead();
        return nullptr;
    }
    int const fd = m_pSocket->GetSocketHandle();
    sockaddr_storage sender {};
    socklen_t senderLength = sizeof(sender);
    ssize_t received;
    do {
        if (m_Kind == Kind::Datagram)
            received = recvfrom(fd, m_RxBuffer.data(), m_RxBuffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                                &senderLength);
        else
            received = recv(fd, m_RxBuffer.data(), m_RxBuffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        // Nothing was there to read after all, which is no failure.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return nullptr;
        error = errno;
        return m_Kind == Kind::Datagram ? "recvfrom" : "recv";
    }
    if (m_Kind == Kind::Datagram) {
        // An empty datagram is valid and says nothing about the link, so it is skipped.
        if (received > 0)
            m_pProtocol->IOReceiveData(senderLength, &sender, static_cast<unsigned>(received), m_RxBuffer.data());
        return nullptr;
    }
    if (received == 0) {
        error = 0;
        return "recv";
    }
    // The bytes lie in m_RxBuffer, which the next read overwrites. Input beyond one buffer stays
    // in the socket, and poll reports it again.
    m_pProtocol->IOReceiveData(0, nullptr, static_cast<unsigned>(received), m_RxBuffer.data());
    return nullptr;
}

// For the port's thread, without m_Lock held, since it is taken below. A second call finds
// m_bLinkUp false and does nothing.
void CFdPort::LinkFailed(char const* what, int error)
{
    if (!m_bLinkUp)
        return;
    m_bLinkUp = false;
    m_bSending = false;
    // ReadNow may meet the same failure on the owner's thread. The exchange lets just one of the
    // two log it and call IOLinkFailed.
    bool const first = !m_bFailureReported.exchange(true);
    if (first)
        LogLinkFailed(what, error);
    size_t dropped;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bLinkDown = true;
        // Counts the waiting frames only; the one under way has already left the queue. None of
        // them gets a completion.
        dropped = m_Queue.size();
        m_Queue.clear();
    }
    if (dropped > 0)
        Log("*** Link down: %u queued frames dropped", static_cast<unsigned>(dropped));
    // Comes last, so the protocol finds the link already marked down and the old frames gone.
    if (first)
        m_pProtocol->IOLinkFailed();
}

// The owner's side of a failure. It leaves m_bLinkUp and m_bSending alone, as the port's thread
// uses them without a lock.
void CFdPort::ReportLinkFailed(char const* what, int error)
{
    if (m_bFailureReported.exchange(true))
        return;
    LogLinkFailed(what, error);
    m_pProtocol->IOLinkFailed();
}

void CFdPort::LogLinkFailed(char const* what, int error)
{
    // Example: "read" with error 0 gives "*** Link closed by the peer (read)"; any other number is
    // logged with its system text.
    if (error == 0)
        Log("*** Link closed by the peer (%s)", what);
    else
        Log("*** Link failed: %s error %d: %s", what, error, std::strerror(error));
}

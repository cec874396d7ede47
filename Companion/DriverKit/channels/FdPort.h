#pragma once

// A byte port driven by one poll loop on a thread of its own: a serial line
// (through ZVSerialPortAsync), a connected stream socket or a datagram socket
// (through ZVSocket). It implements CFullDuplexIO for one bound protocol and
// keeps its contract:
//   - every protocol call (IOReceiveData, IOSendDataComplete, IOLinkFailed,
//     ProcessCommProtocolTimeout, and the functions handed to Post) runs on
//     the port's thread, one at a time;
//   - IOSendData copies the frame and queues it; frames leave in order, and
//     IOSendDataComplete follows each once its last byte left (never from
//     inside IOSendData);
//   - one absolute protocol timer: "Never" disarms it, a new time replaces
//     the old one, ProcessCommProtocolTimeout runs once per expiry; any
//     thread may set it (the loop is woken to take the new time);
//   - IOReceiveData gets what arrived, with the sender's address on a
//     datagram socket (a sockaddr and its length); sends to a datagram
//     socket take the destination the same way (0 and null: the connected
//     peer);
//   - end of stream or a read or write error gives one IOLinkFailed; the
//     port then stops reading and drops what is queued;
//   - on a socket whose owner reads (SetOwnerReads), IOReceiveData and
//     IOLinkFailed may also come from the owner's thread inside ReadNow,
//     never at the same time as a read on the port's thread.
// The one-byte send flag is not interpreted; a verbose port logs it with
// each send. Time comes from CommProtocolClock, as the protocols read it.
//
//     CFdPort port(&log, "COM1", false);
//     port.OpenSerial("/dev/ttyS0", "Baud=9600");
//     CommProtocol3964R protocol(&port, &handler, ...);
//     port.SetCommProtocol(&protocol);
//     port.Start();
//     port.Post([&] { protocol.SendDataMessage(frame, hints); });
//     ...
//     port.Stop();
#include "DriverKitExport.h"
#include "FullDuplexIO.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputLog;
class CommProtocol;
class CZVTimestamp;
class ZVSocket;

class DRIVERKIT_API CFdPort : public CFullDuplexIO {
public:
    enum class Kind { None, Serial, Stream, Datagram };

    // log (not owned, may be null) gets the port's lines prefixed by name.
    CFdPort(COutputLog* log, std::string const& name, bool verbose);
    // Stops the thread and closes the descriptor.
    virtual ~CFdPort();
    CFdPort(CFdPort const&) = delete;
    CFdPort& operator=(CFdPort const&) = delete;

    // Opening, before Start; false (logged) on failure. The port owns the
    // descriptor from then on.
    bool OpenSerial(std::string const& device, std::string const& mode);
    bool AttachStreamSocket(int fd);
    bool AttachDatagramSocket(int fd);

    // The protocol the port drives (not owned); set before Start.
    void SetCommProtocol(CommProtocol* protocol) { m_pProtocol = protocol; }
    // Starts the thread; false without a descriptor or protocol, or when the
    // thread or its pipe cannot be created.
    bool Start();
    // Stops and joins the thread; from any thread but the port's own.
    void Stop();
    // Runs fn on the port's thread, in posting order: the way for other
    // threads to call the protocol (SendDataMessage). False when not running.
    bool Post(std::function<void()> fn);
    bool IsPortThread() const;
    Kind GetKind() const { return m_Kind; }
    // Serial ports: milliseconds the characters take on the line at the
    // port's settings (0xFFFFFFFF when unknown); other ports 0.
    unsigned int GetSerialTransmissionTimeMS(unsigned int characters) const;

    void SetCommProtocolTimeout(CZVTimestamp const& when) override;
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override;
    // From a thread other than the port's (a channel's task), so that a
    // request costs no hop to the port's thread: on a socket with nothing
    // queued or being sent, the frame is written at once and the answer is
    // true once all of it left; the port then reports no completion for it
    // (the caller does). Otherwise - a serial line, a send in progress, a
    // full socket, a failed link, the port's own thread - what is left of
    // the frame is queued as IOSendData queues it, the port reports its
    // completion, and the answer is false.
    bool SendNowOrQueue(unsigned int addressLength, void const* address, unsigned char flag,
                        IOTxFrameBuffer const* frame);
    // Input read by the owner's thread (a channel's task waiting for its
    // reply) instead of the port's, so that a reply costs no hop from the
    // port's thread; sockets only, set before Start. The port's thread then
    // reads only while it sends a frame (so that the frame's completion
    // reaches the protocol before any reply to it). The owner watches
    // GetDescriptor and calls ReadNow when it is readable; a ReadNow that
    // finds the port sending answers Paused, and the port's thread calls
    // resume once it is idle again.
    void SetOwnerReads(std::function<void()> resume);
    int GetDescriptor() const;
    enum class OwnerRead {
        Again,  // read (or nothing there): watch on
        Paused, // the port's thread reads until it calls resume
        Down,   // the link is down or the port stopped: stop watching
    };
    // The owner's read: what arrived (one chunk, or one datagram) goes to
    // the protocol; end of stream or an error reports the failed link once.
    // The port stays locked while the protocol takes the bytes, so its
    // IOReceiveData must not call the port (a PortTaskRelay only posts).
    OwnerRead ReadNow();
    // Sends a break on a serial line; other ports log that they cannot.
    void IOSendBreak(int duration) override;

private:
    class SerialDevice;
    struct Pending {
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> address;
        unsigned char flag = 0;
    };

    static Pending MakePending(unsigned int addressLength, void const* address, unsigned char flag,
                               IOTxFrameBuffer const* frame);
    // Under m_Lock, the port idle: writes what it can of the frame without
    // waiting; the bytes written (all of a datagram or none).
    size_t WriteNow(Pending const& pending);
    // One datagram to its address (the connected peer's when it has none),
    // retried on EINTR; what send()/sendto() returned.
    ssize_t SendDatagram(Pending const& datagram) const;
    static void* ThreadProc(void* self);
    void Run();
    void Wake();
    bool StartNextSend();
    void ContinueSend();
    // Reads once; what failed (0: nothing) with its error in error.
    char const* ReadInput(int& error);
    void LinkFailed(char const* what, int error);
    // The failure's line, once, and IOLinkFailed once from whichever thread
    // saw it first.
    void ReportLinkFailed(char const* what, int error);
    void LogLinkFailed(char const* what, int error);
    void Log(char const* format, ...) __attribute__((format(printf, 2, 3)));

    COutputLog* m_pLog;
    std::string m_Name;
    bool m_bVerbose;
    Kind m_Kind = Kind::None;
    std::unique_ptr<SerialDevice> m_pSerial;
    std::unique_ptr<ZVSocket> m_pSocket;
    CommProtocol* m_pProtocol = nullptr;

    // Shared with other threads, under m_Lock.
    std::mutex m_Lock;
    long long m_Timer;
    std::deque<Pending> m_Queue;
    std::vector<std::function<void()>> m_Posted;
    // The port's thread has taken a frame and not yet finished with it.
    bool m_bSendBusy = false;
    // The link failed (the port's thread or the owner's read said so):
    // nothing is written at once.
    bool m_bLinkDown = false;
    // The owner's read found the port sending: the port's thread calls
    // m_ResumeOwner once it is idle.
    bool m_bOwnerPaused = false;
    // Set before Start.
    bool m_bOwnerReads = false;
    std::function<void()> m_ResumeOwner;
    std::atomic<bool> m_bFailureReported {false};

    // The thread and its wake-up pipe (read end, write end).
    std::atomic<bool> m_bRunning {false};
    pthread_t m_Thread {};
    int m_Pipe[2] = {-1, -1};

    // Port thread only.
    bool m_bLinkUp = true;
    bool m_bSending = false;
    bool m_bSendDone = false;
    Pending m_Current;
    size_t m_SentBytes = 0;
    // The port's thread's, or the owner's under m_Lock while the port is
    // not sending.
    std::vector<unsigned char> m_RxBuffer;
};

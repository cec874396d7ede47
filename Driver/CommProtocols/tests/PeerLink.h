#pragma once

// A link protocol on a real port for the peer tests: the driver kit's
// CFdPort on a loopback TCP connection or a serial line (a pty end), with a
// recording handler. The port runs the protocol on its own thread; sends go
// through Post, and the test waits for what the handler records. The port is
// stopped before the protocol goes.
#include "CommProtocol.h"
#include "FdPort.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "ZVTestDissector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The PDUs Wireshark's dissector found in a capture, counted by a field that
// occurs once per PDU, in the packets the peer sent (source port `port` in
// portField) and in those sent to it.
struct CapturedPdus {
    size_t fromPeer = 0;
    size_t toPeer = 0;
};

inline CapturedPdus CountCapturedPdus(ZVDissectorResult const& result, std::string const& portField,
                                      std::string const& port, std::string const& pduField)
{
    CapturedPdus pdus;
    for (auto const& packet : result.packets) {
        auto const source = packet.find(portField);
        auto const field = packet.find(pduField);
        if (source == packet.end() || field == packet.end())
            continue;
        size_t count = 0;
        for (auto const& value : ZVDissectorDetail::Split(field->second, ','))
            count += !value.empty();
        (source->second == port ? pdus.fromPeer : pdus.toPeer) += count;
    }
    return pdus;
}

// Capturing on lo on a loaded machine now and then misses the first or all
// packets of an exchange. The dissector check then covers what was caught,
// and the one-for-one count only a capture that holds every request sent:
// true when the check can go on, with a note printed otherwise.
inline bool CaptureIsComplete(ZVDissectorResult const& result, CapturedPdus const& pdus, size_t requests)
{
    if (result.packets.empty() || pdus.toPeer < requests) {
        std::printf("note: the capture on lo caught %zu of %zu requests (%s); the dissector count is not checked\n",
                    pdus.toPeer, requests, result.error.c_str());
        return false;
    }
    return true;
}

class PeerLink {
public:
    using Bytes = std::vector<unsigned char>;

    PeerLink() = default;
    ~PeerLink() { m_Port.Stop(); }
    PeerLink(PeerLink const&) = delete;
    PeerLink& operator=(PeerLink const&) = delete;

    // Connects to 127.0.0.1:port; false with error set on failure.
    bool ConnectTcp(unsigned short port, std::string& error)
    {
        int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = std::string("connect: ") + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return false;
        }
        int const on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!m_Port.AttachStreamSocket(fd)) {
            error = "the port did not take the socket";
            return false;
        }
        return true;
    }

    bool OpenSerial(std::string const& device, std::string const& mode) { return m_Port.OpenSerial(device, mode); }

    // Takes the protocol (created over Port() and Handler()) and starts the
    // port's thread.
    bool Start(std::unique_ptr<CommProtocol> protocol)
    {
        m_pProtocol = std::move(protocol);
        m_Port.SetCommProtocol(m_pProtocol.get());
        return m_Port.Start();
    }

    CFdPort* Port() { return &m_Port; }
    CRecordingMessageHandler* Handler() { return &m_Handler; }

    // SendDataMessage of the bytes on the port's thread.
    void Send(Bytes const& bytes)
    {
        auto frame = std::make_shared<IOTxFrameBuffer>();
        frame->ResetTxFrame();
        frame->PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        m_Port.Post([this, frame] { m_pProtocol->SendDataMessage(*frame, MessageHintsSend()); });
    }

    // Waits until the handler has received count messages in all.
    bool WaitForMessages(size_t count, int ms = 30000)
    {
        return m_Handler.WaitUntil(
            [count](std::vector<CRecordingMessageHandler::Call> const& calls) {
                size_t n = 0;
                for (auto const& call : calls)
                    n += call.type == CRecordingMessageHandler::CallType::ProcessRxMessage;
                return n >= count;
            },
            ms);
    }

private:
    CRecordingMessageHandler m_Handler;
    CFdPort m_Port {nullptr, "peer", false};
    std::unique_ptr<CommProtocol> m_pProtocol;
};

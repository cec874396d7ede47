#pragma once

// A minimal buffering link protocol for testing the protocol base and the
// ports: a frame is 0x7E, a 16-bit big-endian payload length and the
// payload. Leading bytes other than 0x7E are discarded with a report, a
// length of 0 is a framing error, and a frame longer than the receive buffer
// never completes (so 4096 buffered bytes overflow on the next byte). Each
// payload goes to the handler as one message with the length in hint slot 0.
// Sends and completions are the base's; a time-out logs "Timeout", and the
// link failing logs "Link failed" and discards the buffer. It records the thread of every port-facing call, and opens
// the base's operations for subclasses to tests.
#include "CommProtocol.h"

#include <thread>
#include <vector>

class CFramedTestProtocol : public CommProtocol {
public:
    static constexpr unsigned char FrameStart = 0x7E;
    static constexpr unsigned int HeaderLength = 3;

    CFramedTestProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId = 0,
                        std::string const& name = "Test", bool verbose = false);

    // The frame of a payload: 7E, length high, length low, payload.
    static std::vector<unsigned char> Frame(std::vector<unsigned char> const& payload);

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;

    using CommProtocol::AppendIOReceiveData;
    using CommProtocol::CallProcessRxKeepaliveOnMessageHandler;
    using CommProtocol::CancelCommProtocolTimer;
    using CommProtocol::DiscardRxBytes;
    using CommProtocol::DiscardRxBytesBefore;
    using CommProtocol::ForwardRxMessageToMessageHandler;
    using CommProtocol::PrintLog;
    using CommProtocol::PrintVerboseLog;
    using CommProtocol::ReportFramingError;
    using CommProtocol::SetCommProtocolTimer;

    // The sender of the last datagram (empty for stream and serial ports).
    std::vector<unsigned char> const& GetLastSender() const { return m_LastSender; }
    unsigned int GetTimeoutCount() const { return m_Timeouts; }
    // The thread of each port-facing call, in order. Read it only while no
    // port calls the protocol.
    std::vector<std::thread::id> const& GetCallThreads() const { return m_CallThreads; }

private:
    void FrameBuffered();

    std::vector<unsigned char> m_LastSender;
    unsigned int m_Timeouts = 0;
    std::vector<std::thread::id> m_CallThreads;
};

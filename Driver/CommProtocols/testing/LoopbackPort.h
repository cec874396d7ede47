#pragma once

// A port for protocol tests that touches no device: it records what the
// protocol sends and arms, and the test plays the other side by hand:
// delivering chunks (with a sender address for datagram protocols),
// completing sends, firing the armed timer on the test clock and failing the
// link. Everything runs on the test's thread.
//
//     CTestClock clock;
//     CLoopbackPort port(clock);
//     CRecordingMessageHandler handler;
//     CommProtocolModbus protocol(&port, &handler, ...);
//     port.SetCommProtocol(&protocol);
//     protocol.SendDataMessage(request, hints);
//     port.CompleteSend();                 // the request left
//     port.Deliver({0x01, 0x03, ...});     // the reply arrives
//     port.AdvanceTime(1000);              // or: no reply, the timer fires
#include "FullDuplexIO.h"
#include "ZVTimestamp.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

class CommProtocol;
class CTestClock;

class CLoopbackPort : public CFullDuplexIO {
public:
    // One IOSendData: a copy of the frame's bytes, the flag and the address.
    struct Send {
        std::vector<unsigned char> bytes;
        unsigned char flag = 0;
        std::vector<unsigned char> address;
        bool completed = false;
    };

    explicit CLoopbackPort(CTestClock& clock);
    ~CLoopbackPort() = default;

    // The protocol the test side calls; not owned.
    void SetCommProtocol(CommProtocol* protocol) { m_pProtocol = protocol; }

    void SetCommProtocolTimeout(CZVTimestamp const& when) override;
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override;
    // Counts the breaks instead of sending them.
    void IOSendBreak(int) override { ++m_BreakCount; }

    // IOReceiveData with the bytes (from address on a datagram port); the
    // protocol's answer.
    bool Deliver(std::vector<unsigned char> const& bytes);
    bool Deliver(std::initializer_list<unsigned char> bytes);
    bool Deliver(unsigned char const* bytes, size_t count);
    bool DeliverFrom(std::vector<unsigned char> const& address, std::vector<unsigned char> const& bytes);
    // IOSendDataComplete for the oldest send not yet completed; false (no
    // call) when there is none.
    bool CompleteSend();
    // Completes every pending send, oldest first; returns how many.
    unsigned int CompleteAllSends();
    // Moves the clock to the armed time (when that is later), disarms and
    // calls ProcessCommProtocolTimeout; false (no call) when not armed.
    bool FireTimer();
    // Moves the clock forward by ms, firing the timer whenever its time
    // comes on the way (a protocol that re-arms inside the time-out gets
    // its next expiry within the same advance). Returns the expiries; at
    // most 10,000, against a protocol that re-arms for the past for ever.
    unsigned int AdvanceTime(long long ms);
    void FailLink();

    std::vector<Send> const& GetSends() const { return m_Sends; }
    // The last send's bytes (empty when nothing was sent).
    std::vector<unsigned char> LastSentBytes() const;
    unsigned int GetPendingSendCount() const { return m_Sends.size() - m_Completed; }
    // Forgets every send, pending ones included.
    void ClearSends();

    bool IsTimerArmed() const { return !m_Timer.IsNever(); }
    CZVTimestamp GetTimerTime() const { return m_Timer; }
    // Milliseconds from the clock's now to the armed time (negative when
    // past); meaningless while disarmed.
    long long GetTimerDelayMilliseconds() const;
    // SetCommProtocolTimeout calls so far, disarming ones included.
    unsigned int GetTimerSetCount() const { return m_TimerSetCount; }
    unsigned int GetBreakCount() const { return m_BreakCount; }

private:
    CTestClock& m_Clock;
    CommProtocol* m_pProtocol = nullptr;
    std::vector<Send> m_Sends;
    size_t m_Completed = 0;
    CZVTimestamp m_Timer {CZVTimestamp::Never};
    unsigned int m_TimerSetCount = 0;
    unsigned int m_BreakCount = 0;
};

// The hand-driven test port.
#include "LoopbackPort.h"

#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"
#include "TestClock.h"
#include "ZVDataSink.h"

#include <algorithm>


CLoopbackPort::CLoopbackPort(CTestClock& clock) : m_Clock(clock) {}

void CLoopbackPort::SetCommProtocolTimeout(CZVTimestamp const& when)
{
    m_Timer = when;
    ++m_TimerSetCount;
}

// Only records the send and never calls the protocol back; completion waits for CompleteSend. The
// bytes are copied because the caller may reset and refill its frame afterwards.
void CLoopbackPort::IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                               IOTxFrameBuffer const* frame)
{
    Send send;
    send.flag = flag;
    if (address != nullptr && addressLength > 0) {
        auto const* a = static_cast<unsigned char const*>(address);
        send.address.assign(a, a + addressLength);
    }
    if (frame != nullptr && frame->GetLength() > 0) {
        // A block at a time; a block the frame lacks throws as the frame's
        // own copy does.
        unsigned int const length = frame->GetLength();
        send.bytes.reserve(length);
        // For a length of BlockSize + 10, block 0 gives BlockSize bytes and block 1 the last 10.
        for (unsigned int offset = 0, index = 0; offset < length; offset += IOTxFrameBuffer::BlockSize, ++index) {
            unsigned int const count = std::min(IOTxFrameBuffer::BlockSize, length - offset);
            unsigned char const* block = frame->GetBuffer(index);
            if (block == nullptr) {
                ZVDataSinkToVector sink(send.bytes);
                frame->CopyDataToDataSink(offset, count, &sink);
            } else
                send.bytes.insert(send.bytes.end(), block, block + count);
        }
    }
    m_Sends.push_back(std::move(send));
}

bool CLoopbackPort::Deliver(std::vector<unsigned char> const& bytes)
{
    return Deliver(bytes.data(), bytes.size());
}

bool CLoopbackPort::Deliver(std::initializer_list<unsigned char> bytes)
{
    return Deliver(std::data(bytes), bytes.size());
}

// No address, as on a stream port. SetCommProtocol must have been called first, because
// m_pProtocol starts out null.
bool CLoopbackPort::Deliver(unsigned char const* bytes, size_t count)
{
    return m_pProtocol->IOReceiveData(0, nullptr, static_cast<unsigned int>(count), bytes);
}

bool CLoopbackPort::DeliverFrom(std::vector<unsigned char> const& address, std::vector<unsigned char> const& bytes)
{
    // data() of an empty vector need not be null, so null is passed explicitly to say that there
    // is no sender.
    return m_pProtocol->IOReceiveData(static_cast<unsigned int>(address.size()),
                                      address.empty() ? nullptr : address.data(),
                                      static_cast<unsigned int>(bytes.size()), bytes.data());
}

bool CLoopbackPort::CompleteSend()
{
    if (m_Completed >= m_Sends.size())
        return false;
    // Sends before index m_Completed are done and the rest are pending. The index moves on before
    // the call, so the state is already right if the protocol sends again from inside it, and the
    // element is not touched after m_Sends may have grown.
    m_Sends[m_Completed++].completed = true;
    m_pProtocol->IOSendDataComplete();
    return true;
}

unsigned int CLoopbackPort::CompleteAllSends()
{
    unsigned int count = 0;
    // Sends made during a completion are completed too, so this ends only once the protocol stops
    // sending in response.
    while (CompleteSend())
        ++count;
    return count;
}

bool CLoopbackPort::FireTimer()
{
    if (m_Timer.IsNever())
        return false;
    if (m_Timer > m_Clock.Now())
        m_Clock.Set(m_Timer);
    // Disarmed before the call, or a timer that the protocol arms inside its time-out would be
    // wiped out.
    m_Timer.SetNever();
    m_pProtocol->ProcessCommProtocolTimeout();
    return true;
}

unsigned int CLoopbackPort::AdvanceTime(long long ms)
{
    // The target is fixed up front because FireTimer moves the clock. With the clock at 0, ms =
    // 1000 and a protocol that re-arms 300 ms ahead each time, it fires at 300, 600 and 900,
    // returns 3 and leaves the clock at 1000 with the timer armed for 1200.
    CZVTimestamp target = m_Clock.Now();
    target.AddMilliseonds(ms);
    unsigned int fired = 0;
    while (!m_Timer.IsNever() && m_Timer <= target && fired < 10000) {
        FireTimer();
        ++fired;
    }
    if (m_Clock.Now() < target)
        m_Clock.Set(target);
    return fired;
}

void CLoopbackPort::FailLink()
{
    m_pProtocol->IOLinkFailed();
}

std::vector<unsigned char> CLoopbackPort::LastSentBytes() const
{
    return m_Sends.empty() ? std::vector<unsigned char>() : m_Sends.back().bytes;
}

void CLoopbackPort::ClearSends()
{
    // Both go together: m_Completed counts into m_Sends, and the pending count would wrap if it
    // were the larger.
    m_Sends.clear();
    m_Completed = 0;
}

long long CLoopbackPort::GetTimerDelayMilliseconds() const
{
    return (m_Timer - m_Clock.Now()).GetMilliseconds();
}

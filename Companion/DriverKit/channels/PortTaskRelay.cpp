/*
 * Turns port events into closures that carry copies of their data and posts them to the driver
 * task, where a shared flag decides whether they still reach the target.
 */
#include "PortTaskRelay.h"

#include "DriverTask.h"
#include "FdPort.h"

PortTaskRelay::PortTaskRelay(CFdPort& port, CCommMessageHandler& handler, CDriverTask& task, Target& target)
    : CommProtocol(&port, &handler, 0, "relay", false), m_Task(task), m_Target(target)
{
}

PortTaskRelay::~PortTaskRelay()
{
    Invalidate();
}

template <typename Work>
void PortTaskRelay::Forward(Work work)
{
    // The closure captures the flag's shared pointer and the target's address, not this, so it can
    // still test the flag after the relay is destroyed.
    std::shared_ptr<bool> valid = m_pValid;
    Target* target = &m_Target;
    m_Task.Post([valid, target, work = std::move(work)] {
        if (*valid)
            work(*target);
    });
}

bool PortTaskRelay::IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                                  unsigned char const* bytes)
{
    // A null address gives an empty sender, whatever addressLength says.
    auto const* from = static_cast<unsigned char const*>(address);
    std::vector<unsigned char> sender(from, from + (from != nullptr ? addressLength : 0));
    std::vector<unsigned char> data(bytes, bytes + count);
    Forward([sender = std::move(sender), data = std::move(data)](Target& target) {
        target.OnRelayReceive(sender, data);
    });
    return true;
}

void PortTaskRelay::IOSendDataComplete()
{
    Forward([](Target& target) { target.OnRelaySendComplete(); });
}

void PortTaskRelay::IOLinkFailed()
{
    Forward([](Target& target) { target.OnRelayLinkFailed(); });
}

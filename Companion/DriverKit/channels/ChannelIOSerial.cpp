/*
 * Opens the serial port, hands it to the base class and, with echo detection on, strips the line's
 * echo from what arrives. Sent bytes are queued in m_Echo, and received bytes that equal its front
 * are removed before the protocol sees them. The queue is emptied when a port is opened and when
 * it is closed, so no echo is expected across links.
 */
#include "ChannelIOSerial.h"

#include "ChannelTaskActive.h"
#include "FdPort.h"

#include <algorithm>

ChannelIOSerial::ChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode)
    : ChannelIO(task), m_Port(std::move(port)), m_Mode(std::move(mode))
{
}

unsigned int ChannelIOSerial::GetSerialTransmissionTimeMS(unsigned int characters) const
{
    CFdPort const* port = GetPort();
    return port != nullptr ? port->GetSerialTransmissionTimeMS(characters) : 0xFFFFFFFFu;
}

ChannelIO::LinkOpen ChannelIOSerial::OpenLink(std::string& error)
{
    auto port = std::make_unique<CFdPort>(GetChannelTask()->GetTask().GetLog(), m_Port, false);
    if (!port->OpenSerial(m_Port, m_Mode)) {
        error = "Cannot open serial port '" + m_Port + "'";
        return LinkOpen::Failed;
    }
    m_Echo.clear();
    if (!AttachPort(std::move(port))) {
        error = "Cannot start serial port '" + m_Port + "'";
        return LinkOpen::Failed;
    }
    return LinkOpen::Opened;
}

void ChannelIOSerial::OnPortClosed()
{
    m_Echo.clear();
}

void ChannelIOSerial::OnBytesSent(unsigned char const* bytes, size_t count)
{
    if (m_bEchoDetection)
        m_Echo.insert(m_Echo.end(), bytes, bytes + count);
}

void ChannelIOSerial::FilterReceivedBytes(std::vector<unsigned char>& bytes)
{
    if (m_Echo.empty())
        return;
    size_t matched = 0;
    // Sent 01 02 03 and received 01 02: both match, nothing is passed on and 03 stays expected. If
    // 03 10 follows, 03 is dropped and 10 remains. On a mismatch the whole block is kept, its
    // matching start included.
    while (matched < bytes.size() && matched < m_Echo.size() && bytes[matched] == m_Echo[matched])
        ++matched;
    if (matched < bytes.size() && matched < m_Echo.size()) {
        // Not our echo: the line carries something else; expect none now.
        m_Echo.clear();
        return;
    }
    m_Echo.erase(m_Echo.begin(), m_Echo.begin() + static_cast<std::ptrdiff_t>(matched));
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(matched));
}

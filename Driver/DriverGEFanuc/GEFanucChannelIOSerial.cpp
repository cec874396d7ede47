#include "GEFanucChannelIOSerial.h"

#include <utility>

GEFanucChannelIOSerial::GEFanucChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode)
    : ChannelIOSerial(task, std::move(port), std::move(mode))
{
}

int GEFanucChannelIOSerial::GetActionOnTransactionTimeout()
{
    return 1;
}

bool GEFanucChannelIOSerial::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    // The link takes the new request's address before the old copy could be
    // read again: each request replaces the one before.
    m_Request = frame;
    return ChannelIOSerial::SendTransactionRequest(m_Request, hints);
}

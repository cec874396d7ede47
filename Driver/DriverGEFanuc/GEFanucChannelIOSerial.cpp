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

/*
 * Passes task, host and port to the always-connected socket base and answers a transaction timeout
 * with 0.
 */
#include "DNP3ChannelIOTCP.h"

DNP3ChannelIOTCP::DNP3ChannelIOTCP(CChannelTaskActive* task, std::string const& host, std::string const& port)
    : ChannelIOSocketTCPAlwaysConnected(task, ReceiveBufferSize, host, port, nullptr)
{
}

DNP3ChannelIOTCP::~DNP3ChannelIOTCP() = default;

int DNP3ChannelIOTCP::GetActionOnTransactionTimeout()
{
    return 0;
}

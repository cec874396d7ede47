#pragma once

// The connection of an initiating DNP3 TCP channel: always connected, a
// receive buffer of 4096 bytes, and a reply time-out leaves the link alone
// (the DNP3 link has its own data-link time-outs and retries).
#include "ChannelIOSocketTCPAlwaysConnected.h"

#include <string>

class DNP3ChannelIOTCP : public ChannelIOSocketTCPAlwaysConnected {
public:
    static constexpr unsigned int ReceiveBufferSize = 4096;

    DNP3ChannelIOTCP(CChannelTaskActive* task, std::string const& host, std::string const& port);
    ~DNP3ChannelIOTCP() override;

    int GetActionOnTransactionTimeout() override;
};

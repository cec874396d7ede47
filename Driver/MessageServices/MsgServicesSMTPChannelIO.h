#pragma once

// The SMTP connector's link: a TCP connection that opens when a transaction
// needs it and closes after the connector's inactivity time, framed into
// whole SMTP replies. It keeps a copy of the connector's from address: with
// an invalid one the channel never connects and says why.
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "EmailAddress.h"

#include <string>

class MsgServicesSMTPChannelIO : public ChannelIOSocketTCPConnectOnDemand {
public:
    static constexpr unsigned int ReceiveBufferSize = 8192;

    MsgServicesSMTPChannelIO(CChannelTaskActive* task, std::string const& host, std::string const& port,
                             EmailAddress const& from);

    // With an invalid from address: state 1 "Invalid FromAddress: <why>"
    // and no connection; otherwise the on-demand start.
    bool ChannelIOStart(bool flag) override;
    // QUIT first (priority 7) while the connector's session is open, then
    // the stop of the link.
    void AddChannelShutdownTransactions(TagIdentification const& tag, bool flag, std::string const& reason) override;

private:
    EmailAddress m_From;
};

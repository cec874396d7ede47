#pragma once

// The serial I/O of a GE Fanuc channel. A reply time-out resets the SNP link
// before the next try (action 1), so that the next request attaches anew.
#include "ChannelIOSerial.h"

class GEFanucChannelIOSerial : public ChannelIOSerial {
public:
    GEFanucChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode);

    int GetActionOnTransactionTimeout() override;
};

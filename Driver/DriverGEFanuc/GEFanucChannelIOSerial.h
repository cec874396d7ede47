#pragma once

// The serial I/O of a GE Fanuc channel. A reply time-out resets the SNP link
// before the next try (action 1), so that the next request attaches anew.
//
// The SNP link sends a request only once it is attached to the request's
// CPU, and until then keeps a reference to the request rather than a copy:
// the I/O keeps its own copy of the last request for it.
#include "ChannelIOSerial.h"
#include "IOTxFrameBuffer.h"

class GEFanucChannelIOSerial : public ChannelIOSerial {
public:
    GEFanucChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode);

    int GetActionOnTransactionTimeout() override;
    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;

private:
    IOTxFrameBuffer m_Request;
};

#pragma once

// A single-request FDL master: each request of the driver (DA, SA, FC and
// data) goes out as a variable frame with the station's frame count bit; the
// answer is awaited for 1000 ms. A station that only acknowledges (SC, or
// SD1 with function 0) is polled for its data 10 ms later, with 500 ms for
// the answer. The data telegram goes to the handler; a refusal (SD1 with
// another function) fails the request with 64 and is forwarded too; no
// answer fails it with 2, counts no response, and starts the station's
// frame count afresh (FCB 1, FCV 0).
#include "CommProtocolProfibus.h"
#include "IOTxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolProfibusMaster : public CommProtocolProfibus {
public:
    static constexpr int ResponseTimeoutMs = 1000;
    static constexpr int PollResponseTimeoutMs = 500;
    static constexpr int PollDelayMs = 10;
    // Request bit set, FCB 1, FCV 0.
    static constexpr unsigned char InitialFCState = 0x60;

    enum MasterState : int {
        MasterIdle = 0,
        MasterAwaitingResponse = 1,
        MasterPollDue = 2,
    };

    CommProtocolProfibusMaster(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                               bool verbose);

    // frame: DA, SA, FC, data. A request whose length is outside 4 to 249
    // is refused with TxMessageFailed(16).
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    void ProcessCommProtocolTimeout() override;
    void ProcessValidRxFrame(IORxFrame const& frame) override;

    MasterState GetMasterState() const { return m_State; }
    unsigned char GetFCState(unsigned char station) const { return m_FCState[station]; }

private:
    void ProcessRxFrame(IORxFrame const& frame, unsigned char start, unsigned char fc);
    void SendPoll();
    void ToggleFCB();
    void ClearRequest();

    MasterState m_State = MasterIdle;
    unsigned char m_DA = 0;
    unsigned char m_SA = 0;
    unsigned char m_FunctionCode = 0;
    IOTxFrameBuffer m_TxFrame;
    unsigned char m_FCState[256];
};

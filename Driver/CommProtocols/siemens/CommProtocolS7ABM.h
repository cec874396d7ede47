#pragma once

// A balanced link in the manner of HDLC ABM to an MPI adapter on a serial
// line: SABM/UA sets it up, I-frames are numbered modulo 8 both ways with up
// to seven unacknowledged, RR acknowledges, REJ asks for a repeat, DISC/UA
// or DM takes it down. Frames carry no byte stuffing: an I-frame holds its
// length and the length's complement, and every frame ends in a
// CRC-16/X-25 sent low byte first.
//
// The handler hears TxMessageComplete(id, message number) for each
// acknowledged message, OnLogicalLinkDown(false) when the link goes down and
// OnLogicalLinkDown(true) when a disconnect it asked for completes.
// Control frames go out with send flag 1 (S-frames) or 2 (U-frames),
// I-frames and unprompted acknowledgements with 0.
#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"

#include <deque>
#include <vector>

class COMMPROTOCOLS_API CommProtocolS7ABM : public CommProtocol {
public:
    static constexpr unsigned int MaxMessageLength = 255;
    static constexpr unsigned int MaxUnacknowledged = 7;
    static constexpr int LinkTimeoutMs = 2000;

    static constexpr unsigned char Flag = 0x7E;
    static constexpr unsigned char SABM = 0xFC;
    static constexpr unsigned char DISC = 0xCA;
    static constexpr unsigned char UA = 0xCE;
    static constexpr unsigned char DM = 0xF8;

    enum Step7State : int {
        StateDisconnected = 0,
        StateSABMSent = 1,
        StateConnected = 2,
        StateDISCSent = 3,
        StateWaitDISCRx = 4,
    };

    enum Step7Event : int {
        EventStart = 0,
        EventStop = 1,
        EventRxSABM = 2,
        EventRxDISC = 3,
        EventRxUA = 4,
        EventRxDM = 5,
        EventTxComplete = 6,
        EventTimeout = 7,
    };

    enum Step7Action : int {
        ActionTxRR = 0,
        ActionTxSABM = 1,
        ActionTxDISC = 2,
        ActionTxUA = 3,
        ActionTxDM = 4,
        ActionLinkUp = 5,
        ActionLinkDown = 6,
        ActionDisconnectComplete = 7,
        ActionInvalid = 8,
    };

    // The name gets " S7ABM" appended.
    CommProtocolS7ABM(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                      bool verbose);
    ~CommProtocolS7ABM() override;

    // Raise Start / Stop.
    void StartS7ABM();
    void StopS7ABM();
    bool IsConnected() const { return m_State == StateConnected; }
    Step7State GetState() const { return m_State; }

    // Takes the message into the slot of the next free number and sends
    // what the link allows. A message over 255 bytes, or one beyond seven
    // unacknowledged, is refused with TxMessageFailed(16).
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    // Disconnected, every number 0, queued frames and messages dropped
    // without telling the handler; the receive buffer is discarded.
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;

    static char const* GetStateDescription(int state);
    static char const* GetEventDescription(int event);
    static char const* GetActionDescription(int action);

private:
    struct ControlFrame {
        unsigned char flag;
        unsigned char control;
    };
    struct MessageSlot {
        unsigned int length = 0;
        std::vector<unsigned char> data;
        bool used = false;
    };

    void ProcessS7ABMEvent(Step7Event event);
    void RunAction(Step7Action action);
    void QueueControlFrame(unsigned char flag, unsigned char control);
    void QueueSFrame(unsigned int type, unsigned char nr);
    void SendNextFrame();
    void SendFrame(unsigned char flag, unsigned char control, unsigned char const* data, unsigned int length,
                   bool iframe);
    void ResetMessageNumbers();
    void ResetStateAndMessageNumbers();
    // Frames what is buffered; false when bytes were thrown away.
    bool ProcessBufferedFrames();
    void DiscardToNextFlag();
    void ProcessFrame(unsigned char const* frame, unsigned int end);
    void ProcessIFrame(unsigned char control, unsigned char const* data, unsigned int length);
    void ProcessSFrame(unsigned char control);
    void ProcessUFrame(unsigned char control);
    // Acknowledges the messages before nr; false when none was. An nr
    // outside the messages sent and not yet acknowledged acknowledges
    // nothing and counts as an invalid message.
    bool ProcessAcknowledgement(unsigned char nr);
    unsigned int UnacknowledgedCount() const;

    IOTxFrameBuffer m_TxFrame;
    unsigned char m_VR = 0;
    unsigned char m_LastNRSent = 0;
    unsigned char m_VS = 0;
    unsigned char m_OldestUnacknowledged = 0;
    unsigned char m_NextFreeMessage = 0;
    std::deque<ControlFrame> m_ControlQueue;
    bool m_bSendInProgress = false;
    MessageSlot m_Slots[8];
    Step7State m_State = StateDisconnected;
};

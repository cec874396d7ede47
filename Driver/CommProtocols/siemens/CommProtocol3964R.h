#pragma once

// The 3964R procedure on a point-to-point serial line. Every transfer opens
// with a connection build-up (STX answered by DLE); the data travel with
// each DLE doubled and end with DLE ETX and a block check character (BCC);
// the receiver acknowledges with DLE or refuses with NAK. Both ends may
// start at any time: on a collision the low-priority end answers the
// peer's STX and receives first, the high-priority end ignores it.
//
// Messages queue here and go one at a time; the handler hears
// TxMessageComplete(id, 1) once the peer acknowledged one, or
// TxMessageFailed: 1 no answer within the build-up attempts or after the
// data, 16 framing error while sending or a message longer than 256 bytes,
// 64 refused by NAK or a stray character. Every event logs the state, the
// event and the new state. Control characters go out with send flag 1,
// data frames with 0.
#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"

#include <deque>

class CMessageDecoder3964R;

// 1 yields on a collision; any other value keeps its own build-up.
enum Priority3964R : int {
    Priority3964RHigh = 0,
    Priority3964RLow = 1,
};

class COMMPROTOCOLS_API CommProtocol3964R : public CommProtocol {
public:
    static constexpr unsigned int MaxMessageLength = 256;
    static constexpr unsigned int MaxReceivedMessageLength = 1026;

    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    static constexpr unsigned char DLE = 0x10;
    static constexpr unsigned char NAK = 0x15;

    enum Event : int {
        EventRxSTX = 0,
        EventRxDLE = 1,
        EventRxNAK = 2,
        EventRxChar = 3,
        EventRxMessage = 4,
        EventFramingError = 5,
        EventCRCError = 6,
        EventSendRequest = 7,
        EventTimeout = 8,
    };

    enum State : int {
        StateIdle = 0,
        StateDelayNAK = 1,
        StateDelayNAKPendingBuildUp = 2,
        StateReceiving = 3,
        StateReceivingPendingBuildUp = 4,
        StateBuildUp = 5,
        StateSending = 6,
    };

    // One queued message.
    struct MessageEntry {
        unsigned int length = 0;
        unsigned int number = 0;
        unsigned char data[MaxMessageLength];
    };

    // The name gets " 3964R" appended. The decoder is owned (null: one of
    // the protocol's own). timeoutMs is the time-out of every waiting state;
    // buildUpAttempts the STX a build-up may send before the message fails.
    CommProtocol3964R(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                      CMessageDecoder3964R* decoder, Priority3964R priority, unsigned int timeoutMs,
                      unsigned char buildUpAttempts, bool verbose);
    ~CommProtocol3964R() override;

    // Queues the frame's bytes and raises Send Request; a frame over 256
    // bytes is refused with TxMessageFailed(16).
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Clears the send in progress and starts the next queued message when
    // idle.
    void IOSendDataComplete() override;
    // Back to Idle: the queue is emptied without reports, the receive buffer
    // discarded, the timer cancelled.
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;

    bool IsSending() const { return m_State == StateSending; }
    bool IsIdle() const { return m_State == StateIdle; }
    State GetState() const { return m_State; }
    size_t GetSendQueueSize() const { return m_SendQueue.size(); }

    static char const* GetEventDescription(int event);
    static char const* GetStateDescription(int state);

protected:
    // Runs one event through the state table, logging state, event and new
    // state, then delivers a received message that is waiting.
    void ProcessEvent(Event event);

private:
    void ProcessEventInState(Event event);
    void Unexpected(Event event);
    void StartTimer();
    void StartBuildUp(unsigned char const* prefix, unsigned int count);
    void RetryBuildUp();
    void SendRequest();
    void CompleteCurrentSend();
    void DropFirstMessage();
    void TakeDecodedMessage();
    void SendControl(unsigned char first, int second = -1);
    void Reset3964RState();

    CMessageDecoder3964R* m_pDecoder;
    Priority3964R m_Priority;
    unsigned int m_TimeoutMs;
    unsigned char m_BuildUpAttempts;
    std::deque<MessageEntry> m_SendQueue;
    unsigned int m_MessageCounter = 0;
    State m_State = StateIdle;
    IOTxFrameBuffer m_TxFrame;
    bool m_bSendInProgress = false;
    unsigned char m_RetryCount = 0;
    unsigned char m_RxMessage[MaxReceivedMessageLength];
    unsigned int m_RxMessageLength = 0;
    bool m_bRxMessageWaiting = false;
};

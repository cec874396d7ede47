#pragma once

// What both ends of a GE Fanuc SNP serial link share: recognising SNP frames
// and the two-byte acknowledgements in the byte stream, checking them,
// acknowledging received message frames, assembling a mailbox and the text
// frames it announces into one message, and sending queued frames one at a
// time with acknowledgement, retry, turnaround delay and T3 idle
// supervision. Master and slave derive from it and get complete messages
// and attach requests through the pure virtual operations.
//
// Frames (ESC 0x1B, ETB 0x17):
//   attach request "A" / response "R", 24 bytes: ESC, type, 8-byte CPU id,
//     "0A00", "0", three blanks, ETB, 0x00, u16 LE 0, the check over bytes
//     0-21 as two hex digits;
//   inquiry "I" / mailbox "M", 40 bytes: ESC, type, 32 bytes, ETB, next
//     type, next length (u16 LE), 0x00, the check byte over bytes 0-38;
//   text "T", of the length the frame before announced: ESC, "T", data,
//     ETB, 0x00, u16 LE 0, 0x00, the check byte;
//   acknowledgement: ACK 0x06 or NAK 0x15, then a status (NAK: error code).
//
// A frame announcing a text frame shorter than 8 or longer than 512 bytes,
// or one that would take the message past the 8192-byte text buffer, is
// answered with NAK 0x02 and reported as a framing error, and the message
// is dropped: such a text frame could never be taken whole.
//
// All deadlines share the port's one timer; fatal errors reset the link
// through the (virtual) IOLinkFailed.
#include "CommProtocol.h"
#include "GEFanucSNPProtocolParams.h"
#include "IORxFrameBuffer.h"
#include "IOTxFrameBuffer.h"
#include "ZVTimestamp.h"

#include <list>

class COMMPROTOCOLS_API CommProtocolGEFanucSNP : public CommProtocol {
public:
    static constexpr unsigned char ESC = 0x1B;
    static constexpr unsigned char ETB = 0x17;
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char NAK = 0x15;

    static constexpr unsigned int AttachFrameLength = 24;
    static constexpr unsigned int MailboxFrameLength = 40;
    // ESC, "T", ETB, 0x00, u16, 0x00 and the check around the data.
    static constexpr unsigned int TextFrameOverhead = 8;
    static constexpr unsigned int RxFrameSize = 512;
    static constexpr unsigned int HeaderSize = 64;
    static constexpr unsigned int TextBufferSize = 8192;
    static constexpr unsigned int CPUIdSize = 8;

    enum RxState : int {
        RxIdle = 0,
        RxAckNakStatus = 1,
        RxMessageType = 2,
        RxFrameHexCheck = 3,
        RxFrameByteCheck = 4,
    };

    enum SendState : int {
        SendIdle = 0,
        Sending = 1,
        SendWaitAckNak = 2,
        SendAckNakBeforeComplete = 3,
    };

    // One frame waiting to go (and, when it needs one, for its ACK).
    struct SendItem {
        SendItem(bool requiresAck, int sendFlag, IOTxFrameBuffer&& frame);
        SendItem(SendItem&&) = default;
        SendItem& operator=(SendItem&&) = delete;
        SendItem(SendItem const&) = delete;

        bool m_bRequiresAck;
        int m_SendFlag;
        int m_RetriesLeft;
        IOTxFrameBuffer m_Frame;
    };

    CommProtocolGEFanucSNP(CFullDuplexIO* io, CCommMessageHandler* handler, GEFanucSNPProtocolParams const& params);
    ~CommProtocolGEFanucSNP() override;

    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    // Drops the frame being read, the message being assembled, every queued
    // frame and every deadline.
    void IOLinkFailed() override;
    // Runs the deadlines that have passed, then re-arms the timer.
    void ProcessCommProtocolTimeout() override;

    GEFanucSNPProtocolParams const& GetParams() const { return m_Params; }
    RxState GetRxState() const { return m_RxState; }
    SendState GetSendState() const { return m_SendState; }
    size_t GetSendQueueLength() const { return m_SendQueue.size(); }

    // The check of a whole frame but its last byte (or two hex digits).
    static unsigned char BlockCheck(IOTxFrameBuffer const& frame, unsigned int count);
    // A 24-byte attach request ("A") or response ("R") for cpuId.
    static void BuildAttachFrame(IOTxFrameBuffer& frame, char type, char const* cpuId);
    // A 40-byte inquiry or inquiry response: ESC, "I", 32 zero bytes, ETB,
    // no next frame, the check byte.
    static void BuildInquiryFrame(IOTxFrameBuffer& frame);
    // A text frame around count bytes of data from offset.
    static void BuildTextFrame(IOTxFrameBuffer& frame, IOTxFrameBuffer const& data, unsigned int offset,
                               unsigned int count);
    // Appends the check byte over everything written so far.
    static void AppendBlockCheck(IOTxFrameBuffer& frame);

protected:
    // An attach request or response arrived; cpuId is NUL-terminated.
    virtual void OnRxAttachMessage(char const* cpuId) = 0;
    // A whole message arrived: the mailbox or inquiry before its ETB, and
    // the data of the text frames it announced (empty when none).
    virtual void OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text) = 0;
    // A frame sent with bit 0 or 2 of its send flag was acknowledged, or
    // was given up after NAKs.
    virtual void OnTxSNPMessageComplete() = 0;
    // Lowers earliest to the soonest of this class's deadlines.
    virtual void GetNextSNPProtocolTimeout(CZVTimestamp& earliest) const;
    virtual void ProcessSNPProtocolTimeout(CZVTimestamp const& now);

    void QueueSNPMessage(bool requiresAck, int sendFlag, IOTxFrameBuffer&& frame);
    void QueueACK();
    void QueueNAK(unsigned char errorCode);
    void SendSNPBreak(int duration);
    void HandleFatalCommunicationError(char const* text);
    // Arms the port's timer for the earliest deadline (never disarms it).
    void SetEarliestSNPProtocolTimeout();
    // Sets a deadline and re-arms the timer.
    void SetDeadline(CZVTimestamp& deadline, CZVTimestamp const& when);
    // Now plus ms on the protocols' clock.
    static CZVTimestamp After(long long ms);
    // Forgets the frame being read (not the message being assembled).
    void DropPartialRxFrame();

private:
    void ProcessRxByte(unsigned char byte);
    void StartFrame(unsigned char type);
    void ProcessAttachFrame();
    void ProcessMessageFrame();
    // The message being assembled is dropped: NAK 0x02, framing error.
    void RefuseTextFrame(unsigned int announcedLength);
    void SendNextItem();
    void ProcessCompletedAckNak();
    void ResetLink();

    GEFanucSNPProtocolParams m_Params;

    RxState m_RxState = RxIdle;
    unsigned int m_BlockCheckLength = 0;
    unsigned int m_FrameLength = 0;
    unsigned char m_NextMessageType = 0;
    unsigned short m_NextFrameLength = 0;
    IORxFrameBuffer m_RxFrame {RxFrameSize};
    IORxFrameBuffer m_Header {HeaderSize};
    IORxFrameBuffer m_Text {TextBufferSize};
    bool m_bLastWasAck = false;
    unsigned char m_LastAckNakStatus = 0;
    unsigned int m_DiscardCount = 0;
    bool m_bRxDropped = false;

    SendState m_SendState = SendIdle;
    std::list<SendItem> m_SendQueue;
    CZVTimestamp m_TurnaroundDeadline {CZVTimestamp::Never};
    CZVTimestamp m_AckDeadline {CZVTimestamp::Never};
    CZVTimestamp m_T3Deadline {CZVTimestamp::Never};
    CZVTimestamp m_LastRxTime {CZVTimestamp::Never};
};

#pragma once

// The state a DNP3 channel keeps for one peer address: the primary data-link
// state machine (link reset, confirmed and unconfirmed user data, link status,
// test link, time-outs and retries with the frame-count bit), the secondary
// answers to the peer's primary frames, the transport layer both ways
// (segmentation into frames of at most 250 bytes, reassembly of fragments of
// at most 2048 bytes), application sequence numbers and confirmations, and
// the joining of multi-fragment responses (at most 1 MiB).
//
// Reference counted: created by CommProtocolDNP3Full::AddDNP3Outstation,
// deleted by the Release that drops the last reference. Everything but the
// reference count runs on the thread of the port that drives the channel.
#include "CommProtocolsExport.h"
#include "IORxFrameBuffer.h"
#include "IOTxFrameBuffer.h"
#include "ZVRefCount.h"
#include "ZVTimestamp.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class CommProtocolDNP3Full;
class CCommMessageHandler;

class COMMPROTOCOLS_API DNP3Outstation {
public:
    enum SendState {
        SecUnResetIdle = 0,
        SecResetIdle = 1,
        ResetLinkWait1 = 2,
        ResetLinkWait2 = 3,
        URLinkStatusWait = 4,
        TestWait = 5,
        CfmdDataWait = 6,
        RLinkStatusWait = 7,
    };
    static char const* SendStateText(SendState state);

    // The frame kinds passed as the port's send flag.
    enum FrameKind : unsigned char {
        KindDataLinkAnswer = 1,
        KindApplicationConfirm = 2,
        KindUserData = 3,
        KindResetLink = 4,
        KindRequestLinkStatus = 5,
        KindTestLink = 6,
    };

    static constexpr unsigned int FragmentCapacity = 2048;
    static constexpr unsigned int ApplicationFrameInitial = 4096;
    static constexpr unsigned int ApplicationFrameLimit = 1024 * 1024;

    // One queued application message. The object data are the driver's
    // frame, referenced: the driver keeps it unchanged until the message
    // completes or fails, or the link fails.
    struct ApplicationMessage {
        unsigned int number = 0;
        unsigned char control = 0;
        unsigned char functionCode = 0;
        unsigned short iin = 0;
        // A copy: the caller's frame may be gone before the last frame of
        // the message is built (the port may be busy when it is queued).
        std::shared_ptr<IOTxFrameBuffer const> objects;
        bool confirmed = false;
        unsigned int acknowledgedOffset = 0;
        unsigned int sentOffset = 0;
    };

    DNP3Outstation(CommProtocolDNP3Full* owner, unsigned short address, unsigned short masterAddress, bool verbose);
    DNP3Outstation(DNP3Outstation const&) = delete;
    DNP3Outstation& operator=(DNP3Outstation const&) = delete;

    void AddRef() { m_RefCount.Increment(); }
    // Deletes the record when the last reference goes.
    void Release();

    unsigned short GetAddress() const { return m_Address; }

    // Queues one message (control: the FIR, FIN, CON and UNS flags; the
    // sequence number is added here) and asks the channel for the port.
    void QueueApplicationMessage(unsigned char control, unsigned char functionCode, unsigned short iin,
                                 IOTxFrameBuffer const& objects);
    void QueueRequestLinkStatus();
    void QueueTestLinkStates();

    // A frame from the peer: primary (PRM set) or secondary.
    void ProcessRxDataLinkFrame(unsigned char ctrl, IORxFrame const& userData);
    // Builds and sends at most one frame; true when one was sent.
    bool SendNextDataLinkMessage();
    // The data-link wait ran out: resends (false) or, once the retries are
    // used up, gives up (true); a message that was being sent then leaves
    // the queue, since its failure is reported.
    bool ProcessDataLinkTimeout();
    // Drops every queued message (no report) and returns to the state of a
    // new record, keeping the message counter and transport send sequence.
    void IOLinkFailed();

    // The end of the current data-link wait; Never when idle.
    CZVTimestamp GetDataLinkTimeout() const { return m_Deadline; }
    bool IsWaitingForDataLink() const { return m_SendState >= ResetLinkWait1; }
    // Something is queued or wanted.
    bool HasPendingWork() const;
    SendState GetSendState() const { return m_SendState; }
    size_t GetQueuedMessageCount() const { return m_Queue.size(); }

    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

private:
    ~DNP3Outstation() = default;

    void PrintVerboseLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void LogVA(char const* format, va_list args) __attribute__((format(printf, 2, 0)));
    CCommMessageHandler* Handler() const;
    bool IsMasterSide() const;
    unsigned char Dir() const;
    void SetSendState(SendState state);

    // Sending (DNP3OutstationSend.cpp).
    void PutHeader(IOTxFrameBuffer& frame, unsigned char length, unsigned char ctrl) const;
    void SendHeaderOnly(IOTxFrameBuffer& frame, unsigned char ctrl, unsigned char kind);
    void SendDataLinkAnswer(unsigned char function);
    void SendPrimaryFrame(unsigned char ctrl, unsigned char kind);
    bool BuildTxMessageApplicationDataLinkFrame();
    void BuildTxMessageApplicationConfirm(bool unsolicited, unsigned char sequence);
    void AckDataLinkFrameOfApplicationMessage();
    void NackDataLinkFrameOfApplicationMessage();

    // Receiving (DNP3OutstationReceive.cpp).
    void ProcessRxRequest(unsigned char ctrl, IORxFrame const& userData);
    void ProcessRxResponse(unsigned char ctrl, IORxFrame const& userData);
    void LogUnexpected(unsigned char function);
    void ResetLink();
    // Counts a refused frame (NACK or an unexpected answer) of the first
    // message; true when that used up the retries.
    bool CountRefusal();
    // The first message leaves the queue, reported failed (reason 64).
    void FailRefusedMessage();
    void ProcessRxTransportFrame(unsigned char dataLinkFunction, IORxFrame const& userData);
    bool AppendToFragment(IORxFrame const& userData);
    void ProcessRxApplicationFragment(unsigned char dataLinkFunction);
    bool AppendToApplicationFrame(unsigned int offset, unsigned int count);
    void DeliverApplicationMessage(unsigned char dataLinkFunction, unsigned char functionCode, unsigned short iin,
                                   bool unsolicited, unsigned char const* bytes, unsigned int count);

    CZVRefCount m_RefCount;
    CommProtocolDNP3Full* m_pOwner;
    unsigned short m_Address;
    unsigned short m_MasterAddress;
    bool m_bVerbose;
    std::string m_LogName;

    std::deque<ApplicationMessage> m_Queue;
    unsigned int m_MessageCounter = 0;
    bool m_bLinkStatusWanted = false;
    bool m_bTestLinkWanted = false;
    unsigned int m_TransportSendSequence = 0;
    // The last primary frame, kept for resending, and its kind.
    IOTxFrameBuffer m_TxFrame;
    unsigned char m_FrameKind = 0;
    // Answers and application confirms, which are never resent, go in a
    // frame of their own so the kept primary frame survives them.
    IOTxFrameBuffer m_AnswerFrame;
    bool m_bLinkReset = false;
    SendState m_SendState = SecUnResetIdle;
    bool m_bFcb = false;
    CZVTimestamp m_Deadline {CZVTimestamp::Never};
    int m_Retries = 0;
    // Refusals (NACK or an unexpected answer) of the first message's frames
    // since its last acknowledged frame.
    int m_Refusals = 0;
    int m_SecondaryReset = 0;
    bool m_bExpectedFcb = false;
    unsigned int m_SolicitedSequence = 0;
    unsigned int m_UnsolicitedSequence = 0;
    // On a master, the SEQ the next solicited response fragment must carry:
    // its request's, then the next in line; -1 until a request goes out.
    int m_ResponseSequence = -1;
    bool m_bSendAck = false;
    bool m_bSendNack = false;
    bool m_bSendLinkStatus = false;
    bool m_bSendNotSupported = false;
    bool m_bConfirmUnsolicited = false;
    bool m_bConfirmSolicited = false;
    unsigned char m_TransportReceiveSequence = 0;
    IORxFrameBuffer m_Fragment {FragmentCapacity};
    bool m_bAssembling = false;
    unsigned char m_UnsolicitedConfirmSequence = 0;
    unsigned char m_SolicitedConfirmSequence = 0;
    // Object data of a multi-fragment response; collecting while a response
    // that began with FIR has not ended or been abandoned.
    std::vector<unsigned char> m_ApplicationFrame;
    unsigned int m_ApplicationFrameLength = 0;
    bool m_bCollecting = false;
};

#pragma once

// The requesting end of a GE Fanuc SNP link. Before the first request it
// attaches to the CPU the request names (the string hint; after a long break
// unless the settings skip it), then carries each request as a mailbox, with
// a text frame when the request is longer than the mailbox's 13 bytes, and
// hands the PLC's reply to the message handler. Inquiries keep the
// attachment alive while the line is quiet.
//
// The request (integer hint 0: the service byte) is not copied: the caller
// keeps it unchanged until it has been sent. A request handed over while a
// reply or an attach is awaited waits and goes when the link is attached
// and idle again; if that wait passes the inquiry interval without an
// answer, the link is reset and the waiting request attaches anew.
//
// Reply hints (protocol id 0): mailbox type 0xD1 (error) gives integer 1 =
// the error code and the mailbox; 0xD4 gives integer 1 = 0, integer 2 = 22
// (where the data start) and the mailbox; 0x94 gives integers 1 and 2 = 0
// and the text frames' data.
#include "CommProtocolGEFanucSNP.h"
#include "GEFanucSNPMasterProtocolParams.h"

class COMMPROTOCOLS_API CommProtocolGEFanucSNPMaster : public CommProtocolGEFanucSNP {
public:
    static constexpr int SendFlag = 7;
    static constexpr unsigned int MailboxRequestBytes = 13;

    enum MasterSendState : int {
        NotAttached = 0,
        SendLongBreak = 1,
        SendAttach = 2,
        AttachedIdle = 3,
        SendSNPMessage = 4,
        SendSNPInquiry = 5,
        SendSNPInquiryPendingSendMessage = 6,
    };

    CommProtocolGEFanucSNPMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                 GEFanucSNPMasterProtocolParams const& params);

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Forgets the attachment and any waiting request, then resets the link.
    void IOLinkFailed() override;

    MasterSendState GetMasterSendState() const { return m_MasterSendState; }
    static char const* GetMasterSendStateText(int state);
    char const* GetAttachedCPUId() const { return m_AttachedCPUId; }
    unsigned char GetSequenceNumber() const { return m_Sequence; }

protected:
    void OnRxAttachMessage(char const* cpuId) override;
    void OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text) override;
    void OnTxSNPMessageComplete() override;
    void GetNextSNPProtocolTimeout(CZVTimestamp& earliest) const override;
    void ProcessSNPProtocolTimeout(CZVTimestamp const& now) override;

private:
    void SetMasterSendState(MasterSendState state);
    void StartWaitingRequest();
    void StartAttachPLC();
    void SendAttachMessage();
    void SendMailboxMessage();
    void SendInquiryMessage();
    void ForgetAttachment();

    long long m_InquiryIntervalMS;
    long long m_BreakToAttachDelayMS;
    MasterSendState m_MasterSendState = NotAttached;
    IOTxFrameBuffer const* m_pRequest = nullptr;
    bool m_bRequestWaiting = false;
    unsigned char m_Service = 0;
    char m_RequestedCPUId[CPUIdSize] = {};
    char m_AttachedCPUId[CPUIdSize] = {};
    unsigned char m_Sequence = 0;
    CZVTimestamp m_InquiryDeadline {CZVTimestamp::Never};
    CZVTimestamp m_AttachDeadline {CZVTimestamp::Never};
};

#pragma once

// The answering end of a GE Fanuc SNP link: it plays one or more PLC CPUs,
// answers attach requests and inquiries itself, hands each received request
// to the message handler and sends the handler's reply back.
//
// Request hints (protocol id 0): the attached CPU id as the string, the
// service code as integer 0, integer 2 where the request data start in the
// frame delivered (0 for text frames, 21 in a mailbox, 26 for service 7),
// and for service 7 the segment byte and two u16 values as integers 3-5.
// Reply hints: integer 1, when not 0, is an error code sent in an error
// mailbox (0xD1); otherwise up to 14 reply bytes go in a 0xD4 mailbox and a
// longer reply in a 0x94 mailbox followed by a text frame.
#include "CommProtocolGEFanucSNP.h"

#include <vector>

class COMMPROTOCOLS_API CommProtocolGEFanucSNPSlave : public CommProtocolGEFanucSNP {
public:
    static constexpr int SendFlag = 7;
    static constexpr int AttachResponseSendFlag = 2;
    static constexpr unsigned int MailboxReplyBytes = 14;

    struct GEFanucPLC {
        char m_CPUId[CPUIdSize] = {};
    };

    CommProtocolGEFanucSNPSlave(CFullDuplexIO* io, CCommMessageHandler* handler,
                                GEFanucSNPProtocolParams const& params);

    // Adds a CPU to serve (at most 7 characters of the id are kept).
    void AddGEFanucPLC(char const* cpuId);
    // Sends the reply to the last request.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Forgets the attached CPU, then resets the link.
    void IOLinkFailed() override;

    // The attached CPU's id; null when none is attached.
    char const* GetAttachedCPUId() const;

protected:
    void OnRxAttachMessage(char const* cpuId) override;
    void OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text) override;
    void OnTxSNPMessageComplete() override;

private:
    void BuildReplyMailbox(IOTxFrameBuffer& frame, unsigned char type, unsigned char const* data,
                           unsigned int count, unsigned char nextType, unsigned short nextLength) const;
    void SendMailboxMessage(IOTxFrameBuffer&& frame);
    void SendTextMessage(IOTxFrameBuffer&& frame);

    std::vector<GEFanucPLC> m_PLCs;
    int m_AttachedPLC = -1;
    unsigned char m_Sequence = 0;
};

#pragma once

// The communication check of a data-file PLC: a PCCC diagnostic status
// (CMD 0x06, FNC 0x03). The reply's data goes to the model identity; a
// reply always finishes the poll, once.
#include "AllenBradleyModelIdentity.h"
#include "AllenBradleyTransCIP.h"
#include "AllenBradleyTransPCCC.h"
#include "ChannelTrans.h"

class AllenBradleyTransPoll : public ChannelTransAssociatedWithTaskQueueReq {
public:
    AllenBradleyTransPoll(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request);

    AllenBradleyModelIdentity const& GetModelIdentity() const { return m_Identity; }

protected:
    AllenBradleyModelIdentity m_Identity;
};

class AllenBradleyTransPollPCCC : public AllenBradleyTransPCCC<AllenBradleyTransPoll> {
public:
    AllenBradleyTransPollPCCC(TransactionHost& host, TagIdentification const& tag,
                              AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                              TaskQueueReq* request);

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;
};

// The communication check of an EtherNet/IP device: Get_Attributes_All of
// the identity object; the product name names the model.
class AllenBradleyTransPollCIP : public AllenBradleyTransCIP<AllenBradleyTransPoll> {
public:
    AllenBradleyTransPollCIP(TransactionHost& host, TagIdentification const& tag,
                             AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                             TaskQueueReq* request);

    // Whether the model takes the protected typed logical commands.
    bool SupportsProtectedTypedLogical() const { return m_Parameters.m_ProtectedTypedLogical != 0; }

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;
};

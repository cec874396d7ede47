#include "AllenBradleyTransPoll.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

namespace {


} // namespace

AllenBradleyTransPoll::AllenBradleyTransPoll(TransactionHost& host, TagIdentification const& tag,
                                             TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 1, request)
{
}

AllenBradleyTransPollPCCC::AllenBradleyTransPollPCCC(TransactionHost& host, TagIdentification const& tag,
                                                     AllenBradleyProtocolParameters const& parameters,
                                                     CAllenBradleyTNS& tns, TaskQueueReq* request)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, request)
{
    m_bAnyReplyFinishes = true;
    char name[32];
    std::snprintf(name, sizeof name, "Poll PLC %d", parameters.m_DestinationNode);
    SetTransactionName(name);
}

void AllenBradleyTransPollPCCC::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    PutPCCCHeader(frame, PCCCCode::DiagnosticCommand, PCCCCode::DiagnosticStatus);
}

bool AllenBradleyTransPollPCCC::ProcessPCCCReplyData(IORxFrame const& data)
{
    m_Identity.ExtractModelFromDiagnosticStatusResponse(data);
    TransactionPrintLog(DriverLogTransactions, "Model: %s", m_Identity.GetDisplayName().c_str());
    if (m_Identity.IsAddressingKnown())
        m_Parameters.m_ProtectedTypedLogical = m_Identity.IsProtectedTypedLogical() ? 1 : 0;
    SetCompletionCodeSuccess();
    return true;
}

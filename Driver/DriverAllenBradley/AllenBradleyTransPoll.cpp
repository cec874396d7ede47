/*
 * Checks that a controller answers and learns its model from the reply, either through a PCCC
 * diagnostic status or through the CIP identity object. Both variants fill the m_Identity of their
 * shared base, which is meaningful to callers once the transaction has succeeded. Each ends after
 * one reply, and a reply that cannot be used ends it as a failure.
 */
#include "AllenBradleyTransPoll.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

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
    // Makes ProcessReplyFrame report the transaction as finished even when the reply handling
    // returns false, so no second round is started.
    m_bAnyReplyFinishes = true;
    // The text needs at most 9 characters, 11 for a 32-bit number and the terminator, 21 of the 32
    // bytes.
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
    if (!m_Identity.ExtractModelFromDiagnosticStatusResponse(data)) {
        FailTransactionBecauseOfReplyFormatError("The diagnostic status reply of %u bytes is too short",
                                                 data.GetLength());
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "Model: %s", m_Identity.FormatModelNameForDisplay().c_str());
    SetCompletionCodeSuccess();
    return true;
}

namespace {

// Get_Attributes_All of the identity object (class 1, instance 1).
constexpr uint8_t ABIdentityRequest[] = {0x01, 0x02, 0x20, 0x01, 0x24, 0x01};
constexpr unsigned int ABIdentityMinimumReply = 15;
constexpr uint16_t ABVendorId = 1;

} // namespace

AllenBradleyTransPollCIP::AllenBradleyTransPollCIP(TransactionHost& host, TagIdentification const& tag,
                                                   AllenBradleyProtocolParameters const& parameters,
                                                   CAllenBradleyTNS& tns, TaskQueueReq* request)
    : AllenBradleyTransCIP(parameters, tns, host, tag, request)
{
    SetTransactionName("Read Identity Object");
}

void AllenBradleyTransPollCIP::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutBytes(ABIdentityRequest, sizeof ABIdentityRequest);
}

bool AllenBradleyTransPollCIP::ProcessUCMMReplyData(IORxFrame const& data, bool)
{
    // The length is tested first because the vendor is read from the first two bytes.
    if (data.GetLength() < ABIdentityMinimumReply) {
        FailTransactionBecauseOfReplyFormatError("The Get_Attributes_All response of the Identity Object was too short");
        return true;
    }
    // Tested before the model is extracted, so a device with another vendor number fails as not
    // recognised and leaves m_Identity as it was.
    if (data.GetUint16LE(0) != ABVendorId) {
        FailTransaction(TagCompletionDeviceNotRecognised, "The Ethernet/IP Device is not a recognized Allen Bradley PLC");
        return true;
    }
    // The name's length comes from the reply itself, so a reply that passed the minimum can still
    // end inside the name.
    if (!m_Identity.ExtractModelFromCIPGetObjectIdentityResponse(data)) {
        FailTransactionBecauseOfReplyFormatError("The identity object's product name runs past the reply's %u bytes",
                                                 data.GetLength());
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "Model: %s", m_Identity.FormatModelNameForDisplay().c_str());
    // SupportsProtectedTypedLogical reads this value back; until this point it returns what the
    // parameters held before the poll.
    m_Parameters.m_ProtectedTypedLogical = m_Identity.SupportsProtectedTypedLogicalCommands() ? 1 : 0;
    SetCompletionCodeSuccess();
    return true;
}

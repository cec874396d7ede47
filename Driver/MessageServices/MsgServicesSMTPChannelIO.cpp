/*
 * Opens an SMTP connector's TCP link on demand and has what arrives framed into SMTP replies. A
 * start first tests the from address taken at construction; a bad one puts a state text on the
 * channel and nothing connects. Shutdown queues an SMTP disconnect while a session is open, and
 * then the stop of the link itself.
 */
#include "MsgServicesSMTPChannelIO.h"

#include "BaseTagChannel.h"
#include "ChannelTaskActive.h"
#include "CommProtocolSMTPReply.h"
#include "DriverInstanceCollection.h"
#include "MessageServicesText.h"
#include "MsgServicesTransSMTPDisconnect.h"

MsgServicesSMTPChannelIO::MsgServicesSMTPChannelIO(CChannelTaskActive* task, std::string const& host,
                                                   std::string const& port, EmailAddress const& from)
    : ChannelIOSocketTCPConnectOnDemand(task, ReceiveBufferSize, host, port), m_From(from)
{
    SetCommProtocol(new CommProtocolSMTPReply(this, this, 0, host, false));
}

bool MsgServicesSMTPChannelIO::ChannelIOStart(bool flag)
{
    if (m_From.GetValidation() == EmailAddress::Valid)
        return ChannelIOSocketTCPConnectOnDemand::ChannelIOStart(flag);
    std::string why;
    EmailAddress::TranslateValidationResult(GetChannelTask()->GetCollection().GetServerLocale(),
                                            m_From.GetValidation(), why);
    std::string text = "Invalid FromAddress: " + why;
    // The prefix takes 21 of the 80 bytes, which leaves at most 59 for the translated reason.
    CutUtf8(text, 80);
    GetChannelTask()->SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError, text);
    return false;
}

void MsgServicesSMTPChannelIO::AddChannelShutdownTransactions(TagIdentification const& tag, bool flag,
                                                              std::string const& reason)
{
    CChannelTaskActive* task = GetChannelTask();
    // With no open session there is nobody to send a QUIT to, so only the stop is queued.
    if (task->IsLogicalConnectionOpen(tag))
        task->AddTransaction(new MsgServicesTransSMTPDisconnect(task->GetCollection(), tag),
                             ChannelTransactionQueue::ShutdownPriority);
    AddStopIOHandlerTransaction(flag, reason);
}

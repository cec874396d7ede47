/*
 * Joins the TCP connection of an endpoint with the OPC UA protocol it carries, and puts an orderly
 * close of the session before the kit's channel stop.
 */
#include "OpcUAChannelIO.h"

#include "ChannelTaskActive.h"
#include "ChannelTransactionQueue.h"
#include "CommProtocolOpcUAClient.h"
#include "DriverInstanceCollection.h"
#include "OpcUATransactions.h"

OpcUAChannelIO::OpcUAChannelIO(CChannelTaskActive* task, OpcUAEndpointURL const& url)
    : ChannelIOSocketTCPAlwaysConnected(task, BufferSize, url.GetHost(), url.GetPort(), nullptr)
{
}

void OpcUAChannelIO::SetUAClientCommProtocol(CommProtocolOpcUAClient* protocol)
{
    m_pProtocol = protocol;
    SetCommProtocol(protocol);
}

void OpcUAChannelIO::AddChannelShutdownTransactions(TagIdentification const& tag, bool flag,
                                                    std::string const& reason)
{
    // A default node id as token means that no session is open, and then only the stop is queued.
    // Otherwise CloseSession is queued first, carrying the token of the session it ends.
    if (m_pProtocol != nullptr && !(m_pProtocol->GetSessionAuthenticationToken() == OpcUANodeId())) {
        CChannelTaskActive* task = GetChannelTask();
        auto message = std::make_unique<OpcUAMessageCloseSession>();
        message->Req().m_DeleteSubscriptions = true;
        task->AddTransaction(new OpcUATransMessage(task->GetCollection(), tag, std::move(message),
                                                   m_pProtocol->GetSessionAuthenticationToken()),
                             ChannelTransactionQueue::ShutdownPriority);
    }
    AddStopIOHandlerTransaction(flag, reason);
}

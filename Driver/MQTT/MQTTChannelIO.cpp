/*
 * Sets up a TCP channel that speaks MQTT and queues its orderly shutdown. The constructor attaches
 * the protocol object; the will's topic and value are stored until shutdown. With a session open,
 * shutdown queues the offline publish, then DISCONNECT; the stop of the I/O handler is queued in
 * either case.
 */
#include "MQTTChannelIO.h"

#include "ChannelTaskActive.h"
#include "ChannelTransactionQueue.h"
#include "CommProtocolMQTT.h"
#include "DriverInstanceCollection.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTTransDisconnect.h"
#include "MQTTTransPublish.h"
#include "OpenSSLContext.h"

// The base class is initialised before the members, so tls.get() is read before tls is moved into
// m_pOwnedTLS. Only port is moved, because the body still needs host.
MQTTChannelIO::MQTTChannelIO(CChannelTaskActive* task, unsigned int receiveBufferSize,
                             unsigned int maximumTransmitSize, std::string host, std::string port,
                             std::unique_ptr<OpenSSLContext> tls)
    : ChannelIOSocketTCPAlwaysConnected(task, receiveBufferSize, host, std::move(port), tls.get()),
      m_pOwnedTLS(std::move(tls)), m_MaximumTransmitSize(maximumTransmitSize)
{
    SetCommProtocol(new CommProtocolMQTT(this, this, host, false));
}

MQTTChannelIO::~MQTTChannelIO() = default;

void MQTTChannelIO::SetLastWillTopicAndValue(std::string const& topic, std::string const& value)
{
    m_LastWillTopic = topic;
    m_LastWillOfflineValue = value;
}

void MQTTChannelIO::AddChannelShutdownTransactions(TagIdentification const& tag, bool flag,
                                                   std::string const& reason)
{
    if (m_bConnectedToServer) {
        CChannelTaskActive* task = GetChannelTask();
        TransactionHost& host = task->GetCollection();
        // An empty topic means no will was set, so DISCONNECT goes out alone.
        if (!m_LastWillTopic.empty())
            task->AddTransaction(new MQTTTransPublish(host, tag, MQTTPacketIdAllocator::ShutdownIdentifier,
                                                      m_LastWillTopic, m_LastWillOfflineValue,
                                                      m_MaximumTransmitSize),
                                 ChannelTransactionQueue::ShutdownPriority);
        task->AddTransaction(new MQTTTransDisconnect(host, tag), ChannelTransactionQueue::ShutdownPriority);
    }
    AddStopIOHandlerTransaction(flag, reason);
}

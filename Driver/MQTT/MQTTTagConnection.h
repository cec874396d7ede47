#pragma once

// The MQTT connection: a channel tag that holds one MQTT 3.1.1 session with a
// broker, and at the same time the I/O data source of the data tags that
// name an MQTT topic as their item. It subscribes (QoS 0) to every topic its
// data tags read, keeps the last message of each, and publishes tag writes
// (QoS 1, retained). It pings the broker every "PingInterval" and announces
// itself through its last-will topic: the online value on connect, the
// offline value on an orderly stop, and the broker sends the offline value
// (the will) when the session ends otherwise.
//
// Configuration (after the active channel's part, 82 bytes): PingInterval
// (TIME), PingOffset (TIME), HostName, PortNumber, UseTLS (u8),
// MaxRxMessageSize (u32), MaxTxMessageSize (u32), EnableDirectWrite (u8),
// UserName, Password (the stored password value as Base64 text),
// LastWillTopic, LastWillOnlineValue, LastWillOfflineValue. Run-time data
// (after the active channel's): the ping timer's 16-byte state.
//
// Threads: transactions, completions, received messages and the ping timer
// run on the channel task; data tags are added, removed, read and written
// from the tag database's threads. The topic table has its own lock; the
// connected flag and the disconnect's quality update have the session lock.
// The two are taken one after the other, never nested.
#include "BaseTagChannel.h"
#include "IODataSource.h"
#include "MQTTExport.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTTopicTable.h"
#include "TimerEntry.h"
#include "ZVTimerStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CTagDataMemoryBlock;
class MQTTChannelIO;
class MQTTTransConnect;
class MetadataTagType;
class OpenSSLContext;
class TagConfiguration;

MetadataTagType& MetadataMQTTTagConnection();
MetadataTagType& MetadataMQTTTagConnectionData();

class MQTTTagConnection : public CBaseTagChannelActive, public IODataSourceVMValue, public CTimerBase {
public:
    // Bytes the connection adds to the active channel's configuration and
    // run-time data blocks.
    static constexpr unsigned int ConfigurationPartSize = 82;
    static constexpr unsigned int DataPartSize = 16;
    static constexpr unsigned int MinimumMessageSize = 64;
    static constexpr unsigned int MaximumMessageSize = 65536;
    static constexpr int DataAddressKindMQTTTopic = 7;

    struct Settings {
        int64_t m_PingIntervalMS = 15000;
        int64_t m_PingOffsetMS = 0;
        std::string m_HostName;
        std::string m_PortNumber = "1883";
        bool m_bUseTLS = false;
        unsigned int m_MaxRxMessageSize = 4096;
        unsigned int m_MaxTxMessageSize = 4096;
        bool m_bEnableDirectWrite = false;
        std::string m_UserName;
        // Base64 text of the encrypted password value; never logged.
        std::string m_Password;
        std::string m_LastWillTopic;
        std::string m_LastWillOnlineValue = "Online";
        std::string m_LastWillOfflineValue = "Offline";
    };

    explicit MQTTTagConnection(TagCreationContext& context);
    ~MQTTTagConnection() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // The connection's fields of a configuration block, the sizes clamped to
    // 64...65536; a field the block's version does not have keeps its
    // default.
    static Settings ReadSettings(TagConfiguration const& configuration);
    // "ZV" and 20 upper-case hexadecimal digits from 10 random bytes.
    static std::string GenerateClientId();
    // Keep-alive of the CONNECT: three ping intervals in seconds, at most
    // 65535.
    static uint16_t KeepAliveSeconds(int64_t pingIntervalMS);
    // How long a request waits for its acknowledgement before the session
    // is given up: the keep-alive (the connect time-out of the channel
    // without one), at least the channel's reply time-out.
    static int64_t ReplyWaitMS(int64_t pingIntervalMS, int64_t replyTimeoutMS, int64_t connectTimeoutMS);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "CommCheck" pings the broker now; "DirectWriteString" and
    // "DirectWriteBit" publish to the topic argument; other commands go to
    // the kit.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    IODataSource* GetIODataSource() override { return this; }

    // Channel slots. The channel is online once the broker accepted the
    // session (a CONNACK with return code 0), not when TCP connects.
    bool IsOnlineWhenLinkIsUp() const override { return false; }
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;
    void ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame) override;

    // Data-source role.
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const override;
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;
    // A REAL or LREAL value as the shortest text that reads back as it.
    static std::string FloatPayload(CValue const& value);

    // The ping timer.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    Settings const& GetSettings() const { return m_Settings; }
    std::string const& GetClientId() const { return m_ClientId; }
    bool IsConnected() const { return m_bConnected.load(); }
    MQTTTopicTable const& GetTopicTable() const { return m_Topics; }

    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);

private:
    void ProcessCompletedConnectTransaction(MQTTTransConnect& transaction);
    // Queues a transaction of the session, waiting ReplyWaitMS for each
    // acknowledgement.
    void QueueSessionTransaction(CChannelTrans* transaction, int priority);
    // A request of the session got no acknowledgement in time: the session
    // is given up and the connection opens a new one.
    void FailOverWhenUnanswered(CChannelTrans const& transaction);
    void ConfigurePingTimer();
    void ScanTopicMapForChanges();
    // Each tag reads its value again and hands it to the database.
    void RefreshTags(std::vector<CBaseTagDataPoint*> const& tags);
    // True when the request's user may direct-write and the connection
    // allows it; otherwise the request failed.
    bool CheckDirectWritePermission(TaskQueueReqTagCommand* request);
    // Publishes text to topic for a write or a command: true when the
    // request is complete (refused), false when a publish was queued.
    bool PublishForRequest(std::string const& topic, std::string const& text, TaskQueueReqTagCommand* request,
                           int priority);
    bool IsOnline() const;
    MQTTChannelIO* GetMQTTChannelIO() const;

    Settings m_Settings;
    std::string m_ClientId;
    CTagDataMemoryBlock* m_pData;
    // Guards the connected flag with the disconnect's quality update.
    std::mutex m_SessionLock;
    std::atomic<bool> m_bConnected{false};
    CTimerEntry m_PingTimer;
    ZVTimerStatus m_PingTimerState;
    bool m_bPingTimerStateChanged = false;
    MQTTTopicTable m_Topics;
    // Shared with the SUBSCRIBE and UNSUBSCRIBE transactions, which take
    // their identifiers as they are sent, possibly after the connection was
    // deleted (a deleted connection's data tags unsubscribe).
    std::shared_ptr<MQTTPacketIdAllocator> m_pPacketIds = std::make_shared<MQTTPacketIdAllocator>();
};

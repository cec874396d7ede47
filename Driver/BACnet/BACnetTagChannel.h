#pragma once

// The BACnet/IP channel ("BACnetChannelIP" below the abstract
// "BACnetChannel"): a UDP socket bound to the BACnet port for a direct
// connection on the local network, or a socket connected to a BBMD for a
// foreign device, with the BACnet/IP link over it. A foreign device
// registers with the BBMD when the link comes up and again on the
// registration timer; the channel is on line only after a registration the
// BBMD accepted.
#include "BaseTagChannel.h"
#include "ChannelTrans.h"
#include "TimerEntry.h"
#include "ZVTimerStatus.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

class MessageHintsSend;
class MetadataTagType;

MetadataTagType& MetadataBACnetChannel();
MetadataTagType& MetadataBACnetChannelIP();
MetadataTagType& MetadataBACnetChannelIPData();

// The invoke ids of a channel's confirmed requests: 1, 2, ... 255, 0, 1 ...
class BACnetInvokeIDCounter {
public:
    uint8_t GetNextInvokID() { return static_cast<uint8_t>(++m_Value); }
    uint8_t GetValue() const { return m_Value.load(); }

private:
    std::atomic<uint8_t> m_Value{0};
};

// How the channel reaches its devices and where its broadcasts go.
class BACnetConnectionInformation {
public:
    static constexpr uint16_t DefaultPort = 47808;
    static constexpr unsigned int SocketAddressLength = 16;

    // Configured as a foreign device: broadcasts go through the BBMD.
    void SetForeignDevice();
    // Configured as a direct connection: portText a whole number 1-65535,
    // networkText "aaa.bbb.ccc.ddd/nn"; broadcasts go to the network's
    // broadcast address on that port. False, and nothing changed, when
    // either text is not valid.
    bool SetDirectConnection(std::string const& portText, std::string const& networkText);
    // A direct connection writes its broadcast socket address into the
    // hints' blob and sets int hint 2 to its length; a foreign device adds
    // nothing.
    void ApplyToSendHints(MessageHintsSend& hints) const;

    bool IsConfigured() const { return m_Configured != 0; }
    bool IsForeign() const { return m_Foreign != 0; }
    uint16_t GetPort() const { return m_Port; }
    sockaddr_in const& GetBroadcastAddress() const { return m_Broadcast; }
    unsigned int GetBroadcastAddressLength() const { return m_BroadcastLength; }

    // A whole decimal number 1-65535 and nothing else.
    static bool ParsePort(std::string const& text, uint16_t& port);

private:
    uint8_t m_Configured = 0;
    uint8_t m_Foreign = 1;
    uint16_t m_Port = DefaultPort;
    sockaddr_in m_Broadcast{};
    unsigned int m_BroadcastLength = 0;
};

class BACnetTagChannel : public CBaseTagChannelActive {
public:
    BACnetInvokeIDCounter& GetInvokeIDCounter() { return m_InvokeIDs; }
    BACnetConnectionInformation const& GetConnectionInfo() const { return m_Connection; }

protected:
    explicit BACnetTagChannel(TagCreationContext& context);

    BACnetInvokeIDCounter m_InvokeIDs;
    BACnetConnectionInformation m_Connection;
};

class BACnetTagChannelIP : public BACnetTagChannel, public CTimerBase {
public:
    // "BACnetPort", "ConnectionType", "BACnetNetwork", "BBMDAddress",
    // "RegistrationInterval", "RegistrationOffset".
    static constexpr unsigned int ConfigurationPartSize = 41;
    // The registration timer's status.
    static constexpr unsigned int DataPartSize = 16;
    static constexpr int64_t MinimumRegistrationIntervalMs = 60000;
    static constexpr int64_t MaximumRegistrationIntervalMs = 7200000;
    static constexpr int PriorityRegistration = 5;
    // Channel state and quality of a refused registration.
    static constexpr int StateRegistrationFailed = 14;
    static constexpr uint16_t QualityRegistrationFailed = 24;
    static constexpr int StateOnline = 15;

    explicit BACnetTagChannelIP(TagCreationContext& context);
    ~BACnetTagChannelIP() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // At most 2 hours, then at least 1 minute.
    static int64_t ClampRegistrationInterval(int64_t intervalMs);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnChannelConnected() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    bool IsForeignDevice() const { return m_bForeignDevice; }
    int64_t GetRegistrationIntervalMs() const { return m_RegistrationIntervalMs; }
    int64_t GetRegistrationOffsetMs() const { return m_RegistrationOffsetMs; }
    // The time-to-live sent with each registration: the interval in seconds.
    uint16_t GetTimeToLive() const;
    CTimerEntry& GetRegistrationTimer() { return m_RegistrationTimer; }

private:
    void QueueRegistration();
    void ReportInvalidConfiguration(std::string const& text);
    void RefreshTimerStatus();

    bool m_bForeignDevice = false;
    int64_t m_RegistrationIntervalMs = 300000;
    int64_t m_RegistrationOffsetMs = 0;
    CTimerEntry m_RegistrationTimer;
    ZVTimerStatus m_TimerStatus;
    bool m_bDataChanged = false;
    CTagDataMemoryBlock* m_pData;
};

// BVLC Register-Foreign-Device with the time-to-live in seconds. The BBMD's
// BVLC-Result completes it: 0x0000 succeeds, any other code fails it with the
// code in its text.
class BACnetTransRegisterForeignDevice : public CChannelTrans {
public:
    static constexpr int BVLCRegisterForeignDevice = 5;
    static constexpr int BVLCResultFunction = 0;

    BACnetTransRegisterForeignDevice(TransactionHost& host, TagIdentification const& tag, uint16_t timeToLive);

    bool CanExecuteWhenNotConnected() override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint16_t GetTimeToLive() const { return m_TimeToLive; }
    // The BBMD's result code (0xFFFF before a result arrived).
    uint16_t GetResultCode() const { return m_ResultCode; }

private:
    uint16_t m_TimeToLive;
    uint16_t m_ResultCode = 0xFFFF;
    bool m_bWaitOnly = false;
};

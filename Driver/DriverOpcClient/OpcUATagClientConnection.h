#pragma once

// The OPC UA connection: a channel tag that holds one session with an OPC
// UA server over OPC UA binary on TCP, and at the same time the I/O data
// source of the data tags whose item name is a node id. It opens the link,
// says Hello, opens a secure channel (fetching the server's certificate
// first with GetEndpoints when a secure policy has none yet), creates and
// activates a session, renews its security token at three quarters of the
// channel's lifetime, and polls the data tags' nodes with Read requests on
// its scan timer. Writes go out as Write requests; editors browse the
// server's address space through it.
//
// Configuration (after the active channel's part, 50 bytes): ScanInterval
// (TIME), ScanOffset (TIME), EndpointURL, SecurityPolicy (u8),
// SecureChannelLifetime (TIME), AuthenticationMethod (u8), UserName,
// Password (the stored password value as Base64 text). Run-time data (after
// the active channel's): the scan timer's and the security-token timer's
// 16-byte states.
//
// Threads: transactions, their completions and the timers run on the
// channel task; data tags are added, removed, read and written from the tag
// database's threads. The value map is guarded by the data-source lock.
#include "BaseTagChannel.h"
#include "IODataSource.h"
#include "OpcUAEndpointURL.h"
#include "OpcUAValueMap.h"
#include "PasswordValue.h"
#include "TimerEntry.h"
#include "ZVTimerStatus.h"

#include <openssl/ossl_typ.h>

#include <cstdint>
#include <memory>
#include <string>

class CChannelTrans;
class CertificateAndKeyTagFile;
class CommProtocolOpcUAClient;
class CTagDataMemoryBlock;
class MetadataTagType;
class OpcUAChannelIO;
class OpcUATransHello;
class OpcUATransMessage;
class OpcUATransOpenSecureChannel;
class TagConfiguration;
class TagFileCollection;
class TaskQueueReq;
class TaskQueueReqTagCommand;
class TaskQueueReqTagGetPropertyEnum;

MetadataTagType& MetadataOpcUAClient();
MetadataTagType& MetadataOpcUAClientData();

class OpcUATagClientConnection : public CBaseTagChannelActive, public IODataSourceVMValue, public CTimerBase {
public:
    static constexpr unsigned int ConfigurationPartSize = 50;
    static constexpr unsigned int DataPartSize = 32;
    static constexpr int64_t MinimumChannelLifetimeMs = 300000;
    static constexpr int64_t MaximumChannelLifetimeMs = 864000000;
    static constexpr int64_t DefaultChannelLifetimeMs = 3600000;
    static constexpr double SessionTimeoutMs = 600000;
    static constexpr unsigned int SecurityPolicyCount = 6;
    static constexpr uint32_t RefreshRight = 1;

    // Configuration error codes of the data tags.
    static constexpr int ResultStatusNotGood = 10;
    static constexpr int ResultOffline = 20;
    static constexpr int ResultNotSupported = 21;
    static constexpr int ResultArrayNode = 22;
    static constexpr uint16_t QualityGood = 192;
    static constexpr uint16_t QualityConfigError = 4;
    static constexpr uint16_t QualityOffline = 24;

    // Priorities of the connection's transactions.
    static constexpr int PriorityScan = 1;
    static constexpr int PriorityBrowse = 3;
    static constexpr int PriorityWrite = 4;
    static constexpr int PrioritySetup = 5;
    static constexpr int PriorityCloseSession = 7;

    struct Settings {
        int64_t m_ScanIntervalMS = 15000;
        int64_t m_ScanOffsetMS = 0;
        std::string m_EndpointURL;
        unsigned int m_SecurityPolicy = 0;
        int64_t m_ChannelLifetimeMS = DefaultChannelLifetimeMs;
        unsigned int m_AuthenticationMethod = 0;
        std::string m_UserName;
        // Base64 text of the encrypted password value; never logged.
        std::string m_Password;
    };

    // What a setup request that failed leaves for the channel's state.
    struct SetupTransactionError {
        std::string m_Reason;
        std::string m_Operation;
        unsigned int m_ErrorCode = 0;
        std::string m_ErrorText;
    };

    explicit OpcUATagClientConnection(TagCreationContext& context);
    ~OpcUATagClientConnection() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);
    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);
    // "SecureChannelLifetime" within 5 minutes and 10 days.
    static int64_t ClampChannelLifetime(int64_t milliseconds);
    // The standard URI of a "SecurityPolicy" option; null above 5.
    static char const* SecurityPolicyUri(unsigned int index);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // "Refresh" polls now, "RenewSecurityToken" renews the token; other
    // commands go to the kit.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;
    IODataSource* GetIODataSource() override { return this; }
    // The link up is not on line: the session is, once activated.
    bool IsOnlineWhenLinkIsUp() const override { return false; }
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;

    // Data-source role.
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    bool RequestIOItemNameEnum(CBaseTagDataPoint* dataPoint, int browseType, std::string const& position, TagIcon icon,
                               TaskQueueReqTagGetPropertyEnum* request) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;

    // The scan and security-token timers.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // Browsing below position (browse type 0) or the path to it (1): true
    // when the request is complete (refused), false when a transaction
    // completes it.
    using IODataSourceVMValue::GetIOItemNameEnum;
    bool GetIOItemNameEnum(CBaseTagDataPoint* dataPoint, TagIcon icon, int browseType, std::string const& position,
                           TaskQueueReqTagGetPropertyEnum* request);

    Settings const& GetSettings() const { return m_Settings; }
    CommProtocolOpcUAClient* GetUAClientCommProtocol() const { return m_pProtocol; }
    std::string const& GetSecurityPolicyUri() const { return m_SecurityPolicyUri; }
    int64_t GetRequestedChannelLifetime() const { return m_RequestedLifetimeMs; }
    int64_t GetRevisedChannelLifetime() const { return m_RevisedLifetimeMs; }
    CTimerEntry const& GetScanTimer() const { return m_ScanTimer; }
    CTimerEntry const& GetSecurityTokenTimer() const { return m_SecurityTokenTimer; }
    SetupTransactionError const& GetSetupTransactionError() const { return m_SetupError; }
    bool IsGetEndpointsFirst() const { return m_bGetEndpointsFirst; }
    // Under the data-source lock.
    OpcUAValueMap const& GetValueMap() const { return m_ValueMap; }
    bool IsScanPollInProgress() const { return m_pScanPoll != nullptr; }

    // Records why a setup request failed: "OPC UA <operation> request
    // failed", with the transaction's device error code and text.
    void StoreSetupTransactionFailureReason(CChannelTrans const& transaction, char const* operation);
    void StoreSetupTransactionFailureReason(char const* reason, char const* operation);
    // Fails the link and leaves the channel in the invalid-configuration
    // state with the recorded reason.
    void FailChannelDueToSetupTransactionFailure();
    // A Renew of the security token (the command completes with it).
    void BeginRenewSecurityTokenTransaction(TaskQueueReqTagCommand* command);
    // One Read of every node to be read; false when there was none (no
    // transaction).
    bool BeginPollTransaction(TaskQueueReqTagCommand* command, int priority);

private:
    bool IsOnline() const;
    bool CanAcceptTransactions() const;
    // The host's name as the client's application URI and certificate give
    // it ("localhost" when the host is not known).
    std::string HostName() const;
    OpcUANodeId SessionToken() const;
    void QueueMessage(std::unique_ptr<OpcUAMessage> message, int priority, TaskQueueReq* request = nullptr);
    void CopyTimerStates();

    void ProcessHelloTransactionComplete(OpcUATransHello& transaction);
    void ProcessOpenSecureChannelTransactionComplete(OpcUATransOpenSecureChannel& transaction);
    void ProcessMessageTransactionComplete(OpcUATransMessage& transaction);
    void ProcessCompletedGetEndpoints(OpcUATransMessage& transaction);
    void ProcessCompletedCreateSession(OpcUATransMessage& transaction);
    void ProcessCompletedActivateSession(OpcUATransMessage& transaction);
    void ProcessCompletedUAMessageRead(OpcUATransMessage& transaction);
    void ProcessCompletedUAMessageWrite(OpcUATransMessage& transaction);
    void ProcessCompletedUAMessageBrowse(OpcUATransMessage& transaction);
    void ProcessCompletedBrowseNameRead(OpcUATransMessage& transaction, TaskQueueReqTagGetPropertyEnum* request);
    void StartBrowseTransaction(OpcUANodeId const& node, int direction, TaskQueueReqTagGetPropertyEnum* request,
                                bool path);
    // Asks for the next references of a browse result (round counts the
    // BrowseNext requests of that browse so far), or, with release, gives
    // the continuation point back to the server.
    void StartBrowseNextTransaction(OpcUAByteString const& point, bool release,
                                    TaskQueueReqTagGetPropertyEnum* request, unsigned round);

    // Secure policies.
    bool LoadServerCertificateFromTagFile();
    void SetServerCertificate(std::string const& der);
    bool IsServerCertificateTrusted(std::string& reason);
    // Holds the trusted and rejected folders of server certificates.
    std::string GetCertificatesFolder() const;
    void ClearServerCertificate();

    Settings m_Settings;
    CTimerEntry m_ScanTimer;
    CTimerEntry m_SecurityTokenTimer;
    OpcUAEndpointURL m_EndpointURL;
    unsigned int m_SecurityPolicy = 0;
    int64_t m_RequestedLifetimeMs = DefaultChannelLifetimeMs;
    std::string m_SecurityPolicyUri;
    unsigned int m_AuthenticationMethod = 0;
    std::string m_UserName;
    PasswordValue m_Password;
    CommProtocolOpcUAClient* m_pProtocol = nullptr;
    X509* m_pServerCertificate = nullptr;
    std::unique_ptr<CertificateAndKeyTagFile> m_pClientCertificate;
    int64_t m_RevisedLifetimeMs = DefaultChannelLifetimeMs;
    OpcUAValueMap m_ValueMap;
    OpcUATransMessage const* m_pScanPoll = nullptr;
    SetupTransactionError m_SetupError;
    ZVTimerStatus m_TimerStates[2] = {};
    bool m_bDataChanged = false;
    bool m_bGetEndpointsFirst = false;
    CTagDataMemoryBlock* m_pData;
    TagFileCollection* m_pTagFiles;
};

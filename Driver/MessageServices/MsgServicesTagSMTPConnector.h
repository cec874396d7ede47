#pragma once

// The SMTP connector: a channel tag that talks to one SMTP server and sends
// the messages other tags (and clients, through "SendMessageTo") give it.
//
// Its tag type and run-time data type are built on first use, because the
// alarm router and the text report refer to the connector type from their
// own static initialisers, which may run first.
//
// Configuration (after the active channel's part): HostName, PortNumber (a
// text: a service name or a number), FromAddress, InactivityTimeout (ms),
// UserName, Password (the stored password value as Base64 text). Run-time
// data (after the active channel's): MessagesSent, MessagesRejected,
// SMTPAuthMethod.
#include "BaseTagChannel.h"
#include "EmailAddress.h"
#include "MessageServicesExport.h"

#include <cstdint>
#include <memory>
#include <string>

class MetadataTagType;
class MsgServicesSMTPChannelIO;
class OpenSSLContext;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesTagSMTPConnector();
MetadataTagType& MetadataMsgServicesTagSMTPConnectorData();

class MsgServicesTagSMTPConnector : public CBaseTagChannelActive {
public:
    // Bytes the connector adds to the active channel's configuration and
    // run-time data blocks.
    static constexpr unsigned int ConfigurationPartSize = 48;
    static constexpr unsigned int DataPartSize = 42;
    static constexpr unsigned int AuthMethodBytes = 32;
    // Queue priorities: the session's set-up runs before a waiting send.
    static constexpr int SendPriority = 4;
    static constexpr int SessionPriority = 5;
    // The tracking event of each accepted "SendMessageTo".
    static constexpr uint16_t SendMessageEventSeverity = 500;
    static constexpr uint8_t SendMessageEventCategory = 17;

    struct Settings {
        std::string m_HostName;
        std::string m_PortNumber;
        std::string m_FromAddress;
        int64_t m_InactivityTimeoutMS = 0;
        std::string m_UserName;
        // Base64 text of the encrypted password value; never logged.
        std::string m_Password;
    };

    explicit MsgServicesTagSMTPConnector(TagCreationContext& context);
    ~MsgServicesTagSMTPConnector() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // The connector's fields of a configuration block; a field the block's
    // version does not have keeps its default.
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    // Takes the settings; host and port only while the channel's task does
    // not run (they make its link), the inactivity time-out at once.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "SendMessageTo" (To, Subject, Message) queues one message; every other
    // command goes to the channel.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    // Drives the session: after the greeting and EHLO, STARTTLS and EHLO
    // again, then AUTH; a refused opening fails the waiting sends and drops
    // the link; each message counts as sent or rejected.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;
    void OnChannelStateChange(int state, uint16_t quality, std::string const& text) override;
    void GetChannelTagStateReport(CTagStatusReport& report) const override;
    void ResetStatistics(CClientAccessContext const& context) override;

    // Fails every waiting transaction with the failed one's code and text and
    // drops the link (QUIT first while the session is open).
    void FailExistingTransactionsAndScheduleQuit(CChannelTrans const& failed);
    // The method in use ("CRAM-MD5", "PLAIN"; empty: none), at most 32 bytes.
    void SetAuthenticationMethod(std::string const& text);

    Settings const& GetSettings() const { return m_Settings; }
    EmailAddress const& GetFromAddress() const { return m_From; }
    uint32_t GetMessagesSent() const { return m_MessagesSent; }
    uint32_t GetMessagesRejected() const { return m_MessagesRejected; }
    std::string const& GetAuthenticationMethod() const { return m_AuthMethod; }

private:
    void WriteData();

    Settings m_Settings;
    EmailAddress m_From;
    bool m_bFromAddressRead = false;
    // Owned by the channel's task once installed.
    MsgServicesSMTPChannelIO* m_pIO = nullptr;
    std::unique_ptr<OpenSSLContext> m_pTLS;
    CTagDataMemoryBlock* m_pData;
    uint32_t m_MessagesSent = 0;
    uint32_t m_MessagesRejected = 0;
    std::string m_AuthMethod;
    bool m_bDataChanged = true;
    // The warning about a password sent in clear went out for this link.
    bool m_bCleartextWarned = false;
    // The session on the current link is open (greeting, EHLO, STARTTLS and
    // AUTH as needed went through).
    bool m_bSessionReady = false;
};

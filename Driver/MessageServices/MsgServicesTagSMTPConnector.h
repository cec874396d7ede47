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
#include "MessageServicesExport.h"

#include <cstdint>
#include <string>

class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesTagSMTPConnector();
MetadataTagType& MetadataMsgServicesTagSMTPConnectorData();

class MsgServicesTagSMTPConnector : public CBaseTagChannelActive {
public:
    // Bytes the connector adds to the active channel's configuration and
    // run-time data blocks.
    static constexpr unsigned int ConfigurationPartSize = 48;
    static constexpr unsigned int DataPartSize = 42;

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
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;

    Settings const& GetSettings() const { return m_Settings; }

private:
    Settings m_Settings;
};

#pragma once

// The MELSEC channels: the abstract "MelsecChannel" and the creatable serial
// ("MelsecChannelSerial": Port, Mode, CommFormat), TCP and UDP
// ("MelsecChannelTCP", "MelsecChannelUDP": Host, Port) channels. Each builds
// the kit's channel I/O with the MELSEC link protocol over it, and tells the
// devices below it how to frame their requests.
#include "BaseTagChannel.h"
#include "MelsecProtocolParameters.h"

#include <string>

class MetadataTagType;

MetadataTagType& MetadataMelsecChannel();
MetadataTagType& MetadataMelsecChannelSerial();
MetadataTagType& MetadataMelsecChannelTCP();
MetadataTagType& MetadataMelsecChannelUDP();

class MelsecTagChannel : public CBaseTagChannelActive {
public:
    MelsecProtocolParameters const& GetProtocolParameters() const { return m_Parameters; }

protected:
    MelsecTagChannel(TagCreationContext& context, MelsecProtocolParameters const& parameters);

    MelsecProtocolParameters m_Parameters;
};

class MelsecTagChannelSerial : public MelsecTagChannel {
public:
    // Port and Mode texts and the CommFormat byte.
    static constexpr unsigned int ConfigurationPartSize = 17;

    explicit MelsecTagChannelSerial(TagCreationContext& context);

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The common settings; a channel whose task is not running gets a new
    // serial I/O in the configured format ("CommFormat" + 1).
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Port": the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

private:
    std::string m_Port;
};

// A TCP connection kept open between transactions, or a connected UDP socket.
class MelsecTagChannelTCP : public MelsecTagChannel {
public:
    // Host and Port texts.
    static constexpr unsigned int ConfigurationPartSize = 16;

    explicit MelsecTagChannelTCP(TagCreationContext& context);

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
};

class MelsecTagChannelUDP : public MelsecTagChannel {
public:
    static constexpr unsigned int ConfigurationPartSize = 16;

    explicit MelsecTagChannelUDP(TagCreationContext& context);

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
};

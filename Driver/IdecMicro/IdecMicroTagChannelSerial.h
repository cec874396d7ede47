#pragma once

// The IDEC serial channel (tag type "IdecMicroChannelSerial"): a serial port
// ("Port", "Mode") carrying the IDEC link to the PLCs on it.
#include "BaseTagChannel.h"
#include "ChannelIOSerial.h"

class MetadataTagType;

MetadataTagType& MetadataIdecMicroChannelSerial();

class CIdecMicroTagChannelSerial : public CBaseTagChannelActive {
public:
    // Bytes of the channel's own part: the Port and Mode texts.
    static constexpr unsigned int ConfigurationPartSize = 16;

    explicit CIdecMicroTagChannelSerial(TagCreationContext& context);
    ~CIdecMicroTagChannelSerial() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The common settings; a channel whose task is not running gets a new
    // I/O object for its port and mode.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Port": the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

private:
    std::string m_Port;
};

// The serial I/O of the channel with the IDEC link protocol over it.
class IdecMicroChannelIO : public ChannelIOSerial {
public:
    IdecMicroChannelIO(CChannelTaskActive* task, std::string const& port, std::string const& mode);
};

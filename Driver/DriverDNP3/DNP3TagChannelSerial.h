#pragma once

// A DNP3 channel over a serial port: the kit's serial I/O carrying the DNP3
// link in master mode, named after the port. The path is built while the
// channel task does not run; the data-link settings reach the running link
// on every configuration change.
#include "DNP3TagChannel.h"

#include <string>

MetadataTagType& MetadataDNP3ChannelSerial();

class DNP3TagChannelSerial : public DNP3TagChannel {
public:
    // Bytes of the serial record after the channel record.
    static constexpr unsigned int SerialPartSize = 26;

    explicit DNP3TagChannelSerial(TagCreationContext& context);
    ~DNP3TagChannelSerial() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Port" offers the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

private:
    std::string m_PortName;
};

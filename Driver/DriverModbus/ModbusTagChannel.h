#pragma once

// A Modbus channel: one TCP connection (Modbus TCP or RTU over TCP) or one
// serial port (RTU or ASCII) to Modbus devices. From its configuration it
// builds the kit's channel I/O object with the Modbus link protocol and
// hands it to its channel task, which runs the devices' transactions one at
// a time. The path of a running channel is not rebuilt.
#include "BaseTagChannel.h"

#include <cstdint>
#include <string>

class MetadataTagType;

// Tag types of the channels (built on first use).
MetadataTagType& MetadataModbusChannel();
MetadataTagType& MetadataModbusChannelTCP();
MetadataTagType& MetadataModbusChannelSerial();

class ModbusTagChannel : public CBaseTagChannelActive {
public:
    // Sizes of the Modbus part of the configuration block.
    static constexpr unsigned int TCPPartSize = 17;
    static constexpr unsigned int SerialPartSizeBefore334 = 17;
    static constexpr unsigned int SerialPartSize = 19;
    // Characters of silence between two RTU transactions when the
    // configuration does not say.
    static constexpr unsigned short DefaultTransmitDelay = 4;

    ModbusTagChannel(TagCreationContext& context, bool tcp);
    ~ModbusTagChannel() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // A serial channel answers "Port" with the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

    // The framing variant of the channel's transactions (ModbusFramingVariant).
    uint8_t GetProtocol() const { return m_Protocol; }
    bool IsTCP() const { return m_bTCP; }

    static void GetTCPSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void GetSerialSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* CreateTCP(TagCreationContext& context);
    static CBaseTag* CreateSerial(TagCreationContext& context);

private:
    bool m_bTCP;
    std::string m_PortName;
    std::string m_Mode;
    uint8_t m_Protocol = 0;
};

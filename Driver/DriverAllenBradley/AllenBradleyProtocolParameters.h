#pragma once

// What a PCCC transaction knows of its channel and device, copied into it
// when it is made.
#include "AllenBradleyTagChannel.h"
#include "CIPRoutePath.h"

#include <cstdint>

struct AllenBradleyProtocolParameters : AllenBradleyChannelParameters {
    // 1 when the device is a ControlLogix/CompactLogix.
    uint32_t m_LogixFamily = 0;
    // 1 when the device is reached through a 1761-NET gateway.
    uint32_t m_ViaGateway = 0;
    CIPRoutePath m_RoutePath;
    // Non-zero: the PLC sits behind a serial-to-Ethernet interface module
    // and is addressed with PCCC items.
    uint8_t m_InterfaceModule = 0;
    // The DF1 destination station.
    uint8_t m_DestinationNode = 0;
    // 1: the PLC takes the protected typed logical commands (SLC and
    // MicroLogix); 0: the PLC-5 commands.
    uint8_t m_ProtectedTypedLogical = 0;
    // The layout of the PLC's configuration file (0-3).
    uint8_t m_ConfigFileType = 0;
};

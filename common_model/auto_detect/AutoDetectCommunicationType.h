#pragma once

// How a device search reaches its devices.
#include "CommonModelExport.h"

#include <cstdint>

enum CommunicationTypeEnum : uint32_t {
    CommunicationTypeSerial = 1,
    CommunicationTypeUDPIP = 2,
    CommunicationTypeTCPIP = 3,
    CommunicationTypeISOTCP = 4,
};

// "Serial", "UDP/IP", "TCP/IP", "ISO TCP", or "Unknown" for other values.
COMMON_MODEL_API char const* GetCommunicationTypeName(unsigned type);

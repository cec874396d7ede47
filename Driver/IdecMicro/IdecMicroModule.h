#pragma once

// The IDEC plug-in's resource module and the ids of its texts. Description
// ids are also the ids of the properties within a tag.
#include "IdecMicroExport.h"

class CZVModule;

enum IdecMicroMessageId : unsigned {
    IDEC_MSG_CHANNEL_SERIAL = 102,     // "Idec Micro serial channel"
    IDEC_MSG_PLC = 103,                // "Idec Micro PLC"
    IDEC_MSG_REGISTER_BLOCK = 104,     // "Idec Micro register block"
    IDEC_MSG_DIGITAL = 105,            // "Idec Micro digital tag"
    IDEC_MSG_ANALOG = 106,             // "Idec Micro analog tag"
    IDEC_MSG_WORD = 107,               // "Idec Micro word tag"
    IDEC_MSG_GROUP_SCAN_INTERVAL = 120, // "Scan Interval"
    IDEC_MSG_GROUP_SCAN_PARAMETERS = 121, // "Scan Parameters"
    IDEC_MSG_DETECTOR = 146,           // "Scans serial ports for Idec Micro PLCs. ..."
    IDEC_MSG_DETECTED_DEVICE = 180,    // "%s at address %u on port %s"
    IDEC_MSG_DIRECT_WRITE = 203,       // "Direct write"
    IDEC_MSG_PORT = 5900,
    IDEC_MSG_MODE = 5901,
    IDEC_MSG_CHANNEL = 5904,
    IDEC_MSG_DEVICE = 5905,
    IDEC_MSG_SCAN_INTERVAL = 5906,
    IDEC_MSG_SCAN_OFFSET = 5907,
    IDEC_MSG_DATA_ADDRESS = 5908,
    IDEC_MSG_BYTE_COUNT = 5909,
    IDEC_MSG_REGISTER_BLOCK_REF = 5910,
    IDEC_MSG_ALLOW_CONTROLS = 5911,
    IDEC_MSG_REGISTER_BLOCK_OFFSET = 5912,
    IDEC_MSG_BIT_OFFSET = 5913,
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_IdecMicroModule;

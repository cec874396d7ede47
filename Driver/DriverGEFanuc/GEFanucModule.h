#pragma once

// The GE Fanuc plug-in's resource module and the ids of its texts.
// Description ids are also the ids of the properties within a tag.
class CZVModule;

enum GEFanucMessageId : unsigned {
    GEF_MSG_CHANNEL_SERIAL = 102,       // "GE Fanuc Serial Channel"
    GEF_MSG_PLC = 103,                  // "GE Fanuc PLC"
    GEF_MSG_DIRECT_WRITE_BIT = 110,     // "Direct Write Bit"
    GEF_MSG_DIRECT_WRITE_WORD = 111,    // "Direct Write Word"
    GEF_MSG_GROUP_SNP = 123,            // "SNP Protocol"
    GEF_MSG_DETECT_SERIAL = 146,        // "Scans serial ports for GE Fanuc PLCs."
    GEF_MSG_DETECTED_DEVICE = 180,      // "%s on port %s"
    GEF_MSG_PORT = 6600,
    GEF_MSG_MODE = 6601,
    GEF_MSG_CHANNEL = 6602,
    GEF_MSG_CPU_ID = 6603,
    GEF_MSG_BREAK_FREE = 6604,
    GEF_MSG_T1 = 6605,
    GEF_MSG_T2 = 6606,
    GEF_MSG_T3 = 6607,
    GEF_MSG_T4 = 6608,
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_GEFanucModule;

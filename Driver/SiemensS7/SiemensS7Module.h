#pragma once

// The S7 plug-in's resource module and the ids of its texts. Description
// ids are also the ids of the properties within a tag.
class CZVModule;

enum SiemensS7MessageId : unsigned {
    S7_MSG_CHANNEL_TCP = 102,             // "Siemens S7 Ethernet channel"
    S7_MSG_CHANNEL_SERIAL = 103,          // "Siemens S7 Serial channel"
    S7_MSG_CHANNEL_PPI = 104,             // "Siemens S7 PPI channel"
    S7_MSG_CHANNEL_MPI = 105,             // "Siemens S7 MPI channel"
    S7_MSG_PLC = 106,                     // "Siemens S7 PLC"
    S7_MSG_PLC_SERIAL = 107,              // "Siemens S7 Serial PLC"
    S7_MSG_PLC_TCP = 108,                 // "Siemens S7 Ethernet PLC"
    S7_MSG_MEMORY_BLOCK = 109,            // "Siemens S7 PLC Memory Block"
    S7_MSG_TAG_STRING = 110,
    S7_MSG_TAG_DIGITAL = 111,
    S7_MSG_TAG_WORD = 112,
    S7_MSG_TAG_ANALOG = 113,
    S7_MSG_TAG_DWORD = 115,
    S7_MSG_GROUP_SCAN_INTERVAL = 121,     // "Scan interval"
    S7_MSG_GROUP_SCAN_PARAMETERS = 122,   // "Scan parameters"
    S7_MSG_GROUP_ADAPTER = 124,           // "HMI/PC Adapter Settings"
    S7_MSG_GROUP_PPI = 125,               // "PPI Configuration"
    S7_MSG_GROUP_INTEGER_SCALING = 126,   // "Integer Scaling"
    // Option texts of the enumerations.
    S7_MSG_ADAPTER_HMI = 130,
    S7_MSG_ADAPTER_PC = 131,
    S7_MSG_ADAPTER_TS = 132,
    S7_MSG_BUS_19K2 = 133,
    S7_MSG_BUS_187K5 = 134,
    S7_MSG_BUS_500K = 135,
    S7_MSG_BUS_1M5 = 136,
    S7_MSG_GUIDE_LOGO = 143,              // Ethernet setup guides
    S7_MSG_GUIDE_S7_200 = 144,
    S7_MSG_GUIDE_S7_300_400 = 145,
    S7_MSG_GUIDE_S7_1200_1500 = 146,
    S7_MSG_TYPE_BOOL = 150,               // S7 data types, "BOOL" to "STRING"
    S7_MSG_TYPE_BYTE = 151,
    S7_MSG_TYPE_WORD = 152,
    S7_MSG_TYPE_DWORD = 153,
    S7_MSG_TYPE_INT = 154,
    S7_MSG_TYPE_DINT = 155,
    S7_MSG_TYPE_REAL = 156,
    S7_MSG_TYPE_TIME = 157,
    S7_MSG_TYPE_DATE = 158,
    S7_MSG_TYPE_TIME_OF_DAY = 159,
    S7_MSG_TYPE_DATE_AND_TIME = 160,
    S7_MSG_TYPE_CHAR = 161,
    S7_MSG_TYPE_STRING = 162,
    S7_MSG_GROUP_ISO_TCP = 170,           // "ISO over TCP"
    S7_MSG_DETECTED_PPI = 184,            // "Siemens %s at address %u on port %s"
    S7_MSG_DETECTED_TCP = 187,            // "Siemens %s at address %s (TSAP %s)"
    S7_MSG_DETECTED_MPI = 188,            // "Siemens %s at address %u on port %s"
    S7_MSG_DETECT_MPI = 190,
    S7_MSG_DETECT_PPI = 191,
    S7_MSG_DETECT_TCP = 192,
    S7_MSG_DIRECT_WRITE = 203,            // "Direct write"
    S7_MSG_PLC_CANNOT_POLL = 811,         // "The PLC cannot be polled at the present time."
    S7_MSG_STRING_MAX_UNKNOWN = 812,      // "String maximum length not yet known; read the tag first"
    S7_MSG_PORT = 5750,
    S7_MSG_HOST = 5751,
    S7_MSG_MODE = 5752,
    S7_MSG_CHANNEL = 5754,
    S7_MSG_ADDRESS = 5757,
    S7_MSG_SOURCE_TSAP = 5759,
    S7_MSG_DESTINATION_TSAP = 5760,
    S7_MSG_SCAN_INTERVAL = 5761,
    S7_MSG_SCAN_OFFSET = 5762,
    S7_MSG_BLOCK_PLC = 5763,
    S7_MSG_BYTE_COUNT = 5767,
    S7_MSG_ALLOW_CONTROLS = 5768,
    S7_MSG_MEMORY_BLOCK_REF = 5769,
    S7_MSG_OFFSET = 5770,
    S7_MSG_S7_DATA_TYPE = 5771,
    S7_MSG_BUS_SPEED = 5772,
    S7_MSG_HOST_ADDRESS = 5773,
    S7_MSG_HIGHEST_ADDRESS = 5774,
    S7_MSG_SINGLE_MASTER = 5775,
    S7_MSG_RAW_MIN_SCALE = 5776,
    S7_MSG_RAW_MAX_SCALE = 5777,
    S7_MSG_ADAPTER_TYPE = 5778,
    S7_MSG_BIT_POSITION = 5779,
    S7_MSG_MEMORY_ADDRESS = 5780,
    S7_MSG_TCP_PORT = 5781,
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_SiemensS7Module;

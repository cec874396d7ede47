#pragma once

// The Modbus plug-in's resource module and the ids of its texts. Property
// description ids (5400-5432) are listed in the table beside their texts.
#include "DriverModbusExport.h"

class CZVModule;

enum ModbusMessageId : unsigned {
    MB_MSG_CHANNEL_TCP = 101,            // "Modbus TCP/IP channel"
    MB_MSG_CHANNEL_SERIAL = 102,         // "Modbus serial channel"
    MB_MSG_REGISTER_BLOCK = 103,         // "Modbus register block"
    MB_MSG_DIGITAL_TAG = 104,            // "Modbus digital tag"
    MB_MSG_ANALOG_TAG = 105,             // "Modbus analog tag"
    MB_MSG_DEVICE = 106,                 // "Modbus device"
    MB_MSG_WORD_TAG = 107,               // "Modbus word tag"
    MB_MSG_GROUP_SCAN_INTERVAL = 110,    // "Scan Interval"
    MB_MSG_GROUP_SCAN_PARAMETERS = 111,  // "Scan Parameters"
    MB_MSG_GROUP_SOURCE = 112,           // "Source"
    MB_MSG_GROUP_DEVICE_FEATURES = 113,  // "Device Features"
    MB_MSG_GROUP_DEVICE_ADDRESS = 114,   // "Device Address"
    MB_MSG_GROUP_POLL_METHOD = 115,      // "Poll Method"
    MB_MSG_POLL_AUTOMATIC = 120,         // "Automatic"
    MB_MSG_POLL_READ_REGISTER = 121,     // "Read Register"
    MB_MSG_PROTOCOL_RTU = 145,           // "Modbus RTU"
    MB_MSG_PROTOCOL_ASCII = 146,         // "Modbus ASCII"
    MB_MSG_PROTOCOL_TCP = 147,           // "Modbus TCP"
    MB_MSG_PROTOCOL_RTU_OVER_TCP = 148,  // "Modbus RTU over TCP"
    MB_MSG_GUIDE_ADDRESS_FORMAT = 149,   // "Modbus data address format"
    MB_MSG_GUIDE_PROTOCOL = 150,         // "Modbus protocol"
    MB_MSG_DIRECT_WRITE = 173,           // "Direct write"
    MB_MSG_DETECTED_SERIAL = 180,        // "Modbus %s Device at address %u on port %s"
    MB_MSG_DETECTED_TCP = 181,           // "Modbus TCP Device %s"
    MB_MSG_DETECTED_TCP_UNIT = 182,      // "Modbus TCP Device %s (UnitID %d)"
    MB_MSG_DETECTOR_SERIAL = 202,        // "Scans serial ports for devices supporting the Modbus protocol."
    MB_MSG_NO_BIT_WRITE_COIL = 450,      // "Cannot write a bit value to '%s'. ... functions 05 or 15."
    MB_MSG_NO_BIT_WRITE_REGISTER = 451,  // "Cannot write a bit value to '%s'. ... functions 06 or 22."
    MB_MSG_NO_COIL_WORDS_WRITE = 452,    // "Cannot write %d words to '%s'. ... function 15."
    MB_MSG_NO_WORDS_WRITE = 453,         // "Cannot write %d words to '%s'. ... function 16."
    MB_MSG_NO_WORD_WRITE = 454,          // "Cannot write a word to '%s'. ... function 06 or 16."
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_ModbusModule;
